// The checks before a file is read: the nesting scan (exact at its bound, blind to markup that
// is not an element) and the whole-file read (refuses what is not a regular file or is too large,
// without blocking).

#include "filecheck.h"
#include "testenvironment.h"

#include <QDomDocument>
#include <QDir>
#include <QFile>
#include <QTextCodec>

#include <sys/stat.h>

class TestFileCheck : public QObject
{
    Q_OBJECT
private slots:
    void nesting_data();
    void nesting();
    void longTextsAreCut_data();
    void longTextsAreCut();
    void readWholeFile_data();
    void readWholeFile();
};

namespace {
QByteArray nested(int depth, const QByteArray &inside = QByteArray())
{
    return QByteArray("<a>").repeated(depth) + inside + QByteArray("</a>").repeated(depth);
}
} // namespace

void TestFileCheck::nesting_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("256 levels") << nested(256) << true;
    QTest::newRow("257 levels") << nested(257) << false;
    QTest::newRow("siblings do not add up") << QByteArray("<r>") + QByteArray("<a></a>").repeated(5000) + "</r>"
                                            << true;
    QTest::newRow("empty elements are no level") << nested(255, QByteArray("<b/>").repeated(10) + "<c x='1'/>")
                                                 << true;
    QTest::newRow("markup in an attribute") << nested(255, "<b t=\"a>b\" u='>c>'/>") << true;
    QTest::newRow("markup in a comment") << nested(255, "<!-- <a><a><a> -->") << true;
    QTest::newRow("markup in CDATA") << nested(255, "<![CDATA[<a><a><a>]]>") << true;
    QTest::newRow("declaration and instruction")
        << "<?xml version=\"1.0\"?>\n<!DOCTYPE project>\n<?x <a><a> ?>" + nested(256) << true;
    QTest::newRow("unclosed, 30,000 deep") << "<pattern>" + QByteArray("<a>").repeated(30000) << false;
    QTest::newRow("entity") << QByteArray("<!DOCTYPE r [<!ENTITY e \"<a/>\">]><r>&e;</r>") << false;
    QTest::newRow("UTF-16, 257 levels")
        << QTextCodec::codecForName("UTF-16LE")->fromUnicode(QString::fromLatin1(nested(257))) << false;
}

void TestFileCheck::nesting()
{
    QFETCH(QByteArray, document);
    QFETCH(bool, accepted);
    QCOMPARE(FileCheck::checkXmlNesting(document).isEmpty(), accepted);
    // What the scan accepts the parser reads (when it is well-formed).
    QDomDocument dom;
    QString error;
    if (accepted && !document.startsWith("<pattern>"))
        QVERIFY2(FileCheck::parseXml(document, &dom, &error), qPrintable(error));
}

void TestFileCheck::longTextsAreCut_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<int>("cut");
    const QByteArray limit(4096, 'x');
    QTest::newRow("4096 characters") << "<r><a>" + limit + "</a><b c=\"" + limit + "\"/></r>" << 0;
    QTest::newRow("text of 4097") << "<r><a>" + limit + "y</a></r>" << 1;
    QTest::newRow("attribute of 4097") << "<r><b c='" + limit + "y'/></r>" << 1;
    // Markup characters inside: no stretch between them reaches the bound, yet the text does.
    QTest::newRow("CDATA with markup inside")
        << "<r><![CDATA[" + QByteArray("<a>b</a>").repeated(600) + "]]></r>" << 1;
    QTest::newRow("text with entities") << "<r>" + QByteArray("&lt;&gt;").repeated(1000) + "</r>" << 0;
    QTest::newRow("text split by comments")
        << "<r>" + QByteArray(3000, 'a') + "<!-- -->" + QByteArray(3000, 'b') + "</r>" << 1;
}

void TestFileCheck::longTextsAreCut()
{
    QFETCH(QByteArray, document);
    QFETCH(int, cut);
    QDomDocument dom;
    QString error;
    int count = -1;
    QVERIFY2(FileCheck::parseXml(document, &dom, &error, &count), qPrintable(error));
    QCOMPARE(count, cut);
    // Whatever was read, no element's text and no attribute is longer than the bound.
    QVERIFY(dom.documentElement().text().size() <= 4096);
    const QDomElement b = dom.documentElement().firstChildElement("b");
    QVERIFY(b.attribute("c").size() <= 4096);
}

void TestFileCheck::readWholeFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("regular") << "regular" << "";
    QTest::newRow("link to a regular file") << "link" << "";
    QTest::newRow("FIFO") << "fifo" << "not a regular file";
    QTest::newRow("folder") << "folder" << "not a regular file";
    QTest::newRow("one byte over the cap") << "large" << "larger than";
    QTest::newRow("missing") << "missing" << "does not exist";
}

void TestFileCheck::readWholeFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    const QString path = TestEnvironment::instance()->filePath("read-" + kind);
    const QString regular = TestEnvironment::instance()->filePath("read-target");
    {
        QFile file(regular);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("0123456789");
    }
    if (kind == "regular")
        QVERIFY(QFile::copy(regular, path));
    else if (kind == "link")
        QVERIFY(QFile::link(regular, path));
    else if (kind == "fifo")
        QVERIFY(mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    else if (kind == "folder")
        QVERIFY(QDir().mkpath(path));
    else if (kind == "large") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(11));
    }
    QByteArray content;
    QString error;
    const bool read = FileCheck::readWholeFile(path, 10, &content, &error);
    QCOMPARE(read, reason.isEmpty());
    if (read) {
        QCOMPARE(content, QByteArray("0123456789"));
    } else {
        QVERIFY(content.isEmpty());
        QVERIFY2(error.contains(reason), qPrintable(error));
    }
}

VELLACOR_TEST_MAIN(TestFileCheck)
#include "tst_filecheck.moc"
