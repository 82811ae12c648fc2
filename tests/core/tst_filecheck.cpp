// The checks before a file is read: the decoding (the text the parser reads, in every encoding
// it takes), the nesting and entity checks on that text (exact at the bound, blind to markup
// that is not an element, and in every encoding), the text cut, and the whole-file read
// (refuses what is not a regular file or is too large, without blocking).

#include "filecheck.h"
#include "hostilexml.h"
#include "testenvironment.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>

#include <sys/stat.h>

// Checks FileCheck through documents written as strings, turned into bytes with HostileXml::encode
// and handed to decodeXml or parseXml, and through files made on disk for readWholeFile. Qt Test
// fills a table from a slot ending in _data, then runs the slot of the same name once per row,
// with QFETCH picking up the columns by name. Refusals are recognised by a piece of the error
// text, so the wording around that piece may change but the piece itself may not.
class TestFileCheck : public QObject
{
    Q_OBJECT
private slots:
    void decodesAsTheParserReads_data();
    void decodesAsTheParserReads();
    void refusedEncodings_data();
    void refusedEncodings();
    void nesting_data();
    void nesting();
    void hostileDocuments_data();
    void hostileDocuments();
    void longTextsAreCut_data();
    void longTextsAreCut();
    void readWholeFile_data();
    void readWholeFile();
};

namespace {
QString nested(int depth, const QString &inside = QString())
{
    return HostileXml::nested(depth, inside);
}
} // namespace

void TestFileCheck::decodesAsTheParserReads_data()
{
    QTest::addColumn<QString>("encoding");
    for (const QString &encoding : HostileXml::encodings())
        QTest::newRow(qPrintable(encoding)) << encoding;
}

void TestFileCheck::decodesAsTheParserReads()
{
    // Markup, text beyond Latin-1 (U+2200 is the bytes 00 22 in UTF-16LE) and one character
    // beyond the 16-bit plane.
    QFETCH(QString, encoding);
    // The byte 22 inside U+2200 is also the ASCII quote, so a scan over raw UTF-16LE bytes would
    // see the attribute end too early. U+1F600 takes two QChars, a surrogate pair, which decoding
    // must keep together.
    const QString document = QString::fromUtf8("<r a=\"\u2200\"><b>h\u00e9 \U0001F600 &lt;</b><c/></r>");
    const QByteArray bytes = HostileXml::encode(document, encoding);
    QString text, error;
    QVERIFY2(FileCheck::decodeXml(bytes, &text, &error), qPrintable(error));
    // Only the end is compared, so anything in front of the document, such as an XML declaration,
    // does not fail the row.
    QVERIFY2(text.endsWith(document), qPrintable(text));
    // The DOM built from the decoded text is the one Qt's parser builds from the bytes.
    QDomDocument ours, qts;
    QVERIFY2(FileCheck::parseXml(bytes, &ours, &error), qPrintable(error));
    QVERIFY(qts.setContent(bytes));
    QCOMPARE(ours.toString(), qts.toString());
    // Checks the content itself, since two DOMs that lost the same characters would still compare
    // equal. The entity &lt; has become a plain < here.
    QCOMPARE(ours.documentElement().text(), QString::fromUtf8("h\u00e9 \U0001F600 <"));
}

void TestFileCheck::refusedEncodings_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("reason");
    QTest::newRow("unknown") << QByteArray("<?xml version=\"1.0\" encoding=\"x-none\"?><r/>")
                             << "encoding \"x-none\", which this program does not read";
    // The declaration can be read one byte per character, which contradicts the encoding it names.
    QTest::newRow("UTF-16 named, ASCII written")
        << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-16\"?><r/>") << "says it is in UTF-16";
}

void TestFileCheck::refusedEncodings()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, reason);
    QString text, error;
    QVERIFY(!FileCheck::decodeXml(document, &text, &error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    QDomDocument dom;
    QVERIFY(!FileCheck::parseXml(document, &dom, &error));
    QVERIFY2(error.contains(reason), qPrintable(error));
}

void TestFileCheck::nesting_data()
{
    QTest::addColumn<QString>("document");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("256 levels") << nested(256) << true;
    QTest::newRow("257 levels") << nested(257) << false;
    // Depth counts the elements open at one time: 5000 pairs side by side reach only level 2.
    QTest::newRow("siblings do not add up")
        << "<r>" + QStringLiteral("<a></a>").repeated(5000) + "</r>" << true;
    // If an empty element were counted as opened and never closed, the ten <b/> would take the
    // depth from 255 to 265 and the document would be refused.
    QTest::newRow("empty elements are no level")
        << nested(255, QStringLiteral("<b/>").repeated(10) + "<c x='1'/>") << true;
    // A > inside either kind of quotes is legal in an attribute value and does not end the tag.
    QTest::newRow("markup in an attribute") << nested(255, "<b t=\"a>b\" u='>c>'/>") << true;
    // Counting the three <a> would give 255 + 3 = 258 levels, past the bound. The CDATA row works
    // the same way.
    QTest::newRow("markup in a comment") << nested(255, "<!-- <a><a><a> -->") << true;
    QTest::newRow("markup in CDATA") << nested(255, "<![CDATA[<a><a><a>]]>") << true;
    QTest::newRow("declaration and instruction") << "<!DOCTYPE project>\n<?x <a><a> ?>" + nested(256) << true;
}

void TestFileCheck::nesting()
{
    QFETCH(QString, document);
    QFETCH(bool, accepted);
    for (const QString &encoding : HostileXml::encodings()) {
        const QByteArray bytes = HostileXml::encode(document, encoding);
        QDomDocument dom;
        QString error;
        // Comparing with accepted catches both mistakes, a refusal of a permitted document and the
        // reverse. The encoding goes into the message because the row name does not tell which
        // pass of the loop failed.
        QVERIFY2(FileCheck::parseXml(bytes, &dom, &error) == accepted, qPrintable(encoding + ": " + error));
        if (!accepted)
            QVERIFY2(error.contains("nested more than 256 deep"), qPrintable(encoding + ": " + error));
    }
}

void TestFileCheck::hostileDocuments_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("reason");
    for (const HostileXml::Case &c : HostileXml::cases(QStringLiteral("r"), QStringLiteral("<b>1</b>"))) {
        for (const QString &encoding : HostileXml::encodings()) {
            QTest::newRow(qPrintable(c.name + ", " + encoding))
                << HostileXml::encode(c.document, encoding) << c.reason;
        }
    }
}

