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
    // Level 0 is the document itself, which holds no text of its own but white space.
    m_budget.append(FileCheck::MaxTextLength);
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
            m_budget.resize(m_depth--);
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
    m_budget.append(FileCheck::MaxTextLength);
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
    QString text;
    const int level = m_depth;
    while (m_depth >= level) {
        const QXmlStreamReader::TokenType token = readNext();
        if (token == QXmlStreamReader::Characters)
            text.append(characters());
        else if (token == QXmlStreamReader::Invalid || token == QXmlStreamReader::EndDocument)
            break;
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
