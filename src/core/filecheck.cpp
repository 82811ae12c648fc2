#include "filecheck.h"

#include <QDebug>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace FileCheck {

namespace {

QString tooLarge(const QString &path, qint64 size, qint64 maxBytes)
{
    return QStringLiteral("%1 is %2 bytes, larger than the %3 bytes this program reads")
        .arg(path)
        .arg(size)
        .arg(maxBytes);
}

QString notRegular(const QString &path)
{
    return QStringLiteral("%1 is not a regular file").arg(path);
}

// Index just past the first occurrence of needle at or after from, or -1.
int skipPast(const QByteArray &data, int from, const char *needle)
{
    const int at = data.indexOf(needle, from);
    return at < 0 ? -1 : at + int(std::strlen(needle));
}

bool startsWithAt(const QByteArray &data, int at, const char *text)
{
    const int n = int(std::strlen(text));
    return at + n <= data.size() && std::memcmp(data.constData() + at, text, size_t(n)) == 0;
}

// The markup of UTF-16 text is its ASCII bytes with zero bytes between: dropping the zeros lets
// one scan serve both encodings (a character of the text may then look like markup, which only
// ever makes the count larger).
QByteArray withoutZeros(const QByteArray &content)
{
    if (!content.contains('\0'))
        return content;
    QByteArray out;
    out.reserve(content.size());
    for (char c : content) {
        if (c != '\0')
            out.append(c);
    }
    return out;
}

} // namespace

QString checkReadable(const QString &path, qint64 maxBytes)
{
    if (path.isEmpty())
        return QStringLiteral("no file name given");
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("%1 does not exist").arg(path);
    // QFileInfo follows links: isFile() is the kind of the final target.
    if (!info.isFile())
        return notRegular(path);
    if (info.size() > maxBytes)
        return tooLarge(path, info.size(), maxBytes);
    return QString();
}

