/*
 * Builds XML documents that a reader has to refuse and writes them out as bytes in a chosen
 * encoding. cases() wraps each hostile part in the caller's root element and pairs it with a piece
 * of the expected refusal; encode() then turns such a document into bytes, under one of the names
 * from encodings(). The bytes are put together by hand, so the result does not depend on which
 * codecs are installed.
 */
#include "hostilexml.h"

namespace HostileXml {

QStringList encodings()
{
    return {QStringLiteral("UTF-8"),        QStringLiteral("UTF-8 BOM"),    QStringLiteral("UTF-16LE"),
            QStringLiteral("UTF-16LE BOM"), QStringLiteral("UTF-16BE"),     QStringLiteral("UTF-16BE BOM"),
            QStringLiteral("UTF-32LE"),     QStringLiteral("UTF-32LE BOM"), QStringLiteral("UTF-32BE"),
            QStringLiteral("UTF-32BE BOM"), QStringLiteral("UTF-7")};
}

namespace {
// UTF-7 as a program that escapes markup writes it: every character but letters, digits,
// blanks and a few marks in base64 runs of UTF-16 ("<" is "+ADw-").
QByteArray utf7(const QString &text)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // '+' is not among the direct characters, so a literal plus is encoded as well and cannot be
    // taken for the start of a run.
    const auto direct = [](QChar c) {
        return c.unicode() < 128 &&
               (c.isLetterOrNumber() || QByteArray(" \t\r\n'(),-./:?").contains(char(c.unicode())));
    };
    QByteArray out;
    for (int i = 0; i < text.size();) {
        if (direct(text.at(i))) {
            out.append(char(text.at(i).unicode()));
            ++i;
            continue;
        }
        out.append('+');
        quint32 bits = 0;
        int count = 0;
        for (; i < text.size() && !direct(text.at(i)); ++i) {
            // At most 4 bits are left over from the previous character, so no more than 20 are
            // pending here; older bits shifted out at the top are already written.
            bits = (bits << 16) | text.at(i).unicode();
            count += 16;
            while (count >= 6) {
                count -= 6;
                out.append(alphabet[(bits >> count) & 0x3f]);
            }
        }
        // Pads the last bits with zeros on the right. "<" is 0x003C: 000000 and 000011 give A and
        // D, the remaining 1100 becomes 110000, which is w.
        if (count > 0)
            out.append(alphabet[(bits << (6 - count)) & 0x3f]);
        out.append('-');
    }
    return out;
}
} // namespace

QByteArray encode(const QString &document, const QString &encoding)
{
    if (encoding == QLatin1String("UTF-8"))
        return document.toUtf8();
    if (encoding == QLatin1String("UTF-8 BOM"))
        return "\xef\xbb\xbf" + document.toUtf8();
    // The declaration stays outside utf7(), which would escape its "<" and hide the encoding name
    // from the reader.
    if (encoding == QLatin1String("UTF-7"))
        return "<?xml version=\"1.0\" encoding=\"UTF-7\"?>" + utf7(document);
    const bool bom = encoding.endsWith(QLatin1String(" BOM"));
    const QString name = encoding.section(QLatin1Char(' '), 0, 0);
    QString text = document;
    if (bom) {
        // With a mark the declaration may name the family, as editors write it.
        text = QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>").arg(name.left(6)) + text;
        // Added last so that it comes before the declaration; the loop below gives it the right
        // byte order like any other character.
        text.prepend(QChar(0xfeff));
    }
    // Written here rather than by a codec, so that the bytes are exactly the encoding's.
    const bool wide = name.startsWith(QLatin1String("UTF-32"));
    const bool big = name.endsWith(QLatin1String("BE"));
    QByteArray out;
    const auto put = [&](quint32 unit, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            // For "<" as two bytes, little endian shifts by 0 then 8 and gives 3C 00; big endian
            // shifts by 8 then 0 and gives 00 3C.
            const int shift = 8 * (big ? bytes - 1 - i : i);
            out.append(char((unit >> shift) & 0xff));
        }
    };
    if (wide) {
        // UTF-32 needs whole code points, so surrogate pairs are joined here; UTF-16 below writes
        // each half as its own unit.
        for (uint c : text.toUcs4())
            put(c, 4);
    } else {
        for (QChar c : qAsConst(text))
            put(c.unicode(), 2);
    }
    return out;
}

QString nested(int depth, const QString &inside)
{
    return QStringLiteral("<a>").repeated(depth) + inside + QStringLiteral("</a>").repeated(depth);
}

QVector<Case> cases(const QString &root, const QString &valid)
{
    // The root counts as a level: 256 nested elements inside it make 257, one past the bound. The
    // unclosed case must be refused for its depth, not for its missing end tags.
    const QString deep = QStringLiteral("nested more than 256 deep");
    // The "]" inside a comment would end the DOCTYPE too early for a simple scan, which then
    // misses the entity after it. The parameter entity is declared but never used, so the
    // declaration alone has to be enough for the refusal.
    const QString entities = QStringLiteral("declares entities");
    // U+2200 is the bytes 00 22 in UTF-16LE: a scan that drops zero bytes takes it for a quote
    // and never sees the end of the tag.
    const QString open = QStringLiteral("<%1 note=\"\u2200\">").arg(root) + valid;
    const QString close = QStringLiteral("</%1>").arg(root);
    return {
        {QStringLiteral("40,000 deep"), open + nested(40000) + close, deep},
        {QStringLiteral("257 deep"), open + nested(256) + close, deep},
        {QStringLiteral("30,000 deep, unclosed"), open + QStringLiteral("<a>").repeated(30000), deep},
        {QStringLiteral("internal entity"),
         QStringLiteral("<!DOCTYPE %1 [<!ENTITY e \"<a>x</a>\">]>").arg(root) + open +
             QStringLiteral("<a>&e;</a>") + close,
         entities},
        {QStringLiteral("entity after a ] in a comment"),
         QStringLiteral("<!DOCTYPE %1 [<!-- ] --><!ENTITY e \"x\">]>").arg(root) + open +
             QStringLiteral("<a>&e;</a>") + close,
         entities},
        {QStringLiteral("parameter entity"),
         QStringLiteral("<!DOCTYPE %1 [<!ENTITY % p \"x\">]>").arg(root) + open + close, entities},
        {QStringLiteral("external entity"),
         QStringLiteral("<!DOCTYPE %1 [<!ENTITY e SYSTEM \"/etc/hostname\">]>").arg(root) + open +
             QStringLiteral("<a>&e;</a>") + close,
         entities},
    };
}

} // namespace HostileXml
