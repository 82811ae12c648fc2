#pragma once
// The application identity that names the settings store, and the version texts of the About box.

#include <QDateTime>
#include <QString>

namespace Version {
inline const char *const ApplicationName = "Vellacor";
inline const char *const ApplicationVersion = "2.7.8";
inline const char *const OrganizationName = "Halvery";
inline const char *const OrganizationDomain = "halvery.com";
constexpr int BuildNumber = 1;

// Sets application name, version, organisation name and domain.
void setApplicationIdentity();
// "2.7.8 (build 1)".
QString versionString();
// The moment this program was built, in UTC.
QDateTime buildDateTime();
// The parse behind buildDateTime, from the compiler's __TIME__ and __DATE__ texts.
QDateTime parseBuildDateTime(const QString &time, const QString &date);
} // namespace Version
