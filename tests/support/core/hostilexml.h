#pragma once
// XML documents that every reader must refuse without harm, and the encodings to write them in:
// nesting past the depth bound and entity declarations, in UTF-8, UTF-16 and UTF-32 (both byte
// orders, with and without a byte order mark) and UTF-7, where a scan of the bytes sees no
// markup at all ("<" is written "+ADw-").

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

namespace HostileXml {

// The encodings the readers take, by the names encode() knows.
QStringList encodings();
// The document written in the encoding, with the XML declaration that names it (none for UTF-8
// and the wide encodings without a byte order mark: their first bytes say it). The document must
// not start with a declaration of its own.
QByteArray encode(const QString &document, const QString &encoding);

// depth elements "a", one inside the other, around inside.
QString nested(int depth, const QString &inside = QString());

struct Case
{
    QString name;
    QString document;
    // A piece of the refusal the reader reports.
    QString reason;
};
// Hostile documents whose root element is root, holding valid (a well-formed child list the
// reader would take) beside the hostile part, so that only the refusal keeps them out.
QVector<Case> cases(const QString &root, const QString &valid = QString());

} // namespace HostileXml
