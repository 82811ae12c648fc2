/*
 * Hands the identity constants to Qt and turns version and build time into values for display.
 * setApplicationIdentity has to run before the settings store is opened, because the store is
 * found by these names.
 */
#include "version.h"

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>

namespace Version {

void setApplicationIdentity()
{
    QCoreApplication::setApplicationName(QString::fromLatin1(ApplicationName));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(ApplicationVersion));
    QCoreApplication::setOrganizationName(QString::fromLatin1(OrganizationName));
    QCoreApplication::setOrganizationDomain(QString::fromLatin1(OrganizationDomain));
}

QString versionString()
{
    return QStringLiteral("%1 (build %2)").arg(QString::fromLatin1(ApplicationVersion)).arg(BuildNumber);
}

QDateTime parseBuildDateTime(const QString &time, const QString &date)
{
    // __DATE__ pads a one-digit day with a blank ("Jan  5 2026"): reduce to single blanks.
    const QString joined = (time + QLatin1Char(' ') + date).simplified();
    // The locale is fixed because the compiler writes English month names whatever the user's
    // language. Time comes first in both text and format; a text that does not match gives an
    // invalid QDateTime.
    QDateTime dt = QLocale(QLocale::English, QLocale::UnitedStates)
                       .toDateTime(joined, QStringLiteral("hh:mm:ss MMM d yyyy"));
    return dt.toUTC();
}

QDateTime buildDateTime()
{
    return parseBuildDateTime(QStringLiteral(__TIME__), QStringLiteral(__DATE__));
}

} // namespace Version
