// A project save killed with SIGKILL at any moment leaves either the previous file or the new
// one, each complete: a child process saves two different projects in turn to one file, and is
// killed after a random delay, many times over.

#include "position.h"
#include "project.h"
#include "testenvironment.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <cstdlib>

namespace {
const int Positions = 8000;
const char *const ChildVariable = "VELLACOR_SAVE_CHILD";

void fill(Project &project, const QString &prefix)
{
    project.clear();
    for (int i = 0; i < Positions; ++i)
        project.addPosition(new Position(prefix + QString::number(i), Coordinate(i, 2 * i, 3)));
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The child: saves A and B to the path in turn until it is killed, or once each to the path
// with "a" and "b" appended.
[[noreturn]] void saveForever(const QString &path, bool once)
{
    Project a;
    fill(a, QStringLiteral("A"));
    Project b;
    fill(b, QStringLiteral("B"));
    if (once) {
        a.save(path + QLatin1Char('a'));
        b.save(path + QLatin1Char('b'));
        std::_Exit(0);
    }
    fprintf(stdout, "saving\n");
    fflush(stdout);
    for (;;) {
        a.save(path);
        b.save(path);
    }
}

// Attribute order follows the hash seed, which differs between processes unless fixed.
void startChild(QProcess &child, const QString &path, bool once)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(ChildVariable), path);
    environment.insert(QStringLiteral("VELLACOR_SAVE_ONCE"), once ? QStringLiteral("1") : QString());
    environment.insert(QStringLiteral("QT_HASH_SEED"), QStringLiteral("0"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
}
} // namespace

class TestAtomicSave : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        const QString child = qEnvironmentVariable(ChildVariable);
        if (!child.isEmpty())
            saveForever(child, qEnvironmentVariable("VELLACOR_SAVE_ONCE") == QLatin1String("1"));
    }
    void killedMidSaveLeavesACompleteFile();
};

void TestAtomicSave::killedMidSaveLeavesACompleteFile()
{
    // The two complete files, as a child writes them undisturbed.
    const QString reference = TestEnvironment::instance()->filePath(QStringLiteral("reference.Vellacor"));
    {
        QProcess child;
        startChild(child, reference, true);
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), 0);
    }
    const QByteArray a = readAll(reference + QLatin1Char('a'));
    const QByteArray b = readAll(reference + QLatin1Char('b'));
    QVERIFY(a.size() > 200000 && a != b);

    const QString path = TestEnvironment::instance()->filePath(QStringLiteral("target.Vellacor"));
    QVERIFY(QFile::copy(reference + QLatin1Char('a'), path));
    int sawA = 0, sawB = 0;
    for (int round = 0; round < 12; ++round) {
        QProcess child;
        startChild(child, path, false);
        QVERIFY(child.waitForStarted(10000));
        // Its first line once both projects are built (QtTest's own lines come before it).
        QByteArray said;
        while (!said.contains("saving\n") && child.waitForReadyRead(20000))
            said += child.readAllStandardOutput();
        QVERIFY2(said.contains("saving\n"), said.constData());
        // Somewhere inside one of the next few saves.
        QTest::qWait(int(QRandomGenerator::global()->bounded(5, 250)));
        child.kill();
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        const QByteArray left = readAll(path);
        QVERIFY2(left == a || left == b,
                 qPrintable(QStringLiteral("round %1: %2 bytes, neither file").arg(round).arg(left.size())));
        (left == a ? sawA : sawB)++;
        // And it opens as the project it is.
        Project check;
        QVERIFY(check.load(path));
        QCOMPARE(check.positions().size(), Positions);
    }
    qInfo("complete files left: %d of the first project, %d of the second", sawA, sawB);
}

VELLACOR_TEST_MAIN(TestAtomicSave)
#include "itst_atomicsave.moc"
