#pragma once
// Reads an XML document token by token (QXmlStreamReader: no tree, no recursion) and refuses in
// the same pass what no reader of this program takes: elements nested deeper than
// FileCheck::MaxXmlDepth and entity declarations. Each element's own text beyond
// FileCheck::MaxTextLength characters is left out of what the reader hands on, and every text or
// attribute value that long is counted. The pattern file reader builds its items from it; the
// readers on QDom run it over the document first (FileCheck::parseXml).

#include "filecheck.h"

#include <QString>
#include <QVector>
#include <QXmlStreamReader>

class CheckedXmlReader
{
public:
    // The document's text, decoded by FileCheck::decodeXml.
    explicit CheckedXmlReader(const QString &document);
    // A document already known to be UTF-8 throughout (FileCheck::decodeXml's fast case).
    explicit CheckedXmlReader(const QByteArray &utf8Document);

    // QXmlStreamReader::readNext with the checks: Invalid once the document is refused or found
    // malformed.
    QXmlStreamReader::TokenType readNext();
    // To the next child element of the current element (true), or to the current element's end
    // or the document's (false). Texts, comments and instructions between are passed over.
    bool readNextStartElement();
    // From the start of an element to its end: its text and that of every element inside it,
    // in document order, as QDomElement::text gives it.
    QString readElementText();
    // From the start of an element to its end, reading nothing.
    void skipCurrentElement();

    QXmlStreamReader::TokenType tokenType() const { return m_reader.tokenType(); }
    // The current element's name.
    QStringRef name() const { return m_reader.name(); }
    // The same as a text, shared by every element of that name: a file of 100,000 items names
    // a few dozen tags, and a copy for each would be as many allocations.
    QString nameString();
    // The characters of the current Characters token that count: none for white space alone
    // between elements (a DOM drops it), and none past the element's MaxTextLength.
    QStringRef characters() const;

    bool atEnd() const { return m_reader.atEnd(); }
    bool hasError() const { return m_reader.hasError(); }
    // The refusal ("elements are nested more than 256 deep", "the document declares
    // entities, ...") or "not well-formed XML (line L, column C: parser's message)".
    QString errorString() const;
    // Texts and attribute values met so far that were longer than MaxTextLength.
    int longTexts() const { return m_longTexts; }

private:
    void init();
    void refuse(const QString &reason);
    void startElement();
    void countCharacters();

    QXmlStreamReader m_reader;
    QString m_refusal;
    int m_depth = 0;
    int m_longTexts = 0;
    int m_countedLength = 0;
    // Per open element (index = depth, 0 the document): how many characters of its own text may
    // still come; -1 once it was cut.
    int m_budget[FileCheck::MaxXmlDepth + 1];
    QVector<QString> m_names;
};
