// Patterns and layers: the pattern file, reloading, the origin and extent, the scaled and
// optimised copies, signals, and the pattern's form inside the project file.
#include "arcitem.h"
#include "fillitem.h"
#include "hostilexml.h"
#include "lineitem.h"
#include "pattern.h"
#include "patternitem.h"
#include "pauseitem.h"
#include "pointitem.h"
#include "polygonitem.h"
#include "solutionlayer.h"
#include "testenvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QDomDocument>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>

#include <cmath>
#include <sys/stat.h>

#include <memory>

namespace {
// Red is 1, blue 0.5 and green is left out, which reads as 0; fileSettings checks this colour.
// These are bare character pointers, so joining two of them needs a QString around one first.
const char *const LayerA = "<solutionlayer><solutionname>A</solutionname><solutionlayercolorred>1"
                           "</solutionlayercolorred><solutionlayercolorblue>0.5</solutionlayercolorblue>"
                           "</solutionlayer>";
// Names no colour at all, which reads as black.
const char *const LayerB = "<solutionlayer><solutionname>B</solutionname></solutionlayer>";

// Leaves out z, which then reads as 0. The numbers are written with six significant digits, enough
// for the small whole coordinates the tests pass.
QString point(const char *layer, double x, double y)
{
    return QStringLiteral("<point><solution>%1</solution><x>%2</x><y>%3</y></point>")
        .arg(QLatin1String(layer))
        .arg(x)
        .arg(y);
}

// Truncates, so a test may write the same name again with other contents. The file is closed when
// the function returns, so a pattern can load the path at once. A helper that returns a value
// cannot use QVERIFY, hence qFatal.
QString writeFile(const QString &name, const QString &body)
{
    const QString path = TestEnvironment::instance()->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(body.toUtf8());
    return path;
}

QString patternFile(const QString &name, const QString &children)
{
    return writeFile(name, QStringLiteral("<?xml version=\"1.0\"?>\n<pattern>%1</pattern>\n").arg(children));
}

QStringList layerNames(const Pattern &pattern)
{
    QStringList names;
    for (SolutionLayer *layer : pattern.layers())
        names << layer->name();
    return names;
}

// The pattern's project-file element, as text.
QString projectForm(const Pattern &pattern)
{
    // writeXml fills an element that the caller has made and named. The indent of -1 adds no white
    // space, so two forms can be compared as plain text, as projectFormRoundTrip does.
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("pattern"));
    document.appendChild(element);
    pattern.writeXml(element);
    return document.toString(-1);
}

// Writes the bytes as they are. writeFile would turn the text into UTF-8, which is no use for a
// document in another encoding.
QString writeBytes(const QString &name, const QByteArray &bytes)
{
    const QString path = TestEnvironment::instance()->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(bytes);
    return path;
}

// Seventeen significant digits tell any two doubles apart, so a small error in reading shows in
// the summary, while 12.5 still prints as 12.5.
QString number(double v)
{
    return QString::number(v, 'g', 17);
}

// An unset coordinate gets a word of its own, so that it cannot pass for one with odd numbers.
QString xyz(const Coordinate &c)
{
    if (!c.isSet())
        return QStringLiteral("unset");
    return QStringLiteral("%1,%2,%3").arg(number(c.x), number(c.y), number(c.z));
}

// Every value an item holds, in one line: what the reader made of its element.
QString summary(const PatternItem *item)
{
    // The part that all kinds share. A bool goes through arg as an integer, so surface sensing
    // reads 0 or 1.
    const QString common = QStringLiteral(" layer=%1 fh=%2 v=%3 a=%4 ss=%5")
                               .arg(item->solution(), number(item->featureHeight()), number(item->velocity()),
                                    number(item->acceleration()))
                               .arg(item->surfaceSensing());
    // The kind is found by trying the casts in turn; each gives null for an item of another class.
    if (const auto *point = qobject_cast<const PointItem *>(item))
        return QStringLiteral("point %1 d=%2").arg(xyz(point->position()), number(point->duration())) +
               common;
    if (const auto *line = qobject_cast<const LineItem *>(item))
        return QStringLiteral("line %1 to %2").arg(xyz(line->start()), xyz(line->end())) + common;
    if (const auto *arc = qobject_cast<const ArcItem *>(item))
        return QStringLiteral("arc %1 r=%2 %3..%4 ccw=%5")
                   .arg(xyz(arc->center()), number(arc->radius()), number(arc->startAngle()),
                        number(arc->endAngle()))
                   .arg(arc->isCounterclockwise()) +
               common;
    // Horizontal and vertical fills share this class, and the name tells them apart. The size is
    // signed, so a fill drawn towards smaller coordinates keeps its direction.
    if (const auto *fill = qobject_cast<const FillItem *>(item))
        return QStringLiteral("%1 %2 size %3").arg(fill->name(), xyz(fill->position()), xyz(fill->size())) +
               common;
    if (const auto *polygon = qobject_cast<const PolygonItem *>(item)) {
        QStringList vertices;
        for (const Coordinate &c : polygon->vertices())
            vertices << xyz(c);
        return QStringLiteral("polygon %1 closed=%2 filled=%3")
                   .arg(vertices.join(QLatin1Char(' ')))
                   .arg(polygon->isClosed())
                   .arg(polygon->isFilled()) +
               common;
    }
    if (const auto *pause = qobject_cast<const PauseItem *>(item))
        return QStringLiteral("pause d=%1").arg(number(pause->duration())) + common;
    // Matches no expected line, so a kind that is not handled above makes the comparison fail
    // instead of going unnoticed.
    return QStringLiteral("unknown");
}

// Each layer's line is followed by those of its items, so a comparison also covers the order and
// which layer holds what.
QStringList summaries(const Pattern &pattern)
{
    QStringList lines;
    for (const SolutionLayer *layer : pattern.layers()) {
        lines << QStringLiteral("layer %1 %2").arg(layer->name(), layer->color().name());
        for (const PatternItem *item : layer->items())
            lines << summary(item);
    }
    return lines;
}

