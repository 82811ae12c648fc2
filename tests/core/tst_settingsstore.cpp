// The settings store's writes while the program runs: a store replaced by a FIFO, a folder or a
// link is not written (nor read) and says so, without blocking; a store too large for the
// reader is written compact or not at all, never in a form the next start sets aside.

#include "coordinate.h"
#include "settingsstore.h"
#include "testenvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
// Opens a FIFO for writing once a few seconds have passed, so that a reader blocked on it
// comes free and the test fails on its clock instead of hanging.
class FifoRescue
{
public:
    explicit FifoRescue(const QString &fifo)
    {
        if (fifo.isEmpty())
            return;
        m_thread = std::thread([this, name = QFile::encodeName(fifo)] {
            for (int i = 0; i < 300 && !m_done; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            while (!m_done) {
                const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                    ::close(fd);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    ~FifoRescue()
    {
        m_done = true;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

class TestSettingsStore : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { LogCapture::install(); }
    void init()
    {
        TestEnvironment::instance()->resetConfig();
        TestEnvironment::instance()->settings()->sync();
        LogCapture::clear();
    }
    void cleanup() { TestEnvironment::instance()->resetConfig(); }
    void replacedStoreIsNotWritten_data();
    void replacedStoreIsNotWritten();
    void neverWritesWhatTheReaderRefuses_data();
    void neverWritesWhatTheReaderRefuses();
};

void TestSettingsStore::replacedStoreIsNotWritten_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("FIFO") << "fifo"
                          << "is not a regular file";
    QTest::newRow("folder") << "folder"
                            << "is not a regular file";
    QTest::newRow("link to a file") << "link to file"
                                    << "is a symbolic link";
    QTest::newRow("link to a FIFO") << "link to fifo"
                                    << "is a symbolic link";
}

void TestSettingsStore::replacedStoreIsNotWritten()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    const QString store = SettingsStore::filePath();
    QTemporaryDir elsewhere;
    const QString other = elsewhere.filePath(QStringLiteral("other.json"));
    const QByteArray otherContent = "{\"foreign\": {\"type\": \"int\", \"value\": 7}}\n";
    const QString fifo = kind == "fifo" ? store : elsewhere.filePath(QStringLiteral("pipe"));
    // The store is moved aside and put back, as an operator would mend it.
    const QString aside = elsewhere.filePath(QStringLiteral("aside.json"));
    auto replaceStore = [&] {
        if (!QFile::rename(store, aside))
            return false;
        if (kind == "folder")
            return QDir().mkdir(store);
        if (kind.endsWith("fifo") && ::mkfifo(QFile::encodeName(fifo).constData(), 0600) != 0 &&
            errno != EEXIST)
            return false;
        if (kind == "link to file") {
            QFile file(other);
            if (!file.open(QIODevice::WriteOnly) || file.write(otherContent) != otherContent.size())
                return false;
        }
        return kind == "fifo" || QFile::link(kind == "link to file" ? other : fifo, store);
    };
    auto restoreStore = [&] {
        if (kind == "folder")
            QDir().rmdir(store);
        else
            QFile::remove(store);
        return QFile::rename(aside, store);
    };

    std::unique_ptr<QSettings> s(SettingsStore::open());
    s->setValue(QStringLiteral("kept"), 1);
    QVERIFY(SettingsStore::sync(*s));
    QVERIFY(replaceStore());

    QElapsedTimer clock;
    clock.start();
    {
        FifoRescue rescue(kind.endsWith("fifo") ? fifo : QString());
        // The store's own queued write, then a sync: each refused, neither waits for a writer.
        s->setValue(QStringLiteral("new"), 2);
        QCoreApplication::processEvents();
        QVERIFY(!SettingsStore::sync(*s));
    }
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QStringLiteral("%1 ms").arg(clock.elapsed())));
    const QStringList warnings = LogCapture::warnings();
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().startsWith("Settings store not written: " + store + " " + reason),
             qPrintable(warnings.first()));
    // A link's target is neither read nor written.
    QVERIFY(!s->contains(QStringLiteral("foreign")));
    if (kind == "link to file")
        QCOMPARE(readAll(other), otherContent);

    // Put back: the store writes what it holds within seconds, and nothing of the run is lost.
    QVERIFY(restoreStore());
    QTRY_VERIFY_WITH_TIMEOUT(readAll(store).contains("\"new\""), 3000);
    {
        std::unique_ptr<QSettings> reopened(SettingsStore::open());
        QCOMPARE(reopened->value(QStringLiteral("kept")), QVariant(1));
        QCOMPARE(reopened->value(QStringLiteral("new")), QVariant(2));
    }

    // Replaced again and closed with a change pending: the final write does not block either.
    QVERIFY(replaceStore());
    s->setValue(QStringLiteral("last"), 3);
    clock.restart();
    {
        FifoRescue rescue(kind.endsWith("fifo") ? fifo : QString());
        s.reset();
    }
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QStringLiteral("%1 ms").arg(clock.elapsed())));
    struct stat st;
    QVERIFY(::lstat(QFile::encodeName(store).constData(), &st) == 0);
    if (kind == "folder")
        QVERIFY(S_ISDIR(st.st_mode) && QDir(store).isEmpty());
    else if (kind == "fifo")
        QVERIFY(S_ISFIFO(st.st_mode));
    else
        QVERIFY(S_ISLNK(st.st_mode));
    if (kind == "link to file")
        QCOMPARE(readAll(other), otherContent);
    QVERIFY(restoreStore());
}

