#pragma once
// The isolated world every test runs in: a temporary HOME and XDG folders, a fresh user
// settings store, a copy of the shipped configuration directory, the log file in the temporary
// folder, virtual time on the Clock, and a log capture. VELLACOR_TEST_MAIN sets it up before
// the application object exists, then runs the test class.

#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>
#include <QVector>
#include <QtTest>

#include <memory>

class Config;
class QSettings;
class ResourceManager;

// Records every message and passes it on to the handler installed before it (QtTest's).
class LogCapture
{
public:
    struct Entry
    {
        QtMsgType type;
        QString text;
    };

    static void install();
    static void clear();
    static QVector<Entry> entries();
    static QStringList messages();
    // Messages of at least warning level.
    static QStringList warnings();
    static bool contains(const QString &text);
    static bool containsMatch(const QRegularExpression &pattern);
    static int count(const QString &text);
};

class TestEnvironment
{
public:
    TestEnvironment();
    ~TestEnvironment();
    static TestEnvironment *instance();

    QString root() const { return m_dir.path(); }
    QString configDirectory() const;
    QString filePath(const QString &name) const;

    // A fresh settings store, resource manager and root Config over the configuration copy,
    // with "defaults.xml" merged. Earlier ones are destroyed first.
    Config *resetConfig();
    Config *config() const { return m_config.get(); }
    QSettings *settings() const { return m_settings.get(); }
    // Erases the settings store's file and contents.
    void clearSettings();
    // The settings store as another program (an editor, a script) left it: the members of one
    // JSON object are written to its file, which the open store then reads again.
    void storeHolds(const QByteArray &members);

    // Called once by VELLACOR_TEST_MAIN after the application object exists.
    void initialise();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<ResourceManager> m_resources;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<Config> m_config;
};

namespace TestSupport {
// Sets the environment (before the application object exists).
void prepareEnvironment(TestEnvironment &env);
// The built program for out-of-process tests: $VELLACOR_EXECUTABLE, else the vellacor target
// of the build tree the test runs from.
QString programPath();
// Makes path one of the files a reader must refuse before it reads: "fifo" (a named pipe),
// "link" (a symbolic link to a pipe beside it) or "large" (a sparse file, so no disk is used,
// of maxBytes + 1 that starts with prefix). False when the file system would not.
bool makeRefusedFile(const QString &path, const QString &kind, qint64 maxBytes = 0,
                     const QByteArray &prefix = QByteArray());
} // namespace TestSupport

#define VELLACOR_TEST_MAIN(TestObject)                                                             \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        TestEnvironment environment;                                                               \
        TestSupport::prepareEnvironment(environment);                                              \
        QApplication app(argc, argv);                                                              \
        environment.initialise();                                                                  \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
