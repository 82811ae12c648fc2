#pragma once
// Checks every reader of an outside file goes through before it reads a byte: the path names a
// regular file once links are resolved (a FIFO would block the reader until a writer appears, a
// device such as /dev/zero never ends), the file is not larger than the reader's cap, and an
// XML document is not nested deeper than QDom's recursive parser can take on the stack.
// Each refusal comes back as a text that says why, for the log and for a message box.

#include <QByteArray>
#include <QString>

class QDomDocument;
class QFileDevice;

namespace FileCheck {

// Project and pattern files. QDom holds a document in about forty times its size, so this cap
// keeps a refused file from taking the machine's memory first.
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

// Empty when the document's elements nest at most maxDepth deep and it declares no entities
// (an entity can hold nested elements that this scan would not see), else the reason. A scan
// over the bytes, without building anything.
// When longText is given, it is set when a text, a CDATA section or a tag spans more than
// MaxTextLength bytes: only then can a text or an attribute value be longer than that.
QString checkXmlNesting(const QByteArray &content, int maxDepth = MaxXmlDepth, bool *longText = nullptr);

// checkXmlNesting, then QDomDocument::setContent. False with the reason (the nesting refusal or
// the parser's message with line and column) in *error. With cutTexts, texts and attribute
// values longer than MaxTextLength are cut (cutLongTexts) and their count stored there.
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