// One item of every kind, each tag its kind reads, in one file: what a drawing program writes.
const char *const EveryKind =
    "<featurewidth>40</featurewidth>"
    "<solutionlayer><solutionname>L\u00f6sung \u2200</solutionname>"
    "<solutionlayercolorgreen>1</solutionlayercolorgreen></solutionlayer>"
    "<point><solution>L\u00f6sung \u2200</solution><pos>(100,200)</pos><z>5</z><duration>12.5</duration>"
    "<featureheight>3</featureheight><surfacesensing/></point>"
    "<line><solution>L\u00f6sung \u2200</solution><x>1</x><y>2</y><z>3</z><x2>4</x2><y2>5</y2><z2>6</z2>"
    "<velocity>700</velocity><acceleration>900</acceleration></line>"
    "<line><solution>L\u00f6sung \u2200</solution><start>(0,10,5)</start><end>(100,-20)</end></line>"
    "<arc><solution>L\u00f6sung \u2200</solution><center>(1000,2000,7)</center><radius>500</radius>"
    "<startangle>10</startangle><endangle>80</endangle><counterclockwise/></arc>"
    "<arc><solution>L\u00f6sung \u2200</solution><x>-5</x><y>6</y><radius>2.5</radius>"
    "<endangle>90</endangle><counterclockwise/><clockwise/></arc>"
    "<horizfill><solution>L\u00f6sung \u2200</solution><x>0</x><y>0</y><x2>100</x2><y2>30</y2>"
    "<z2>2</z2></horizfill>"
    "<vertfill><solution>L\u00f6sung "
    "\u2200</solution><x>10</x><y>40</y><z>1</z><x2>0</x2><y2>0</y2></vertfill>"
    "<polygon><solution>L\u00f6sung "
    "\u2200</solution><vertex>(0,0)</vertex><vertex><x>100</x><y>0</y></vertex>"
    "<vertex>(100,100,2)</vertex><vertex><y>100</y><x>0</x><z>1</z></vertex><vertex>(0,0)</vertex></polygon>"
    "<pause><solution>L\u00f6sung \u2200</solution><duration>250</duration></pause>";

// What the reader must make of EveryKind. A z that is left out reads as 0, as in the line that
// ends at (100,-20). A fill gives its far corner and is kept as a size: from (10,40,1) to (0,0)
// with no z2 makes -10,-40,-1. The polygon's fifth vertex repeats the first and is not kept: four
// remain, and closed is 1. The arc with both direction tags, clockwise last, reads as ccw=0.
const QStringList EveryKindRead = {
    "layer L\u00f6sung \u2200 #00ff00",
    "point 100,200,5 d=12.5 layer=L\u00f6sung \u2200 fh=3 v=0 a=0 ss=1",
    "line 1,2,3 to 4,5,6 layer=L\u00f6sung \u2200 fh=0 v=700 a=900 ss=0",
    "line 0,10,5 to 100,-20,0 layer=L\u00f6sung \u2200 fh=0 v=0 a=0 ss=0",
    "arc 1000,2000,7 r=500 10..80 ccw=1 layer=L\u00f6sung \u2200 fh=0 v=0 a=0 ss=0",
    "arc -5,6,0 r=2.5 0..90 ccw=0 layer=L\u00f6sung \u2200 fh=0 v=0 a=0 ss=0",
    "horizfill 0,0,0 size 100,30,2 layer=L\u00f6sung \u2200 fh=0 v=0 a=0 ss=0",
    "vertfill 10,40,1 size -10,-40,-1 layer=L\u00f6sung \u2200 fh=0 v=0 a=0 ss=0",
    "polygon 0,0,0 100,0,0 100,100,2 0,100,1 closed=1 filled=1 layer=L\u00f6sung \u2200 fh=0 v=0 a=0 ss=0",
    "pause d=250 layer=L\u00f6sung \u2200 fh=0 v=0 a=0 ss=0",
};

// The caller supplies the document, so that it lives for as long as the element taken from it is
// in use.
QDomElement parse(QDomDocument &document, const QString &text)
{
    document.setContent(text);
    return document.documentElement();
}
} // namespace

