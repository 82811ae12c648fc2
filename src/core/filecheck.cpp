#include "filecheck.h"

#include "checkedxmlreader.h"

#include <QDebug>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QTextCodec>

#include <algorithm>
#include <cctype>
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

// The encoding named by the XML declaration at the start of bytes in an ASCII-compatible
// encoding, or empty when there is none or it names none.
QByteArray declaredEncoding(const QByteArray &bytes)
{
    // "<?xml" and white space; "<?xml-stylesheet" is an instruction, not the declaration.
    const QByteArray head = bytes.left(1024);
    if (!head.startsWith("<?xml") || head.size() < 6 || !std::isspace(uchar(head.at(5))))
        return QByteArray();
    const int end = head.indexOf("?>");
    const QByteArray declaration = head.left(end < 0 ? 0 : end);
    int at = declaration.indexOf("encoding");
    if (at < 0)
        return QByteArray();
    at += 8;
    const auto skipSpace = [&] {
        while (at < declaration.size() && std::isspace(uchar(declaration.at(at))))
            ++at;
    };
    skipSpace();
    if (at >= declaration.size() || declaration.at(at) != '=')
        return QByteArray();
    ++at;
    skipSpace();
    if (at >= declaration.size() || (declaration.at(at) != '"' && declaration.at(at) != '\''))
        return QByteArray();
    const char quote = declaration.at(at++);
    const int close = declaration.indexOf(quote, at);
    return close < 0 ? QByteArray() : declaration.mid(at, close - at);
}

bool isWideUnicode(const QTextCodec *codec)
{
    // UTF-16 and UTF-32 in either byte order, with or without a byte order mark.
    const int mib = codec->mibEnum();
    return mib == 1013 || mib == 1014 || mib == 1015 || mib == 1017 || mib == 1018 || mib == 1019;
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

bool decodeXml(const QByteArray &content, QString *text, QString *error, bool *utf8)
{
    if (utf8)
        *utf8 = false;
    const auto *b = reinterpret_cast<const uchar *>(content.constData());
    const int n = content.size();
    const auto starts = [&](std::initializer_list<uchar> bytes) {
        if (n < int(bytes.size()))
            return false;
        return std::equal(bytes.begin(), bytes.end(), b);
    };
    // The byte order mark, else the first character '<' in the widths and orders a parser
    // recognises (XML 1.0, appendix F).
    int mib = 0;
    int skip = 0;
    if (starts({0x00, 0x00, 0xfe, 0xff}))
        mib = 1018, skip = 4; // UTF-32BE
    else if (starts({0xff, 0xfe, 0x00, 0x00}))
        mib = 1019, skip = 4; // UTF-32LE
    else if (starts({0xfe, 0xff}))
        mib = 1013, skip = 2; // UTF-16BE
    else if (starts({0xff, 0xfe}))
        mib = 1014, skip = 2; // UTF-16LE
    else if (starts({0xef, 0xbb, 0xbf}))
        mib = 106, skip = 3;
    else if (starts({0x00, 0x00, 0x00, 0x3c}))
        mib = 1018;
    else if (starts({0x3c, 0x00, 0x00, 0x00}))
        mib = 1019;
    else if (starts({0x00, 0x3c}))
        mib = 1013;
    else if (starts({0x3c, 0x00}))
        mib = 1014;
    QTextCodec *codec = mib ? QTextCodec::codecForMib(mib) : nullptr;
    if (!codec) {
        const QByteArray name = declaredEncoding(content);
        codec = name.isEmpty() ? QTextCodec::codecForMib(106) : QTextCodec::codecForName(name);
        if (!codec) {
            *error =
                QStringLiteral("the document is in the encoding \"%1\", which this program does not read")
                    .arg(QString::fromLatin1(name.left(64)));
            return false;
        }
        if (isWideUnicode(codec)) {
            *error = QStringLiteral("the document says it is in %1, but its first bytes are not")
                         .arg(QString::fromLatin1(codec->name()));
            return false;
        }
    }
    // The mark is passed over here; the codec must not take the first characters for another.
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    *text = codec->toUnicode(content.constData() + skip, n - skip, &state);
    if (utf8)
        *utf8 = codec->mibEnum() == 106 && skip == 0 && state.invalidChars == 0 && state.remainingChars == 0;
    return true;
}

QString checkXml(const QString &text, int *longTexts)
{
    CheckedXmlReader reader(text);
    while (!reader.atEnd())
        reader.readNext();
    if (longTexts)
        *longTexts = reader.longTexts();
    return reader.errorString();
}

bool parseXml(const QByteArray &content, QDomDocument *document, QString *error, int *cutTexts)
{
    QString text;
    if (!decodeXml(content, &text, error))
        return false;
    int longTexts = 0;
    const QString refused = checkXml(text, &longTexts);
    if (!refused.isEmpty()) {
        *error = refused;
        return false;
    }
    // The text the checks read, not the bytes: the parser cannot decode them otherwise.
    QString message;
    int line = 0, column = 0;
    if (!document->setContent(text, &message, &line, &column)) {
        *error =
            QStringLiteral("not well-formed XML (line %1, column %2: %3)").arg(line).arg(column).arg(message);
        return false;
    }
    if (cutTexts)
        *cutTexts = longTexts > 0 ? cutLongTexts(*document) : 0;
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
