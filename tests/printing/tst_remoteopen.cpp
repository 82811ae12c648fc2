// The remote "open" over a real loopback connection: a file the window would refuse (not a
// regular file, too large, nested too deep) is refused here too, with the reason in the reply,
// and the window is never blocked by it; so is a path no file can be named by; a pattern that
// loses items on the way says how many.

#include "pattern.h"
#include "project.h"
#include "remoteclient.h"
#include "remotecontrol.h"
#include "testenvironment.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

#include <memory>
#include <sys/stat.h>

namespace {

QString filePath(const QString &name)
{
    return TestEnvironment::instance()->filePath(name);
}

QString writeFile(const QString &name, const QByteArray &body)
{
    QFile file(filePath(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(file.fileName()));
    file.write(body);
    return file.fileName();
}
const QByteArray dots = "<?xml version=\"1.0\"?>\n<pattern><solutionlayer><solutionname>A</solutionname>"
                        "</solutionlayer><point><solution>A</solution><x>1</x><y>2</y></point></pattern>\n";
} // namespace

class TestRemoteOpen : public QObject
{
    Q_OBJECT
private:
    // The reply to an "open" of path, written in two pieces as a client library may send it.
    QByteArray openOverTheWire(const QString &path)
    {
        auto client = RemoteClient::connect(*m_remote);
        if (!client)
            return QByteArray("(not connected)");
        const QByteArray message = QJsonDocument(QJsonObject{{"open", path}}).toJson(QJsonDocument::Compact);
        client->write(message.left(5));
        client->flush();
        QTest::qWait(20);
        return RemoteClient::exchange(*client, message.mid(5));
    }

private slots:
    void initTestCase() { LogCapture::install(); }
    void init()
    {
        TestEnvironment::instance()->resetConfig();
        m_project = std::make_unique<Project>();
        m_remote = std::make_unique<RemoteControl>();
        QVERIFY(m_remote->isListening());
        LogCapture::clear();
    }
    void cleanup()
    {
        m_remote.reset();
        m_project.reset();
    }

    void refusalIsAnswered_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("FIFO") << "fifo"
                              << "not a regular file";
        QTest::newRow("link to a FIFO") << "link"
                                        << "not a regular file";
        QTest::newRow("over 64 MiB") << "large"
                                     << "larger than";
        QTest::newRow("nested 30,000 deep") << "deep"
                                            << "nested more than 256 deep";
        QTest::newRow("missing") << "missing"
                                 << "does not exist";
        QTest::newRow("no layers") << "empty"
                                   << "holds no pattern layers";
        // Refused before the loader sees them, even where the file exists.
        QTest::newRow("path too long") << "long"
                                       << "the path is longer than 4095 bytes";
        QTest::newRow("line feed in the path") << "line feed"
                                               << "the path holds control characters";
        QTest::newRow("zero in the path") << "zero"
                                          << "the path holds control characters";
    }

    void refusalIsAnswered()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QString path = filePath(kind + ".pattern");
        if (kind == "fifo" || kind == "link" || kind == "large") {
            QVERIFY(TestSupport::makeRefusedFile(path, kind, qint64(64) << 20, "<pattern>"));
        } else if (kind == "deep") {
            writeFile(kind + ".pattern", "<pattern>" + QByteArray("<a>").repeated(30000));
        } else if (kind == "empty") {
            writeFile(kind + ".pattern", "<?xml version=\"1.0\"?>\n<pattern/>\n");
        } else if (kind == "long") {
            path = filePath(QString(3000, QLatin1Char('d')) + "/" + QString(1200, QLatin1Char('f')) +
                            ".pattern");
        } else if (kind == "line feed") {
            path = writeFile("a\nb.pattern", dots);
        } else if (kind == "zero") {
            // What the system would open is the name before the zero: a file that exists.
            writeFile("c", dots);
            path = filePath("c") + QChar(0) + ".pattern";
        }

        const QByteArray reply = openOverTheWire(path);
        const QString answer = QJsonDocument::fromJson(reply).object().value("open").toString();
        QVERIFY2(answer.startsWith("refused: ") && answer.contains(reason),
                 qPrintable(QString::fromUtf8(reply)));
        QVERIFY(m_project->patterns().isEmpty());
    }

    void acceptedFileIsOpened()
    {
        const QString path = writeFile("dots.pattern", dots);
        const QVariantMap result = m_remote->execute(QVariantMap{{"open", path}}).toMap();
        QVERIFY(!result.contains("open"));
        QCOMPARE(m_project->patterns().size(), 1);
        QCOMPARE(m_project->patterns().first()->path(), path);
    }

    // A pattern opened without some of its items says so, with their count, as the window
    // does: the client would otherwise print an incomplete pattern unknowingly.
    void partialLoadIsAnswered()
    {
        const QString path = writeFile(
            "partly.pattern",
            "<?xml version=\"1.0\"?>\n<pattern><point><solution>B</solution><x>0</x><y>0</y></point>"
            "<solutionlayer><solutionname>A</solutionname></solutionlayer>"
            "<point><solution>A</solution><x>1</x><y>2</y></point>"
            "<point><solution>C</solution><x>3</x><y>4</y></point></pattern>\n");
        const QByteArray reply = openOverTheWire(path);
        QCOMPARE(QJsonDocument::fromJson(reply).object().value("open").toString(),
                 QStringLiteral("loaded, 2 item(s) dropped; 2 item(s) dropped: the layer they name is not "
                                "defined before them."));
        QCOMPARE(m_project->patterns().size(), 1);
        QCOMPARE(m_project->patterns().first()->itemCount(), 1);
    }

private:
    std::unique_ptr<Project> m_project;
    std::unique_ptr<RemoteControl> m_remote;
};

VELLACOR_TEST_MAIN(TestRemoteOpen)
#include "tst_remoteopen.moc"
