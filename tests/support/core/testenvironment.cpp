/*
 * Gives a test program a disposable world under one temporary directory and keeps a record of the
 * Qt messages it logs. prepareEnvironment points the process environment into that directory and
 * copies the configuration there, so it has to run before the application object reads those
 * variables. initialise then makes time virtual and calls resetConfig, which builds resource
 * manager, settings store and Config in that order and can be called again for a clean start. The
 * log record is one global list behind a mutex, and the query functions work on copies of it.
 */
#include "testenvironment.h"

#include "clock.h"
#include "config.h"
#include "coordinate.h"
#include "settingsstore.h"
#include "version.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSettings>

#include <sys/stat.h>

namespace {
TestEnvironment *g_env = nullptr;
QtMessageHandler g_previous = nullptr;
QMutex g_captureLock;
QVector<LogCapture::Entry> g_entries;

void captureHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        // The lock ends before the earlier handler is called: QMutex is not recursive, so a
        // handler that read the log while it was held would deadlock.
        QMutexLocker lock(&g_captureLock);
        g_entries.append({type, message});
    }
    if (g_previous)
        g_previous(type, context, message);
}

// Directories are listed as well as files, so empty ones are recreated too. QFile::copy does not
// overwrite, so a file already at the target stays as it is.
void copyDirectory(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = QDir(to).filePath(QDir(from).relativeFilePath(path));
        if (it.fileInfo().isDir())
            QDir().mkpath(target);
        else
            QFile::copy(path, target);
    }
}
} // namespace

void LogCapture::install()
{
    // QtTest installs its handler in qExec; chaining from a test's initTestCase keeps both.
    QtMessageHandler previous = qInstallMessageHandler(captureHandler);
    // A second install() gets captureHandler back as the previous handler; storing it would make
    // the handler call itself without end.
    if (previous != captureHandler)
        g_previous = previous;
}

void LogCapture::clear()
{
    QMutexLocker lock(&g_captureLock);
    g_entries.clear();
}

QVector<LogCapture::Entry> LogCapture::entries()
{
    QMutexLocker lock(&g_captureLock);
    return g_entries;
}

QStringList LogCapture::messages()
{
    QStringList list;
    for (const Entry &e : entries())
        list << e.text;
    return list;
}

QStringList LogCapture::warnings()
{
    QStringList list;
    // Excludes the two low levels by name because QtInfoMsg has the highest number in the enum, so
    // a comparison by value would not order the levels.
    for (const Entry &e : entries())
        if (e.type != QtDebugMsg && e.type != QtInfoMsg)
            list << e.text;
    return list;
}

bool LogCapture::contains(const QString &text)
{
    // Compares whole messages: "disk" is not found in "disk full". Use containsMatch for part of a
    // text.
    return count(text) > 0;
}

bool LogCapture::containsMatch(const QRegularExpression &pattern)
{
    for (const Entry &e : entries())
        if (pattern.match(e.text).hasMatch())
            return true;
    return false;
}

int LogCapture::count(const QString &text)
{
    int n = 0;
    for (const Entry &e : entries())
        if (e.text == text)
            ++n;
    return n;
}

TestEnvironment::TestEnvironment()
{
    g_env = this;
}

TestEnvironment::~TestEnvironment()
{
    // Config holds a raw pointer to the settings, so it goes first. g_env is cleared last, so
    // instance() still works while these objects are destroyed.
    m_config.reset();
    m_settings.reset();
    m_resources.reset();
    g_env = nullptr;
}

TestEnvironment *TestEnvironment::instance()
{
    return g_env;
}

QString TestEnvironment::configDirectory() const
{
    return QDir(m_dir.path()).filePath(QStringLiteral("config"));
}

QString TestEnvironment::filePath(const QString &name) const
{
    return QDir(m_dir.path()).filePath(name);
}

