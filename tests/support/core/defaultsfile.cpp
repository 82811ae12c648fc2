/*
 * Keeps the text of defaults.xml from read() and starts every write() from that text, so one
 * test's product never builds on another's.
 */
#include "defaultsfile.h"

#include "testenvironment.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

QString DefaultsFile::path()
{
    return QDir(TestEnvironment::instance()->configDirectory()).filePath(QStringLiteral("defaults.xml"));
}

bool DefaultsFile::read()
{
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    m_text = QString::fromUtf8(file.readAll());
    return true;
}

bool DefaultsFile::write(const QString &product) const
{
    QString text = m_text;
    // Covers both the element with text and the self-closing form.
    text.remove(QRegularExpression(QStringLiteral("<product[^>]*>[^<]*</product>|<product[^>]*/>")));
    // The name is inserted as it is, so markup characters in it must already be escaped.
    if (!product.isEmpty())
        text.replace(QStringLiteral("</config>"),
                     QStringLiteral("  <product>%1</product>\n</config>").arg(product));
    QFile file(path());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(text.toUtf8());
    return true;
}