void TestFileCheck::hostileDocuments()
{
    // Refused with the reason before a DOM is built from them (40,000 levels crash QDom).
    QFETCH(QByteArray, document);
    QFETCH(QString, reason);
    QDomDocument dom;
    QString error;
    QVERIFY(!FileCheck::parseXml(document, &dom, &error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    // A refused document must leave the caller's DOM without a root element.
    QVERIFY(dom.documentElement().isNull());
}

void TestFileCheck::longTextsAreCut_data()
{
    QTest::addColumn<QString>("document");
    QTest::addColumn<int>("cut");
    const QString limit(4096, 'x');
    QTest::newRow("4096 characters") << "<r><a>" + limit + "</a><b c=\"" + limit + "\"/></r>" << 0;
    // Characters, not bytes: 4096 of them take 8192 bytes in UTF-8.
    QTest::newRow("4096 two-byte characters") << "<r><a>" + QString(4096, QChar(0xe9)) + "</a></r>" << 0;
    QTest::newRow("text of 4097") << "<r><a>" + limit + "y</a></r>" << 1;
    QTest::newRow("attribute of 4097") << "<r><b c='" + limit + "y'/></r>" << 1;
    // 600 times 8 characters is 4800, over the bound, and the tags inside are plain text, so this
    // is one cut.
    QTest::newRow("CDATA with markup inside")
        << "<r><![CDATA[" + QStringLiteral("<a>b</a>").repeated(600) + "]]></r>" << 1;
    // The source is 8000 characters long but stands for only 2000, and it is the resolved length
    // that counts.
    QTest::newRow("text with entities") << "<r>" + QStringLiteral("&lt;&gt;").repeated(1000) + "</r>" << 0;
    // Neither piece exceeds 4096, but together they give the element 6000 characters. A comment
    // between them must not start the count afresh.
    QTest::newRow("text split by comments")
        << "<r>" + QString(3000, 'a') + "<!-- -->" + QString(3000, 'b') + "</r>" << 1;
}

void TestFileCheck::longTextsAreCut()
{
    QFETCH(QString, document);
    QFETCH(int, cut);
    for (const QString &encoding :
         {QStringLiteral("UTF-8"), QStringLiteral("UTF-16LE"), QStringLiteral("UTF-7")}) {
        QDomDocument dom;
        QString error;
        // Starts at -1 so that a call which never sets the count fails the rows expecting 0.
        int count = -1;
        QVERIFY2(FileCheck::parseXml(HostileXml::encode(document, encoding), &dom, &error, &count),
                 qPrintable(error));
        QCOMPARE(count, cut);
        // Whatever was read, no element's text and no attribute is longer than the bound.
        QVERIFY(dom.documentElement().text().size() <= 4096);
        // Rows without a <b> give a null element here, whose attribute is an empty string, so the
        // check below holds for them too.
        const QDomElement b = dom.documentElement().firstChildElement("b");
        QVERIFY(b.attribute("c").size() <= 4096);
    }
}

void TestFileCheck::readWholeFile_data()
{
    // An empty reason marks the kinds that must be read successfully.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("regular") << "regular"
                             << "";
    QTest::newRow("link to a regular file") << "link"
                                            << "";
    QTest::newRow("FIFO") << "fifo"
                          << "not a regular file";
    QTest::newRow("folder") << "folder"
                            << "not a regular file";
    QTest::newRow("one byte over the cap") << "large"
                                           << "larger than";
    QTest::newRow("missing") << "missing"
                             << "does not exist";
}

void TestFileCheck::readWholeFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    const QString path = TestEnvironment::instance()->filePath("read-" + kind);
    const QString regular = TestEnvironment::instance()->filePath("read-target");
    {
        // The block closes the file, so its ten bytes are on disk before it is copied or linked.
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
        // Eleven bytes against the cap of 10 passed below, while the regular file has exactly 10
        // and must still be accepted. The kind "missing" has no branch, so nothing is created at
        // its path.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(11));
    }
    QByteArray content;
    QString error;
    // The FIFO has no writer, so an ordinary blocking open for reading would hang the test here.
    const bool read = FileCheck::readWholeFile(path, 10, &content, &error);
    QCOMPARE(read, reason.isEmpty());
    if (read) {
        QCOMPARE(content, QByteArray("0123456789"));
    } else {
        // A failed read must not hand back part of the content.
        QVERIFY(content.isEmpty());
        QVERIFY2(error.contains(reason), qPrintable(error));
    }
}

// The .moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file.
VELLACOR_TEST_MAIN(TestFileCheck)
#include "tst_filecheck.moc"