void TestSupport::prepareEnvironment(TestEnvironment &env)
{
    const QString root = env.root();
    auto setDir = [&](const char *var, const QString &sub) {
        const QString path = QDir(root).filePath(sub);
        QDir().mkpath(path);
        qputenv(var, QFile::encodeName(path));
    };
    setDir("HOME", QStringLiteral("home"));
    setDir("XDG_CONFIG_HOME", QStringLiteral("home/.config"));
    setDir("XDG_DATA_HOME", QStringLiteral("home/.local/share"));
    setDir("XDG_CACHE_HOME", QStringLiteral("home/.cache"));
    setDir("XDG_RUNTIME_DIR", QStringLiteral("runtime"));
    // The XDG rules want the runtime directory open to its owner alone, and QStandardPaths warns
    // about other permissions.
    QFile::setPermissions(QDir(root).filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("VELLACOR_LOG_FILE", QFile::encodeName(QDir(root).filePath(QStringLiteral("Vellacor.log"))));
    qputenv("VELLACOR_CONFIG", QFile::encodeName(env.configDirectory()));
    // Values inherited from the calling shell would otherwise leak into the test.
    qunsetenv("VELLACOR_FLUSH");
    qunsetenv("VELLACOR_SETUP");
    qunsetenv("VELLACOR_PROJECT_FILE");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    copyDirectory(QStringLiteral(VELLACOR_SOURCE_DIR "/config"), env.configDirectory());
    Version::setApplicationIdentity();
}

void TestEnvironment::initialise()
{
    Coordinate::registerType();
    Clock::setVirtual(true);
    resetConfig();
}

void TestEnvironment::clearSettings()
{
    if (m_settings) {
        m_settings->clear();
        m_settings->sync();
    }
}

void TestEnvironment::storeHolds(const QByteArray &members)
{
    // Writes out pending changes first; left pending, they would be merged into the new file by
    // the sync at the end.
    m_settings->sync();
    QFile file(SettingsStore::filePath());
    QDir().mkpath(QFileInfo(file.fileName()).path());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(file.fileName()));
    file.write("{\n" + members + "\n}\n");
    file.close();
    m_settings->sync();
}

// Tears down in reverse order of construction, since Config uses the settings. The returned
// pointer belongs to this object and dangles after the next call.
Config *TestEnvironment::resetConfig()
{
    m_config.reset();
    if (m_settings) {
        m_settings->clear();
        m_settings->sync();
    }
    m_settings.reset();
    m_resources.reset();
    m_resources = std::make_unique<ResourceManager>();
    m_settings.reset(SettingsStore::open());
    // The file may still hold values when it is opened, for instance on the first call, where no
    // earlier store was cleared.
    m_settings->clear();
    m_config = std::make_unique<Config>(m_settings.get(), configDirectory());
    m_config->mergeFile(Config::resolvePath(QStringLiteral("defaults.xml")));
    return m_config.get();
}

QString TestSupport::programPath()
{
    const QString fromEnvironment = qEnvironmentVariable("VELLACOR_EXECUTABLE");
    return fromEnvironment.isEmpty()
               ? QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../src/app/vellacor"))
               : fromEnvironment;
}

bool TestSupport::makeRefusedFile(const QString &path, const QString &kind, qint64 maxBytes,
                                  const QByteArray &prefix)
{
    if (kind == QLatin1String("fifo") || kind == QLatin1String("link")) {
        // For "link" the pipe gets its own name, path plus ".pipe", and path becomes the link to
        // it.
        const QString pipe = kind == QLatin1String("fifo") ? path : path + QStringLiteral(".pipe");
        if (::mkfifo(QFile::encodeName(pipe).constData(), 0600) != 0)
            return false;
        return kind == QLatin1String("fifo") || QFile::link(pipe, path);
    }
    if (kind == QLatin1String("large")) {
        // resize extends the file past the prefix without writing data: maxBytes 10 gives 11
        // bytes, one over the limit.
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(prefix) == prefix.size() &&
               file.resize(maxBytes + 1);
    }
    return false;
}