void TestSettingsStore::neverWritesWhatTheReaderRefuses_data()
{
    // A list as a script could leave in "recentFiles", of paths 500 characters long: indented
    // (one item a line) the first would be larger than the 16 MiB the reader takes, compact it
    // fits; the second fits neither way.
    QTest::addColumn<int>("items");
    QTest::addColumn<bool>("written");
    // 33,000 items: 16.60 MB compact, 17.03 MB indented (12 blanks and a line feed more each);
    // 40,000: 20.1 MB compact.
    QTest::newRow("fits compact") << 33000 << true;
    QTest::newRow("fits in no form") << 40000 << false;
}

void TestSettingsStore::neverWritesWhatTheReaderRefuses()
{
    QFETCH(int, items);
    QFETCH(bool, written);
    const QString store = SettingsStore::filePath();
    const QString folder = QStringLiteral("/data/") + QString(479, QLatin1Char('p')) + QLatin1Char('/');
    QStringList files;
    files.reserve(items);
    for (int i = 0; i < items; ++i)
        files << folder + QStringLiteral("%1.Vellacor").arg(i, 5, 10, QLatin1Char('0'));
    {
        std::unique_ptr<QSettings> s(SettingsStore::open());
        s->setValue(QStringLiteral("fontSize"), 11);
        QVERIFY(SettingsStore::sync(*s));
        const QByteArray before = readAll(store);
        LogCapture::clear();
        s->setValue(QStringLiteral("recentFiles"), files);
        // A type the reader would drop at the next start is not written either.
        s->setValue(QStringLiteral("link"), QUrl(QStringLiteral("https://example.org")));
        QCOMPARE(SettingsStore::sync(*s), written);
        QVERIFY(QFileInfo(store).size() <= (qint64(16) << 20));
        QVERIFY(LogCapture::contains("Settings store: entry \"link\" of type QUrl cannot be stored"));
        if (!written) {
            QVERIFY(LogCapture::containsMatch(QRegularExpression(
                "^Settings store not written: its \\d+ bytes would be more than the 16777216 bytes")));
            QCOMPARE(readAll(store), before);
        }
    }
    // What the next start reads (this process keeps the store's pending entries in memory): the
    // file is not set aside, and every setting is in it, the list when it could be written.
    QVERIFY(SettingsStore::keepAsideIfUnreadable(store).isEmpty());
    const QJsonObject next = QJsonDocument::fromJson(readAll(store)).object();
    QCOMPARE(next.value(QStringLiteral("fontSize")).toObject().value(QStringLiteral("value")).toInt(), 11);
    QCOMPARE(
        next.value(QStringLiteral("recentFiles")).toObject().value(QStringLiteral("value")).toArray().size(),
        written ? items : 0);
}

VELLACOR_TEST_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