bool readWholeFile(const QString &path, qint64 maxBytes, QByteArray *content, QString *error)
{
    content->clear();
    QString reason = checkReadable(path, maxBytes);
    if (!reason.isEmpty()) {
        *error = reason;
        return false;
    }
    QFile file;
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *error = notRegular(path);
        return false;
    }
    if (qint64(st.st_size) > maxBytes) {
        ::close(fd);
        *error = tooLarge(path, qint64(st.st_size), maxBytes);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
#else
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
#endif
    // The size seen, and one byte more; a file that grew since is read on up to one byte past
    // the cap, which is then refused. (Asking for the cap at once would allocate all of it.)
    *content = file.read(qMin(file.size(), maxBytes) + 1);
    while (content->size() <= maxBytes && !file.atEnd()) {
        const QByteArray more = file.read(qMin<qint64>(qint64(1) << 20, maxBytes + 1 - content->size()));
        if (more.isEmpty())
            break;
        content->append(more);
    }
    if (content->size() > maxBytes) {
        content->clear();
        *error = tooLarge(path, maxBytes + 1, maxBytes);
        return false;
    }
    if (file.error() != QFileDevice::NoError) {
        content->clear();
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

QString checkXmlNesting(const QByteArray &raw, int maxDepth, bool *longText)
{
    const QByteArray data = withoutZeros(raw);
    const int n = data.size();
    int depth = 0;
    bool longRun = false;
    // Bytes of text and CDATA since the last tag: an element's own text, which comments and
    // CDATA sections may split into several nodes.
    qint64 ownText = 0;
    int i = data.indexOf('<');
    while (i >= 0 && i < n) {
        const int start = i;
        int next = -1;
        bool tag = false;
        if (startsWithAt(data, i, "<!--")) {
            next = skipPast(data, i + 4, "-->");
        } else if (startsWithAt(data, i, "<![CDATA[")) {
            next = skipPast(data, i + 9, "]]>");
            ownText += next < 0 ? n - i : next - i;
        } else if (startsWithAt(data, i, "<?")) {
            next = skipPast(data, i + 2, "?>");
        } else if (startsWithAt(data, i, "<!")) {
            // A document type declaration; its internal subset sits between brackets.
            int brackets = 0;
            int j = i + 2;
            for (; j < n; ++j) {
                const char c = data[j];
                if (c == '[')
                    ++brackets;
                else if (c == ']')
                    --brackets;
                else if (c == '<' && startsWithAt(data, j, "<!ENTITY"))
                    return QStringLiteral("the document declares entities, which this program does not read");
                else if (c == '>' && brackets <= 0)
                    break;
            }
            next = j < n ? j + 1 : -1;
        } else if (startsWithAt(data, i, "</")) {
            tag = true;
            --depth;
            const int end = data.indexOf('>', i);
            next = end < 0 ? -1 : end + 1;
        } else {
            // A start tag: find its end outside quoted attribute values.
            tag = true;
            char quote = 0;
            int j = i + 1;
            for (; j < n; ++j) {
                const char c = data[j];
                if (quote) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            const bool selfClosing = j < n && data[j - 1] == '/';
            if (!selfClosing && ++depth > maxDepth) {
                return QStringLiteral("elements are nested more than %1 deep").arg(maxDepth);
            }
            next = j < n ? j + 1 : -1;
        }
        if (next < 0) {
            longRun = longRun || n - i > MaxTextLength || ownText > MaxTextLength;
            break; // unterminated markup: the parser says what is wrong with it
        }
        if (tag)
            ownText = 0;
        i = data.indexOf('<', next);
        // The markup just passed (a tag holds the attribute values), and the text after it.
        ownText += (i < 0 ? n : i) - next;
        longRun = longRun || next - start > MaxTextLength || ownText > MaxTextLength;
    }
    if (longText)
        *longText = longRun;
    return QString();
}

bool parseXml(const QByteArray &content, QDomDocument *document, QString *error, int *cutTexts)
{
    bool longText = false;
    const QString nesting = checkXmlNesting(content, MaxXmlDepth, &longText);
    if (!nesting.isEmpty()) {
        *error = nesting;
        return false;
    }
    QString message;
    int line = 0, column = 0;
    if (!document->setContent(content, &message, &line, &column)) {
        *error =
            QStringLiteral("not well-formed XML (line %1, column %2: %3)").arg(line).arg(column).arg(message);
        return false;
    }
    if (cutTexts)
        *cutTexts = longText ? cutLongTexts(*document) : 0;
    return true;
}

namespace {
// Cuts the character data directly inside node to MaxTextLength characters in all (an
// element's text may come in several nodes, split by comments or CDATA sections), and every
// attribute value below it; recurses into child elements.
int cutTexts(QDomNode node)
{
    int cut = 0;
    int budget = MaxTextLength;
    bool cutHere = false;
    for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling()) {
        // QDom does not count a CDATA section as character data, though it is one.
        if (child.isCDATASection() || (child.isCharacterData() && !child.isComment())) {
            QDomCharacterData text =
                child.isCDATASection() ? QDomCharacterData(child.toCDATASection()) : child.toCharacterData();
            const int length = text.length();
            if (length > budget) {
                text.setData(text.data().left(budget));
                cutHere = true;
            }
            budget -= std::min(length, budget);
        } else if (child.isElement()) {
            const QDomNamedNodeMap attributes = child.attributes();
            for (int i = 0; i < attributes.count(); ++i) {
                QDomAttr attribute = attributes.item(i).toAttr();
                if (attribute.value().size() > MaxTextLength) {
                    attribute.setValue(attribute.value().left(MaxTextLength));
                    ++cut;
                }
            }
            // Recursion stays within the nesting the scan accepted.
            cut += cutTexts(child);
        }
    }
    return cut + (cutHere ? 1 : 0);
}
} // namespace

int cutLongTexts(QDomDocument &document)
{
    return cutTexts(document);
}

void warnCutTexts(const QString &what, int count)
{
    if (count > 0)
        qWarning().noquote() << QStringLiteral("%1: %2 texts longer than %3 characters cut")
                                    .arg(what)
                                    .arg(count)
                                    .arg(MaxTextLength);
}

bool writeAll(QFileDevice &file, const QByteArray &bytes, QString *error)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        errno = 0;
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        if (n < 0) {
            *error = file.error() != QFileDevice::NoError ? file.errorString()
                                                          : systemErrorText(file.errorString());
            return false;
        }
        if (n == 0) {
            *error = systemErrorText(QStringLiteral("nothing could be written"));
            return false;
        }
        done += n;
    }
    return true;
}

QString systemErrorText(const QString &fallback)
{
    const int code = errno;
    return code ? QString::fromLocal8Bit(std::strerror(code)) : fallback;
}

} // namespace FileCheck
