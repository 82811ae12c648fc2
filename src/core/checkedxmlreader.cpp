#include "checkedxmlreader.h"

CheckedXmlReader::CheckedXmlReader(const QString &document)
    : m_reader(document)
{
    init();
}

CheckedXmlReader::CheckedXmlReader(const QByteArray &utf8Document)
    : m_reader(utf8Document)
{
    init();
}

void CheckedXmlReader::init()
{
    // Names are taken as they stand, prefixes and all, as QDomDocument::setContent takes them.
    m_reader.setNamespaceProcessing(false);
    // Level 0 is the document itself, which holds no text of its own but white space.
    m_budget[0] = FileCheck::MaxTextLength;
}

void CheckedXmlReader::refuse(const QString &reason)
{
    m_refusal = reason;
    m_reader.raiseError(reason);
}

QXmlStreamReader::TokenType CheckedXmlReader::readNext()
{
    if (m_reader.hasError())
        return QXmlStreamReader::Invalid;
    const QXmlStreamReader::TokenType token = m_reader.readNext();
    m_countedLength = 0;
    switch (token) {
    case QXmlStreamReader::StartElement:
        startElement();
        break;
    case QXmlStreamReader::EndElement:
        if (m_depth > 0)
            --m_depth;
        break;
    case QXmlStreamReader::Characters:
        countCharacters();
        break;
    case QXmlStreamReader::DTD:
        // An entity can stand for elements, nested or repeated, that no check here would see
        // before the parser expands them; no file of this program declares one.
        if (!m_reader.entityDeclarations().isEmpty() || m_reader.text().contains(QLatin1String("<!ENTITY")))
            refuse(QStringLiteral("the document declares entities, which this program does not read"));
        break;
    default:
        break;
    }
    return m_reader.hasError() ? QXmlStreamReader::Invalid : token;
}

void CheckedXmlReader::startElement()
{
    if (++m_depth > FileCheck::MaxXmlDepth) {
        refuse(QStringLiteral("elements are nested more than %1 deep").arg(FileCheck::MaxXmlDepth));
        return;
    }
    m_budget[m_depth] = FileCheck::MaxTextLength;
    const QXmlStreamAttributes attributes = m_reader.attributes();
    for (const QXmlStreamAttribute &attribute : attributes) {
        if (attribute.value().size() > FileCheck::MaxTextLength)
            ++m_longTexts;
    }
}

void CheckedXmlReader::countCharacters()
{
    // A DOM keeps no text node of white space alone (a CDATA section it keeps).
    if (m_reader.isWhitespace() && !m_reader.isCDATA())
        return;
    int &budget = m_budget[m_depth];
    const int size = m_reader.text().size();
    if (budget < 0)
        return; // cut already, and counted
    if (size > budget) {
        m_countedLength = budget;
        budget = -1;
        ++m_longTexts;
        return;
    }
    m_countedLength = size;
    budget -= size;
}

QStringRef CheckedXmlReader::characters() const
{
    return m_reader.text().left(m_countedLength);
}

bool CheckedXmlReader::readNextStartElement()
{
    for (;;) {
        switch (readNext()) {
        case QXmlStreamReader::StartElement:
            return true;
        case QXmlStreamReader::EndElement:
        case QXmlStreamReader::EndDocument:
        case QXmlStreamReader::Invalid:
            return false;
        default:
            break;
        }
    }
}

QString CheckedXmlReader::readElementText()
{
    const int level = m_depth;
    QString text;
    bool first = true;
    while (m_depth >= level) {
        const QXmlStreamReader::TokenType token = readNext();
        if (token == QXmlStreamReader::Characters) {
            // Mostly the one text of the element: a copy of its size, not a grown one.
            // A copy of the characters, never the reader's own buffer (QStringRef::toString shares
            // a buffer it spans whole, which the reader then copies at its next token).
            const QStringRef piece = characters();
            if (first)
                text = QString(piece.unicode(), piece.size());
            else
                text.append(piece);
            first = false;
        } else if (token == QXmlStreamReader::Invalid || token == QXmlStreamReader::EndDocument) {
            break;
        }
    }
    return text;
}

void CheckedXmlReader::skipCurrentElement()
{
    const int level = m_depth;
    while (m_depth >= level) {
        const QXmlStreamReader::TokenType token = readNext();
        if (token == QXmlStreamReader::Invalid || token == QXmlStreamReader::EndDocument)
            break;
    }
}

QString CheckedXmlReader::nameString()
{
    const QStringRef name = m_reader.name();
    for (const QString &known : qAsConst(m_names)) {
        if (name == known)
            return known;
    }
    // Past a few dozen names the file is not one this program wrote: no more are kept.
    const QString copy(name.unicode(), name.size());
    if (m_names.size() < 64)
        m_names.append(copy);
    return copy;
}

QString CheckedXmlReader::errorString() const
{
    if (!m_reader.hasError())
        return QString();
    if (!m_refusal.isEmpty())
        return m_refusal;
    return QStringLiteral("not well-formed XML (line %1, column %2: %3)")
        .arg(m_reader.lineNumber())
        .arg(m_reader.columnNumber())
        .arg(m_reader.errorString());
}
