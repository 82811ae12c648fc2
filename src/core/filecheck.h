#pragma once
// Checks every reader of an outside file goes through before it reads a byte: the path names a
// regular file once links are resolved (a FIFO would block the reader until a writer appears, a
// device such as /dev/zero never ends), the file is not larger than the reader's cap, and an
// XML document, decoded as its parser decodes it, is not nested deeper than QDom's recursive
// parser can take on the stack and declares no entities.
// Each refusal comes back as a text that says why, for the log and for a message box.

#include <QByteArray>
#include <QString>

class QDomDocument;
class QFileDevice;

namespace FileCheck {

// Project and pattern files. QDom, which reads project files, holds a document in about forty
// times its size, so this cap keeps a refused file from taking the machine's memory first.
constexpr qint64 MaxDocumentBytes = qint64(64) << 20;
// Configuration files and the settings store: a few kilobytes in practice.
constexpr qint64 MaxConfigurationBytes = qint64(16) << 20;
// DXF drawings (the importer's own cap).
constexpr qint64 MaxDrawingBytes = qint64(256) << 20;
// Elements inside elements. The files this program writes go about six deep; QDom recurses once
// per level and runs out of stack near 25,000.
constexpr int MaxXmlDepth = 256;
// Names and other texts read from files, in characters. Longer ones are cut.
constexpr int MaxTextLength = 4096;

// Empty when path names a regular file (after links) of at most maxBytes, else the reason.
// Does not open the file, so it never blocks.
QString checkReadable(const QString &path, qint64 maxBytes);

// Reads a whole file after checkReadable's tests. On Unix the file is opened without blocking
// and its kind checked on the open descriptor, so a file swapped for a FIFO between the check
// and the open cannot block either. False with the reason in *error when refused or unreadable.
bool readWholeFile(const QString &path, qint64 maxBytes, QByteArray *content, QString *error);

// The text of an XML document as a parser reads it: the encoding its byte order mark or first
// bytes show (UTF-8, UTF-16 or UTF-32, either byte order), else the one its XML declaration
// names (UTF-8 when it names none). The checks and the parser then both read this text, so no
// encoding can hide markup from the checks. False with the reason in *error for an encoding the
// program does not know, or one that the bytes contradict. When utf8 is given, it is set when
// the bytes themselves are valid UTF-8 and the text is theirs (a reader may then parse them).
bool decodeXml(const QByteArray &content, QString *text, QString *error, bool *utf8 = nullptr);

// Reads the whole document through CheckedXmlReader: empty when a parser that builds a tree may
// take it (elements nested at most MaxXmlDepth deep, no entity declarations, well-formed), else
// the reason. longTexts, when given, is set to the count of texts and attribute values longer
// than MaxTextLength.
QString checkXml(const QString &text, int *longTexts = nullptr);

// decodeXml, checkXml, then QDomDocument::setContent of the decoded text. False with the reason
// (the refusal, or the parser's message with line and column) in *error. With cutTexts, texts
// and attribute values longer than MaxTextLength are cut (cutLongTexts) and their count stored
// there.
bool parseXml(const QByteArray &content, QDomDocument *document, QString *error, int *cutTexts = nullptr);

// Cuts every attribute value and text in the document to MaxTextLength characters. Returns how
// many were cut.
int cutLongTexts(QDomDocument &document);

// The one warning after parseXml cut count texts of the file named by what.
void warnCutTexts(const QString &what, int count);

// Writes all of bytes, again after a short write, so that the write that finally fails leaves
// the system's reason ("No space left on device", "File too large") in *error rather than the
// "Unknown error" a short write alone reports.
bool writeAll(QFileDevice &file, const QByteArray &bytes, QString *error);

// The system's reason for the last failed file operation of this thread (errno), e.g. "No space
// left on device"; fallback when errno holds nothing.
QString systemErrorText(const QString &fallback);

} // namespace FileCheck