// A slot whose name ends in _data fills the table for the slot of the same name without that
// ending, which Qt Test then runs once for each row.
class TestPattern : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        LogCapture::install();
        // Registered so that QSignalSpy can record these pointers as signal arguments;
        // signalsAndSelections reads them back with value().
        qRegisterMetaType<SolutionLayer *>();
        qRegisterMetaType<PatternItem *>();
    }
    // Runs before each test and each data row, so counts such as "two warnings" take in nothing
    // from an earlier one.
    void init() { LogCapture::clear(); }

    void everyKindIsRead()
    {
        Pattern pattern;
        pattern.load(patternFile("every.pattern", QString::fromUtf8(EveryKind)));
        // The whole text is compared at once, so an extra item, a missing one or a changed order
        // fails as a wrong value does.
        QCOMPARE(summaries(pattern), EveryKindRead);
        QCOMPARE(pattern.featureWidth(), 40.0);
        QVERIFY(pattern.loadProblems().isEmpty());
    }

    void everyEncodingReadsTheSame_data()
    {
        QTest::addColumn<QString>("encoding");
        for (const QString &encoding : HostileXml::encodings())
            QTest::newRow(qPrintable(encoding)) << encoding;
    }
    void everyEncodingReadsTheSame()
    {
        // The same items whatever the encoding, and texts cut by characters, not bytes: a layer
        // name of 5000 characters in a second layer.
        QFETCH(QString, encoding);
        // This character takes three bytes in UTF-8, so the name has 5000 characters but 15000
        // bytes. A limit that counted bytes would stop after 1365 characters instead of the 4096
        // expected below.
        const QString longName(5000, QChar(0x2200));
        const QString body = QStringLiteral("<pattern>") + QString::fromUtf8(EveryKind) +
                             QStringLiteral("<solutionlayer><solutionname>%1</solutionname></solutionlayer>"
                                            "</pattern>")
                                 .arg(longName);
        Pattern pattern;
        pattern.load(writeBytes(QStringLiteral("encoded.pattern"), HostileXml::encode(body, encoding)));
        // The lines after those of EveryKind are left out here, as they belong to the layer with
        // the long name, which is checked on its own below.
        QCOMPARE(summaries(pattern).mid(0, EveryKindRead.size()), EveryKindRead);
        QCOMPARE(pattern.layers().size(), 2);
        QCOMPARE(pattern.layers().last()->name(), longName.left(4096));
        QVERIFY(LogCapture::containsMatch(QRegularExpression("1 texts longer than 4096 characters cut$")));
    }

    void hostileFilesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("reason");
        // Every case is crossed with every encoding, and the row name carries both. The cases are
        // built round a valid layer and point, so there is something that could wrongly be taken.
        for (const HostileXml::Case &c :
             HostileXml::cases(QStringLiteral("pattern"), LayerA + point("A", 1, 2))) {
            for (const QString &encoding : HostileXml::encodings())
                QTest::newRow(qPrintable(c.name + ", " + encoding))
                    << HostileXml::encode(c.document, encoding) << c.reason;
        }
    }
    void hostileFilesAreRefused()
    {
        // Refused with the reason, whatever the encoding hides from a scan of the bytes: nothing
        // of the file is taken, not even the layer and the item before the hostile part, and the
        // pattern's earlier layers and settings stay as they were.
        QFETCH(QByteArray, document);
        QFETCH(QString, reason);
        Pattern pattern;
        // Loaded first, so that there is a layer, an item and a setting that the refused file
        // could spoil.
        pattern.load(patternFile("before.pattern", QStringLiteral("<featurewidth>70</featurewidth>") +
                                                       LayerB + point("B", 3, 4)));
        QCOMPARE(pattern.itemCount(), 1);
        // Made after the first load, whose own signals must not count; the refused load may not
        // emit changed at all.
        QSignalSpy changed(&pattern, &Pattern::changed);
        pattern.load(writeBytes(QStringLiteral("hostile.pattern"), document));
        QVERIFY2(pattern.loadError().contains(reason), qPrintable(pattern.loadError()));
        // The error is the only entry: a refused load reports its reason and no dropped items
        // besides.
        QCOMPARE(pattern.loadProblems(), QStringList{pattern.loadError()});
        QCOMPARE(layerNames(pattern), QStringList{"B"});
        QCOMPARE(pattern.itemCount(), 1);
        QCOMPARE(pattern.featureWidth(), 70.0);
        QCOMPARE(changed.count(), 0);
    }

    void fileMalformedLateLoadsNothing()
    {
        // The items come before the fault: a stream reader has built them by then, and they go.
        Pattern pattern;
        pattern.load(writeFile(QStringLiteral("late.pattern"),
                               QStringLiteral("<pattern><featurewidth>90</featurewidth>") + LayerA +
                                   point("A", 1, 2) + point("A", 3, 4) +
                                   QStringLiteral("</pattern><extra/>")));
        QVERIFY2(pattern.loadError().startsWith(QStringLiteral("not well-formed XML (line 1, ")),
                 qPrintable(pattern.loadError()));
        QVERIFY(pattern.layers().isEmpty());
        // The file's 90 was read before the fault was met; the value must still be the 0 of a new
        // pattern.
        QCOMPARE(pattern.featureWidth(), 0.0);
        QVERIFY(pattern.bounds().isEmpty());
        // And the one without fault loads.
        pattern.load(patternFile("fine.pattern", LayerA + point("A", 1, 2)));
        // The same object is used again, so a refusal leaves nothing behind that would hinder the
        // next load.
        QCOMPARE(pattern.itemCount(), 1);
    }

    void refusedEncodings_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("reason");
        QTest::newRow("unknown encoding")
            << QByteArray("<?xml version=\"1.0\" encoding=\"x-none\"?><pattern/>")
            << "the document is in the encoding \"x-none\", which this program does "
               "not read";
        QTest::newRow("UTF-16 named, ASCII written")
            << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-16\"?><pattern/>")
            << "the document says it is in UTF-16, but its first bytes are not";
        // The opening tag takes columns 1 to 9 and the reference columns 10 to 12, so column 12 is
        // where the undeclared entity ends.
        QTest::newRow("undeclared entity")
            << QByteArray("<pattern>&e;</pattern>")
            << "not well-formed XML (line 1, column 12: Entity 'e' not declared.)";
    }
    void refusedEncodings()
    {
        QFETCH(QByteArray, document);
        QFETCH(QString, reason);
        Pattern pattern;
        pattern.load(writeBytes(QStringLiteral("refused.pattern"), document));
        QVERIFY(pattern.layers().isEmpty());
        // Compared whole and not by a part of it, since the operator reads this text as it stands;
        // the log carries the same reason after a fixed prefix.
        QCOMPARE(pattern.loadError(), reason);
        QVERIFY(LogCapture::contains(QStringLiteral("Pattern file refused: ") + reason));
    }

    void seedCorpusIsRead()
    {
        // Every seed of the pattern file's fuzz target through the reader (the fuzz smoke runs
        // them too, with the fuzzer's mutations): the seeds in other encodings read as the UTF-8
        // one does, the hostile ones are refused with a reason.
        const QDir corpus(QStringLiteral(VELLACOR_SOURCE_DIR "/fuzz/corpus/pattern"));
        Pattern reference;
        reference.load(corpus.filePath(QStringLiteral("seed.pattern")));
        // Guards the comparison below: against an empty reference, seeds that all failed to load
        // would count as equal.
        QVERIFY(reference.itemCount() >= 6);
        const QStringList files = corpus.entryList(QDir::Files);
        // Guards the loop: with a wrong path the list would be empty and the test would pass
        // without reading a file.
        QVERIFY(files.size() >= 10);
        for (const QString &name : files) {
            Pattern pattern;
            pattern.load(corpus.filePath(name));
            // The file name decides what is expected: a name that starts with "seed" must read
            // like the reference, and any other must be refused. A file added to the corpus has to
            // be named accordingly.
            if (name.startsWith(QLatin1String("seed")))
                QVERIFY2(summaries(pattern) == summaries(reference), qPrintable(name));
            else
                QVERIFY2(pattern.layers().isEmpty() && !pattern.loadError().isEmpty(), qPrintable(name));
        }
    }

    void itemsLeaveTheirLayerWhenDeletedOrMoved()
    {
        Pattern pattern;
        pattern.load(patternFile("three.pattern", QString(LayerA) + LayerB + point("A", 1, 1) +
                                                      point("A", 2, 2) + point("A", 3, 3)));
        SolutionLayer *a = pattern.layer(QStringLiteral("A"));
        SolutionLayer *b = pattern.layer(QStringLiteral("B"));
        QCOMPARE(a->items().size(), 3);
        // Deleting an item directly also takes it off its layer's list, so that no dangling
        // pointer stays there.
        delete a->items().at(1);
        QCOMPARE(a->items().size(), 2);
        PatternItem *moved = a->items().first();
        // Adding an item that is in another layer moves it, so it never stands in two lists.
        b->addItem(moved);
        QCOMPARE(a->items().size(), 1);
        QCOMPARE(b->items(), QList<PatternItem *>{moved});
        // Adding it once more to the same layer must not list it twice.
        b->addItem(moved);
        QCOMPARE(b->items().size(), 1);
        // Watches the new layer: after the move, the item's changes have to be passed on from
        // there.
        QSignalSpy itemChanged(b, &SolutionLayer::itemChanged);
        moved->setFlag(ItemFlag::Selected, true);
        QCOMPARE(itemChanged.count(), 1);
        // Three items were loaded and one was deleted; the move changes nothing in the total.
        QCOMPARE(pattern.itemCount(), 2);
    }

    void layersMustComeFirst()
    {
        Pattern late;
        // An item finds its layer by name at the moment it is read, so a layer defined after the
        // item comes too late for it.
        late.load(patternFile("late.pattern", point("A", 1, 2) + LayerA));
        QCOMPARE(late.layers().size(), 1);
        QVERIFY(late.layers().first()->items().isEmpty());
        // Dropped, but not without a word: a warning, and the count for the operator.
        QCOMPARE(LogCapture::warnings().size(), 1);
        QCOMPARE(late.droppedItemCount(), 1);

        Pattern early;
        // The second point names a layer that the file does not have, and only the first is kept.
        early.load(patternFile("early.pattern", LayerA + point("A", 1, 2) + point("nowhere", 3, 4)));
        QCOMPARE(early.layers().first()->items().size(), 1);
    }

    void droppedItemsAreReported_data()
    {
        QTest::addColumn<QString>("body");    // what follows <pattern>, or the whole file after "!"
        QTest::addColumn<int>("dropped");     // items left out
        QTest::addColumn<QString>("problem"); // in the operator's text
        // Layers B and C are not defined, so two of the three points go and one message gives the
        // number.
        QTest::newRow("unknown layer names")
            << QString(LayerA + point("A", 1, 2) + point("B", 3, 4) + point("C", 5, 6)) << 2
            << "2 item(s) dropped: the layer they name is not defined before them.";
        // The outline goes down x = 150 from y 200 to 50 and then back up to 100, so it runs over
        // itself and no split into convex parts is found. The point after it still loads.
        QTest::newRow("unpartitionable filled polygon")
            << QString(LayerA +
                       QStringLiteral("<polygon><solution>A</solution><vertex>(200,50)</vertex>"
                                      "<vertex>(150,200)</vertex><vertex>(150,50)</vertex>"
                                      "<vertex>(150,100)</vertex><vertex>(200,100)</vertex></polygon>") +
                       point("A", 1, 2))
            << 1 << "1 item(s) dropped: filled polygons that cannot be split into convex parts.";
        QTest::newRow("malformed XML")
            << QStringLiteral("!<?xml version=\"1.0\"?>\n<pattern><point></pattern>") << 0
            << "not well-formed XML (line 2";
        QTest::newRow("everything loads") << QString(LayerA + point("A", 1, 2)) << 0 << "";
    }
    void droppedItemsAreReported()
    {
        QFETCH(QString, body);
        QFETCH(int, dropped);
        QFETCH(QString, problem);
        QString path;
        if (body.startsWith(QLatin1Char('!'))) {
            path = TestEnvironment::instance()->filePath(QStringLiteral("raw.pattern"));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(body.mid(1).toUtf8());
        } else {
            path = patternFile("dropping.pattern", body);
        }
        Pattern pattern;
        pattern.load(path);
        QCOMPARE(pattern.droppedItemCount(), dropped);
        // An empty problem stands for a load without any complaint, in the pattern's own list as
        // well as in the log.
        if (problem.isEmpty()) {
            QVERIFY(pattern.loadProblems().isEmpty());
            QVERIFY(LogCapture::warnings().isEmpty());
        } else {
            QVERIFY2(pattern.loadProblems().join(QLatin1Char('\n')).contains(problem),
                     qPrintable(pattern.loadProblems().join(QLatin1Char('\n'))));
            QVERIFY(!LogCapture::warnings().isEmpty());
        }
    }

    void fileSettings()
    {
        Pattern pattern;
        pattern.load(patternFile(
            "settings.pattern", QStringLiteral("<featurewidth>80</featurewidth><xmultiplier>2.5</xmultiplier>"
                                               "<ymultiplier>3</ymultiplier><gridspacing>7</gridspacing>"
                                               "<continuous>false</continuous><noreturn/>"
                                               "<enablesprayingforpattern/><canvaswidth>100</canvaswidth>"
                                               "<canvasheight>200</canvasheight><colour/>") +
                                    LayerA + LayerB));
        QCOMPARE(pattern.featureWidth(), 80.0);
        // The file can give x and y only; z keeps its 1.
        QCOMPARE(pattern.multiplier(), Coordinate(2.5, 3, 1));
        QCOMPARE(pattern.gridSpacing(), 7.0);
        // The file says "false" here, but the presence of the tag is what counts and its text is
        // not looked at. The plain pattern below, which lacks the tag, is not continuous.
        QVERIFY(pattern.isContinuous());
        QVERIFY(pattern.noReturn());
        QVERIFY(pattern.enableSpraying());
        QCOMPARE(pattern.canvasSize().x, 100.0);
        QCOMPARE(pattern.canvasSize().y, 200.0);
        // An unknown tag is logged and passed over, and the layers after it are still read.
        QVERIFY(LogCapture::contains(QStringLiteral("Unhandled tag:  \"colour\"")));
        QCOMPARE(layerNames(pattern), QStringList({"A", "B"}));
        QCOMPARE(pattern.layers()[0]->color(), QColor::fromRgbF(1, 0, 0.5));
        QCOMPARE(pattern.layers()[1]->color(), QColor(Qt::black));
        QVERIFY(pattern.layers()[0]->isEnabled());
        QCOMPARE(pattern.layers()[0]->solutionId(), 0);

        Pattern plain;
        plain.load(patternFile("plain.pattern", LayerA));
        QCOMPARE(plain.featureWidth(), 0.0);
        QVERIFY(!plain.isContinuous());
        QCOMPARE(plain.multiplier(), Coordinate(1, 1, 1));
    }

    void multiplierThatIsNotANumberKeepsOne_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("word") << "double";
        QTest::newRow("empty") << "";
        QTest::newRow("nan") << "nan";
        QTest::newRow("infinite") << "inf";
    }
    void multiplierThatIsNotANumberKeepsOne()
    {
        QFETCH(QString, text);
        Pattern pattern;
        pattern.load(patternFile(
            "multiplier.pattern",
            QStringLiteral("<xmultiplier>%1</xmultiplier><ymultiplier>%1</ymultiplier>").arg(text) + LayerA));
        QCOMPARE(pattern.multiplier(), Coordinate(1, 1, 1));
        // One warning for each axis. Empty text is warned about as well, so an empty tag is not
        // the same as a missing one.
        QCOMPARE(LogCapture::warnings().size(), 2);
    }

    // Unlike the multipliers, which fall back to 1, these settings fall back to 0, with one
    // warning each.
    void nonFiniteSettingsReadAsZero()
    {
        Pattern pattern;
        pattern.load(patternFile("nan.pattern", QStringLiteral("<featurewidth>nan</featurewidth>"
                                                               "<gridspacing>-inf</gridspacing>") +
                                                    LayerA));
        QCOMPARE(pattern.featureWidth(), 0.0);
        QCOMPARE(pattern.gridSpacing(), 0.0);
        QCOMPARE(LogCapture::warnings().size(), 2);
    }

    void sameNamedLayersTakeItemsInTheFirst()
    {
        Pattern pattern;
        // Items name their layer by its text, and two layers may share it. The first match in file
        // order gets the item and the second stays empty.
        pattern.load(patternFile("twice.pattern", LayerA + QString(LayerA) + point("A", 1, 1)));
        QCOMPARE(pattern.layers().size(), 2);
        QCOMPARE(pattern.layers()[0]->items().size(), 1);
        QCOMPARE(pattern.layers()[1]->items().size(), 0);
        QCOMPARE(pattern.layer(QStringLiteral("A")), pattern.layers()[0]);
        // The lookup heeds case and gives null for a name it does not find.
        QVERIFY(!pattern.layer(QStringLiteral("a")));
    }

    void invalidItemsAreDropped_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("message");
        QTest::newRow("point without y") << "<point><solution>A</solution><x>1</x></point>"
                                         << "Invalid item:  \"point\"";
        QTest::newRow("nan") << "<point><solution>A</solution><x>nan</x><y>1</y></point>"
                             << "Invalid item:  \"point\"";
        QTest::newRow("infinite line")
            << "<line><solution>A</solution><start>(0,0)</start><end>(inf,0)</end></line>"
            << "Invalid item:  \"line\"";
        QTest::newRow("negative radius")
            << "<arc><solution>A</solution><center>(0,0)</center><radius>-3</radius>"
               "<endangle>90</endangle></arc>"
            << "Invalid item:  \"arc\"";
        QTest::newRow("endless arc")
            << "<arc><solution>A</solution><center>(0,0)</center><radius>3000</radius>"
               "<endangle>1e12</endangle></arc>"
            << "Invalid item:  \"arc\"";
        QTest::newRow("fill without y2")
            << "<horizfill><solution>A</solution><x>0</x><y>0</y><x2>9</x2></horizfill>"
            << "Invalid item:  \"horizfill\"";
        QTest::newRow("polygon without vertices") << "<polygon><solution>A</solution></polygon>"
                                                  << "Invalid item:  \"polygon\"";
        // The feature width comes after the fill and would make 10^8 passes of it.
        QTest::newRow("fill finer than the limit")
            << "<vertfill><solution>A</solution><x>0</x><y>0</y><x2>100000</x2><y2>10</y2></vertfill>"
               "<featurewidth>0.002</featurewidth>"
            << "Invalid item:  \"vertfill\"";
    }
    void invalidItemsAreDropped()
    {
        QFETCH(QString, item);
        QFETCH(QString, message);
        Pattern pattern;
        // The valid point stands after the invalid item, so its presence shows that reading went
        // on.
        pattern.load(patternFile("invalid.pattern", LayerA + item + point("A", 5, 6)));
        QCOMPARE(pattern.layers().first()->items().size(), 1);
        // The message is escaped because it is used as a pattern, and tied to the start of the log
        // entry.
        QVERIFY2(LogCapture::containsMatch(QRegularExpression("^" + QRegularExpression::escape(message))),
                 qPrintable(LogCapture::messages().join('\n')));
        // The dropped item may not leave its mark on the bounds, which are those of the one point
        // at (5, 6).
        QCOMPARE(pattern.bounds(), BoundingBox(Coordinate(5, 6, 0), Coordinate(5, 6, 0)));
    }

    void boundsAndOrigin()
    {
        Pattern empty;
        // An empty pattern has no origin: the unset Coordinate, not minus infinity.
        QVERIFY(!empty.origin().isSet());
        QVERIFY(empty.bounds().isEmpty());
        QCOMPARE(empty.extentRelativeTo(Coordinate(0, 0, 0)), BoundingBox());

        // A pause prints nothing and adds nothing to the bounds.
        Pattern pattern;
        pattern.setProperty(QStringLiteral("path"),
                            patternFile("bounds.pattern", LayerA + point("A", 100, 200) +
                                                              point("A", 300, 600) +
                                                              "<pause><solution>A</solution></pause>"));
        QCOMPARE(pattern.bounds(), BoundingBox(Coordinate(100, 200, 0), Coordinate(300, 600, 0)));
        // The origin defaults to the middle of the bounds: (100 + 300) / 2 = 200 and (200 + 600) /
        // 2 = 400.
        QCOMPARE(pattern.origin(), Coordinate(200, 400, 0));
        // The given point is subtracted from both corners: x 100 - 100 = 0 and 300 - 100 = 200, y
        // 200 - 100 = 100 and 600 - 100 = 500, z 0 - 5 = -5.
        QCOMPARE(pattern.extentRelativeTo(Coordinate(100, 100, 5)),
                 BoundingBox(Coordinate(0, 100, -5), Coordinate(200, 500, -5)));

        // An arc counts with its swept part: 0.6 degrees of a 100 mm circle beside a 1 mm line.
        Pattern arcAndLine;
        arcAndLine.load(patternFile(
            "arc.pattern",
            LayerA + QStringLiteral(
                         "<arc><solution>A</solution><x>-100000</x><y>0</y><radius>100000</radius>"
                         "<startangle>0</startangle><endangle>0.6</endangle></arc>"
                         "<line><solution>A</solution><start>(0,0)</start><end>(1000,0)</end></line>")));
        // The arc starts at (0, 0) and sweeps to about (-5.48, 1047.18). Bounds taken from the
        // full circle would reach x -200000 and move the origin far away from what is printed.
        const double arcLeft = -100000 + 100000 * std::cos(0.6 * M_PI / 180);
        const double arcTop = 100000 * std::sin(0.6 * M_PI / 180);
        const BoundingBox box = arcAndLine.bounds();
        QVERIFY(std::fabs(box.min.x - arcLeft) < 1e-6 && box.max.x == 1000);
        QVERIFY(box.min.y == 0 && std::fabs(box.max.y - arcTop) < 1e-6);
        const Coordinate origin = arcAndLine.origin();
        QVERIFY(std::fabs(origin.x - (arcLeft + 1000) / 2) < 1e-6 && std::fabs(origin.y - arcTop / 2) < 1e-6);
        // An origin that is set replaces the computed middle, whatever the bounds are.
        pattern.setProperty(QStringLiteral("origin"), Coordinate(1, 2, 3).toVariant());
        QCOMPARE(pattern.origin(), Coordinate(1, 2, 3));
        QCOMPARE(pattern.name(), QStringLiteral("bounds"));
    }

    void suffixChoosesTheReader()
    {
        const QString body = QStringLiteral("<pattern>%1%2</pattern>").arg(LayerA, point("A", 1, 1));
        Pattern asDrawing;
        asDrawing.load(writeFile("drawing.DXF", body));
        // The drawing reader leaves a feature width of 50, which shows that it was chosen for the
        // upper-case suffix as well. The body is not a drawing, so no layer comes out.
        QCOMPARE(asDrawing.featureWidth(), 50.0);
        QVERIFY(asDrawing.layers().isEmpty());

        Pattern asPattern;
        // Only the last suffix chooses the reader, and only that one is taken off for the name.
        asPattern.setProperty(QStringLiteral("path"), writeFile("drawing.dxf.pattern", body));
        QCOMPARE(asPattern.layers().size(), 1);
        QCOMPARE(asPattern.name(), QStringLiteral("drawing.dxf"));
    }

    void drawingKeepsTheStoredFeatureWidth()
    {
        // A DXF file alternates group codes and values, a line for each. This one holds a line on
        // layer L1 from (1, 2) to (3, 4).
        const QString dxf = writeFile(
            "line.dxf", QStringLiteral("0\nSECTION\n2\nENTITIES\n0\nLINE\n8\nL1\n10\n1\n20\n2\n11\n3\n21\n4\n"
                                       "0\nENDSEC\n0\nEOF\n"));
        QDomDocument document;
        Pattern pattern;
        pattern.readXml(parse(document, QStringLiteral("<pattern path=\"%1\" featureWidth=\"120\">"
                                                       "<layers><layer name=\"L1\" solution=\"3\"/></layers>"
                                                       "</pattern>")
                                            .arg(dxf)));
        QCOMPARE(pattern.itemCount(), 1);
        // Reading a drawing sets the width to 50, as suffixChoosesTheReader shows, so the stored
        // 120 has to be applied after the file is loaded.
        QCOMPARE(pattern.featureWidth(), 120.0);
        QCOMPARE(pattern.layers().first()->solutionId(), 3);
        QCOMPARE(pattern.name(), QStringLiteral("line"));
    }

    void unreadableFiles()
    {
        Pattern missing;
        missing.load(TestEnvironment::instance()->filePath("absent.pattern"));
        QVERIFY(missing.layers().isEmpty());
        // A missing file gives a single log message, not one for each step that fails because of
        // it.
        QCOMPARE(LogCapture::messages().size(), 1);

        Pattern malformed;
        malformed.load(writeFile("malformed.pattern", QStringLiteral("<pattern><solutionlayer>")));
        Pattern wrongRoot;
        // Well-formed XML with a usable layer in it, but under another root element, which is
        // enough to load nothing.
        wrongRoot.load(writeFile("root.pattern", QStringLiteral("<drawing>%1</drawing>").arg(LayerA)));
        QVERIFY(malformed.layers().isEmpty());
        QVERIFY(wrongRoot.layers().isEmpty());
    }

    void settingThePathAgainReplacesTheItems()
    {
        const QString path = patternFile("reload.pattern", LayerA + point("A", 1, 1) + point("A", 2, 2));
        Pattern pattern;
        pattern.setProperty(QStringLiteral("path"), path);
        QCOMPARE(pattern.itemCount(), 2);
        pattern.layers().first()->setProperty(QStringLiteral("solution"), 4);
        // Setting the same path is not skipped as unchanged: the file is read again. The items are
        // replaced and not added to, so there are still 2 and not 4.
        pattern.setProperty(QStringLiteral("path"), path);
        QCOMPARE(pattern.layers().size(), 1);
        QCOMPARE(pattern.itemCount(), 2);
        // The operator's choice of solution survives the reload.
        QCOMPARE(pattern.layers().first()->solutionId(), 4);
    }

    void projectFormRoundTrip()
    {
        const QString path = patternFile("project.pattern", LayerA + QString(LayerB) + point("A", 1, 1));
        Pattern pattern;
        pattern.setProperty(QStringLiteral("path"), path);
        pattern.setProperty(QStringLiteral("featureWidth"), 120.0);
        pattern.layers()[0]->setProperty(QStringLiteral("solution"), 3);
        pattern.layers()[1]->setEnabled(false);
        const QString text = projectForm(pattern);
        QDomDocument document;
        const QDomElement element = parse(document, text);
        QCOMPARE(element.attribute(QStringLiteral("path")), path);
        const QDomElement layers = element.firstChildElement(QStringLiteral("layers"));
        QCOMPARE(layers.childNodes().size(), 2);
        QCOMPARE(layers.firstChildElement().attribute(QStringLiteral("name")), QStringLiteral("A"));
        QCOMPARE(layers.lastChildElement().attribute(QStringLiteral("name")), QStringLiteral("B"));
        // The project stores the path and the settings of the layers but no items; these come from
        // the pattern file again when the project is read.
        QVERIFY(element.firstChildElement(QStringLiteral("point")).isNull());

        Pattern restored;
        restored.readXml(element);
        QCOMPARE(restored.itemCount(), 1);
        QCOMPARE(restored.featureWidth(), 120.0);
        QCOMPARE(restored.layers()[0]->solutionId(), 3);
        QVERIFY(!restored.layers()[1]->isEnabled());
        QCOMPARE(restored.layers()[0]->color().name(), pattern.layers()[0]->color().name());
        // Written out again, the restored pattern must give the same text, which covers the
        // attributes that are not checked one by one.
        QCOMPARE(projectForm(restored), text);
    }

    void unmatchedLayerEntriesAreKept()
    {
        // The file now has only layer A; the project remembers B as well.
        const QString path = patternFile("shrunk.pattern", LayerA + point("A", 1, 1));
        const QString stored =
            QStringLiteral("<pattern path=\"%1\"><layers><layer name=\"A\" solution=\"2\"/>"
                           "<layer name=\"B\" solution=\"5\" enabled=\"false\" color=\"#00ff00\"/>"
                           "</layers></pattern>")
                .arg(path);
        QDomDocument document;
        Pattern pattern;
        pattern.readXml(parse(document, stored));
        QCOMPARE(layerNames(pattern), QStringList({"A"}));
        QCOMPARE(pattern.layers()[0]->solutionId(), 2);
        QDomDocument written;
        const QDomElement layers =
            parse(written, projectForm(pattern)).firstChildElement(QStringLiteral("layers"));
        // The entry for B matches no layer of the file, yet it is written back with all its
        // attributes, after the one for the layer that exists.
        const QDomElement b = layers.lastChildElement();
        QCOMPARE(b.attribute(QStringLiteral("name")), QStringLiteral("B"));
        QCOMPARE(b.attribute(QStringLiteral("solution")), QStringLiteral("5"));
        QCOMPARE(b.attribute(QStringLiteral("enabled")), QStringLiteral("false"));
        QCOMPARE(b.attribute(QStringLiteral("color")), QStringLiteral("#00ff00"));

        // A missing file loads no layers, and saving keeps every entry for when it is back.
        QFile::remove(path);
        Pattern orphan;
        QDomDocument again;
        orphan.readXml(parse(again, stored));
        QVERIFY(orphan.layers().isEmpty());
        QDomDocument rewritten;
        const QDomElement kept =
            parse(rewritten, projectForm(orphan)).firstChildElement(QStringLiteral("layers"));
        QCOMPARE(kept.childNodes().size(), 2);
        QCOMPARE(kept.firstChildElement().attribute(QStringLiteral("solution")), QStringLiteral("2"));

        // Once the file is back, setting the path again gives the layers their settings.
        patternFile("shrunk.pattern", LayerA + point("A", 1, 1));
        // The file has to be back before this line, because setting the path is what loads it. The
        // entries kept from the project are then matched to the new layers.
        orphan.setProperty(QStringLiteral("path"), path);
        QCOMPARE(orphan.layers().size(), 1);
        QCOMPARE(orphan.layers()[0]->solutionId(), 2);
    }

    void sameNamedLayersKeepTheirOwnSettings()
    {
        const QString path = patternFile("pair.pattern", LayerA + QString(LayerA));
        const QString stored =
            QStringLiteral("<pattern path=\"%1\"><layers><layer name=\"A\" solution=\"1\"/>"
                           "<layer name=\"A\" solution=\"2\" enabled=\"false\"/>"
                           "</layers></pattern>")
                .arg(path);
        QDomDocument document;
        Pattern pattern;
        // Entries with the same name are matched in order, the first to the first layer and the
        // second to the second. Matching by name alone would give both layers the settings of one
        // entry.
        pattern.readXml(parse(document, stored));
        QCOMPARE(pattern.layers().size(), 2);
        QCOMPARE(pattern.layers()[0]->solutionId(), 1);
        QVERIFY(pattern.layers()[0]->isEnabled());
        QCOMPARE(pattern.layers()[1]->solutionId(), 2);
        QVERIFY(!pattern.layers()[1]->isEnabled());
    }

    void scaledCopy()
    {
        Pattern source;
        source.load(patternFile("scale.pattern", QStringLiteral("<featurewidth>50</featurewidth>"
                                                                "<xmultiplier>2</xmultiplier><noreturn/>") +
                                                     LayerA + point("A", 0, 0) + point("A", 10, 20)));
        source.setProperty(QStringLiteral("origin"), Coordinate(5, 5, 0).toVariant());
        std::unique_ptr<Pattern> scaled(source.scaled(2));
        // Each coordinate is multiplied by the argument, so (10, 20) becomes (20, 40). The
        // source's x multiplier of 2 has no part in it; with it the x would be 40.
        QCOMPARE(scaled->bounds(), BoundingBox(Coordinate(0, 0, 0), Coordinate(20, 40, 0)));
        // The width of the lines scales with the drawing, 50 * 2 = 100, so they cover the same
        // share of it.
        QCOMPARE(scaled->featureWidth(), 100.0);
        QCOMPARE(scaled->multiplier(), Coordinate(1, 1, 1));
        QVERIFY(scaled->noReturn());
        // An origin that was set is copied as it is and not scaled.
        QCOMPARE(scaled->origin(), Coordinate(5, 5, 0));
        QCOMPARE(scaled->layers().size(), 1);
        QCOMPARE(scaled->layers()[0]->name(), QStringLiteral("A"));
        QCOMPARE(scaled->layers()[0]->items()[1]->startPoint(), Coordinate(20, 40, 0));
        // The copy has no parent, so it belongs to the caller, here through the unique_ptr.
        QVERIFY(!scaled->parent());
        QCOMPARE(source.itemCount(), 2);
    }

    void optimizedCopyKeepsLayersAndItems()
    {
        Pattern source;
        source.load(patternFile("optimise.pattern", LayerA + QString(LayerB) + point("A", 0, 0) +
                                                        point("A", 10, 20) + point("B", 5, 5)));
        // Disabled so that the copy can be checked for keeping the flag: both items must be there,
        // and only one of them enabled.
        source.layers()[0]->items()[1]->setFlag(ItemFlag::Enabled, false);
        std::unique_ptr<Pattern> copy(source.optimized());
        QCOMPARE(layerNames(*copy), layerNames(source));
        QCOMPARE(copy->layers()[0]->items().size(), 2);
        QCOMPARE(copy->layers()[1]->items().size(), 1);
        QCOMPARE(copy->layers()[0]->enabledItems().size(), 1);
        QCOMPARE(copy->bounds(), source.bounds());
        QCOMPARE(copy->path(), source.path());
    }

    void signalsAndSelections()
    {
        Pattern pattern;
        pattern.load(
            patternFile("signals.pattern", LayerA + QString(LayerB) + point("A", 0, 0) + point("B", 1, 1)));
        // The spies are made after the load, so they count only the two changes below.
        QSignalSpy changed(&pattern, &Pattern::changed);
        QSignalSpy layerChanged(&pattern, &Pattern::layerChanged);
        QSignalSpy itemChanged(&pattern, &Pattern::itemChanged);
        SolutionLayer *b = pattern.layers()[1];
        b->setEnabled(false);
        QCOMPARE(layerChanged.count(), 1);
        QCOMPARE(layerChanged.first().at(0).value<SolutionLayer *>(), b);
        QCOMPARE(layerChanged.first().at(1).toString(), QStringLiteral("enabled"));
        QCOMPARE(pattern.enabledLayers(), QList<SolutionLayer *>({pattern.layers()[0]}));
        PatternItem *item = b->items().first();
        item->setFlag(ItemFlag::Selected, true);
        QCOMPARE(itemChanged.count(), 1);
        QCOMPARE(itemChanged.first().at(0).value<PatternItem *>(), item);
        // A change of a layer and one of an item each raise changed as well, beside the more
        // specific signal: 1 + 1 = 2.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(pattern.selectedItems(), QList<PatternItem *>({item}));
        pattern.removeLayer(b);
        QCOMPARE(pattern.layers().size(), 1);
    }

    void refusedFilesLoadNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("pattern FIFO") << "pipe.pattern"
                                      << "fifo"
                                      << "not a regular file";
        QTest::newRow("pattern link to a FIFO") << "piped.pattern"
                                                << "link"
                                                << "not a regular file";
        QTest::newRow("drawing FIFO") << "pipe.dxf"
                                      << "fifo"
                                      << "not a regular file";
        QTest::newRow("drawing link to a FIFO") << "piped.DXF"
                                                << "link"
                                                << "not a regular file";
        QTest::newRow("pattern over 64 MiB") << "large.pattern"
                                             << "large"
                                             << "larger than";
        QTest::newRow("drawing over 256 MiB") << "large.dxf"
                                              << "large"
                                              << "larger than";
        QTest::newRow("pattern nested 30,000 deep") << "deep.pattern"
                                                    << "deep"
                                                    << "nested more than 256 deep";
        QTest::newRow("not XML") << "broken.pattern"
                                 << "broken"
                                 << "not well-formed XML (line 1, ";
    }

    void refusedFilesLoadNothing()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        const QString path = TestEnvironment::instance()->filePath(name);
        // The names ending in upper and lower case go through the same readers; what differs
        // between these kinds is the file that is put in place.
        if (kind == "fifo" || kind == "link" || kind == "large") {
            // The limit is passed in bytes: 64 << 20 is 67108864 for a pattern and 256 << 20 is
            // 268435456 for a drawing.
            QVERIFY(TestSupport::makeRefusedFile(path, kind, qint64(name.endsWith("dxf") ? 256 : 64) << 20,
                                                 "<pattern>"));
        } else if (kind == "deep") {
            // 90 KB: "<pattern>" and 30,000 nested elements, the file that crashed QDom.
            writeFile(name, "<pattern>" + QString("<a>").repeated(30000));
        } else {
            writeFile(name, "<pattern><solutionlayer>");
        }
        // Returns at once: a FIFO is never opened, a large file never read.
        Pattern pattern;
        pattern.load(path);
        QVERIFY(pattern.layers().isEmpty());
        QVERIFY2(pattern.loadError().contains(reason), qPrintable(pattern.loadError()));
        // The reason has to reach the log as well as loadError, so that a refusal can be traced
        // later.
        QVERIFY(LogCapture::containsMatch(
            QRegularExpression("refused: .*" + QRegularExpression::escape(reason))));
    }

    void nestingUpToTheBoundLoads()
    {
        // 256 levels in all, the pattern element included: read as before.
        Pattern pattern;
        // The pattern element and 255 nested ones make 256 levels, the deepest that loads. One
        // more would be refused as "nested more than 256 deep".
        pattern.load(patternFile("nested.pattern", LayerA + point("A", 1, 2) + QString("<x>").repeated(255) +
                                                       QString("</x>").repeated(255)));
        QCOMPARE(pattern.layers().size(), 1);
        QCOMPARE(pattern.layers().first()->items().size(), 1);
        QVERIFY(pattern.loadError().isEmpty());
    }

    void longNamesAreCut()
    {
        const QString name(1000000, QLatin1Char('L'));
        Pattern pattern;
        pattern.load(
            patternFile("longname.pattern", QStringLiteral("<solutionlayer><solutionname>%1</solutionname>"
                                                           "</solutionlayer>")
                                                .arg(name)));
        // A text that is too long is cut and the file still loads, in contrast to nesting that is
        // too deep, which refuses the whole file.
        QCOMPARE(layerNames(pattern), QStringList{name.left(4096)});
        QVERIFY(LogCapture::containsMatch(QRegularExpression("1 texts longer than 4096 characters cut")));
    }
};

VELLACOR_TEST_MAIN(TestPattern)
#include "tst_pattern.moc"
