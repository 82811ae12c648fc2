/*
 * Checks how Config reads XML and JSON files, which source of a value outranks which, and how the
 * settings store behaves when reopened, damaged or replaced by a link or a device. Tests write
 * their input into the test environment, read it through Config or SettingsStore, and then look at
 * the values, the change signals and the captured log. Because init() resets the configuration and
 * clears the log, a test can count warnings from zero. Refused input shows as an empty map or a
 * fallback value, usually together with exactly one warning.
 */
#include "config.h"
#include "coordinate.h"
#include "hostilexml.h"
#include "settingsstore.h"
#include "startup.h"
#include "testenvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {
// Writes a file into the test environment and returns its full path. Opening with WriteOnly
// truncates, so a name can be used again, and the QFile closes on return, so the caller can read
// the content at once.
QString writeFile(const QString &name, const QByteArray &content)
{
    const QString path = TestEnvironment::instance()->filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(content);
    return path;
}
} // namespace

// Qt Test calls init() before each data row as well as before each plain test, so rows do not
// inherit settings or log lines from one another.
class TestConfig : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { LogCapture::install(); }
    void init()
    {
        TestEnvironment::instance()->resetConfig();
        LogCapture::clear();
    }

    void lookupOrderAndWriteThrough();
    void childConfig();
    void xmlValues_data();
    void xmlValues();
    void readFileFailures_data();
    void readFileFailures();
    void jsonFile();
    void importFile();
    void resolvePath();
    void outOfRangeNumbersKeepTheDefault();
    void readFileRefusesWhatItCannotRead_data();
    void readFileRefusesWhatItCannotRead();
    void hostileFilesAreRefused_data();
    void hostileFilesAreRefused();
    void everyEncodingReadsTheSame_data();
    void everyEncodingReadsTheSame();
    void seedCorpusIsRead();
    void storeKeepsTypesAcrossReopen();
    void storeRefusesLinksAndDevices_data();
    void storeRefusesLinksAndDevices();
    void unreadableStoreIsKeptAside_data();
    void unreadableStoreIsKeptAside();
    void storeEntriesAreBounded();
    void firstRunDefaults();
    void startupArguments();
    void storedValuesAreReadAsTheirKeysType_data();
    void storedValuesAreReadAsTheirKeysType();
    void configFileOutranksWhatTheOperatorDidNotChoose_data();
    void configFileOutranksWhatTheOperatorDidNotChoose();
    void configFileOutranksTheRobotsFile();
};

// Follows one key through its layers: the merged file gives the default 5, setValue() puts 6 in
// the store above it, and the default itself stays 5. The signal goes by the effective value: 5 to
// 5 sends none, 5 to 6 sends one, and 6 to 6 sends none.
void TestConfig::lookupOrderAndWriteThrough()
{
    Config *c = Config::instance();
    c->mergeFile(writeFile("a.xml", "<config><speed type=\"int\">5</speed><name>n</name></config>"));
    QSignalSpy spy(c, &Config::changed);

    QCOMPARE(c->value("speed"), QVariant(5));
    QCOMPARE(c->value("missing", 9), QVariant(9));
    // Without a fallback an unknown key gives an invalid QVariant, which tells it from a key that
    // holds 0 or an empty text.
    QVERIFY(!c->value("missing").isValid());

    // Equal to the default: written to the store, but no signal.
    c->setValue("speed", 5);
    QVERIFY(c->settings()->contains("speed"));
    QCOMPARE(spy.count(), 0);

    c->setValue("speed", 6);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("speed"));
    QCOMPARE(c->value("speed"), QVariant(6));
    QCOMPARE(c->defaultValue("speed"), QVariant(5));
    c->setValue("speed", 6);
    QCOMPARE(spy.count(), 1);

    // The store hides later merges.
    c->mergeFile(writeFile("b.xml", "<config><speed type=\"int\">7</speed></config>"));
    QCOMPARE(c->value("speed"), QVariant(6));
    QStringList keys = c->keys();
    QVERIFY(keys.contains("name") && keys.contains("speed"));
    std::sort(keys.begin(), keys.end());
    // The keys come back in sorted order, which this comparison with a sorted copy pins down.
    QCOMPARE(c->keys(), keys);
}

// A child's own file wins for the child alone: "a" reads "robot" there and still "root" in the
// parent, while "b", which the child lacks, comes from the parent.
void TestConfig::childConfig()
{
    Config *root = Config::instance();
    root->mergeFile(writeFile("root.xml", "<config><a>root</a><b>root</b></config>"));
    Config child(root);
    child.mergeFile(writeFile("robot.xml", "<config><a>robot</a></config>"));
    QCOMPARE(child.value("a").toString(), QStringLiteral("robot"));
    QCOMPARE(child.value("b").toString(), QStringLiteral("root"));
    QCOMPARE(root->value("a").toString(), QStringLiteral("root"));
    // Inherited keys are not listed. The settings import relies on this when it asks whether a key
    // belongs to the robot.
    QVERIFY(child.keys() == QStringList{"a"});

    child.setValue("c", 3);
    // Written through the child, yet visible from the root, since this child has no store scope of
    // its own.
    QCOMPARE(root->value("c"), QVariant(3));
    QCOMPARE(Config::instance(), root);
}

// Each row is one element and the value it must give, type included. Bad content does not drop the
// entry: a float "x" gives 0.0, and a type the reader does not know gives plain text.
void TestConfig::xmlValues_data()
{
    QTest::addColumn<QByteArray>("element");
    QTest::addColumn<QVariant>("value");
    QTest::newRow("coordinate") << QByteArray("<home type=\"coordinate\">(1000,2000,3000)</home>")
                                << QVariant::fromValue(Coordinate(1000, 2000, 3000));
    // The spaces around the brackets are not trimmed, so the text does not parse and the result is
    // an unset Coordinate.
    QTest::newRow("coordinate padded")
        << QByteArray("<home type=\"coordinate\"> (1,2) </home>") << QVariant::fromValue(Coordinate());
    QTest::newRow("float") << QByteArray("<home type=\"float\">85</home>") << QVariant(85.0);
    QTest::newRow("float bad") << QByteArray("<home type=\"float\">x</home>") << QVariant(0.0);
    QTest::newRow("int") << QByteArray("<home type=\"int\">-4</home>") << QVariant(-4);
    QTest::newRow("bool") << QByteArray("<home type=\"bool\">true</home>") << QVariant(true);
    // Only the lower-case word counts as true.
    QTest::newRow("bool upper") << QByteArray("<home type=\"bool\">TRUE</home>") << QVariant(false);
    QTest::newRow("text untrimmed") << QByteArray("<home> a b </home>") << QVariant(QStringLiteral(" a b "));
    QTest::newRow("unknown type") << QByteArray("<home type=\"colour\">red</home>")
                                  << QVariant(QStringLiteral("red"));
}

void TestConfig::xmlValues()
{
    QFETCH(QByteArray, element);
    QFETCH(QVariant, value);
    const QVariantMap map = Config::readFile(writeFile("v.xml", "<config>" + element + "</config>"));
    // The types are compared first, because QVariant can call an int 85 and a double 85.0 equal.
    QCOMPARE(map.value("home").userType(), value.userType());
    QCOMPARE(map.value("home"), value);
}

// An empty warning column means that the file must be turned down silently, as for a well-formed
// document with another root element or a JSON array.
void TestConfig::readFileFailures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("warning");
    QTest::newRow("malformed") << "m.xml" << QByteArray("<config><a>1</config>")
                               << "not well-formed XML (line 1, ";
    QTest::newRow("wrong root") << "r.xml" << QByteArray("<settings><a>1</a></settings>") << "";
    // The content is fine here. The suffix selects the format and is matched with its case, so
    // ".XML" is unknown.
    QTest::newRow("upper suffix") << "settings.XML" << QByteArray("<config><a>1</a></config>")
                                  << "Unknown config file format";
    QTest::newRow("bad json") << "j.json" << QByteArray("{\"a\": ") << "object";
    QTest::newRow("json array") << "k.json" << QByteArray("[1, 2]") << "";
}

void TestConfig::readFileFailures()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, warning);
    const QString path = writeFile(name, content);
    QVERIFY(Config::readFile(path).isEmpty());
    QVERIFY(LogCapture::contains("Reading configuration: " + path));
    if (warning.isEmpty()) {
        QVERIFY(LogCapture::warnings().isEmpty());
    } else {
        QCOMPARE(LogCapture::warnings().size(), 1);
        QVERIFY2(LogCapture::warnings().first().contains(warning),
                 qPrintable(LogCapture::warnings().first()));
    }
    // A missing file also gives an empty map. It is read after the warnings were counted, so the
    // test makes no claim about what is logged for it.
    QVERIFY(Config::readFile(TestEnvironment::instance()->filePath("nothing.xml")).isEmpty());
}

void TestConfig::jsonFile()
{
    const QVariantMap map =
        Config::readFile(writeFile("c.json", R"j({"a": 2, "b": true, "home": "(1,2,3)"})j"));
    QCOMPARE(map.value("a").toDouble(), 2.0);
    QCOMPARE(map.value("b"), QVariant(true));
    QCOMPARE(Coordinate::fromVariant(map.value("home")), Coordinate(1, 2, 3));
    QCOMPARE(map.value("home").value<Coordinate>(), Coordinate(1, 2, 3));
}

// Importing differs from merging: the values go to the store as if they had been set, and the list
// of defaults does not grow. "b" already holds 1, so the one signal is for "a".
void TestConfig::importFile()
{
    Config *c = Config::instance();
    c->setValue("b", 1);
    const QStringList defaults = c->keys();
    QSignalSpy spy(c, &Config::changed);
    c->importFile(writeFile("i.xml", "<config><a type=\"int\">1</a><b type=\"int\">1</b></config>"));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("a"));
    QVERIFY(c->settings()->contains("a"));
    QCOMPARE(c->keys(), defaults);
}

// An empty name gives the configuration folder itself, a relative one is joined to it, and an
// absolute path is left alone.
void TestConfig::resolvePath()
{
    const QString dir = TestEnvironment::instance()->configDirectory();
    QCOMPARE(Config::resolvePath(QString()), dir);
    QCOMPARE(Config::resolvePath("defaults.xml"), dir + "/defaults.xml");
    QCOMPARE(Config::resolvePath("/tmp/x.xml"), QStringLiteral("/tmp/x.xml"));
}

void TestConfig::outOfRangeNumbersKeepTheDefault()
{
    // The second file's numbers do not fit their types: its entries are refused with a warning
    // and the first file's values stay; a plain word still reads as 0, as it always did.
    Config *c = Config::instance();
    c->mergeFile(writeFile("first.xml", "<config><remotePort type=\"int\">5000</remotePort>"
                                        "<maxHumidity type=\"float\">85</maxHumidity></config>"));
    // Dropped here so that the count below covers the second file alone.
    LogCapture::clear();
    c->mergeFile(writeFile("second.xml", "<config><remotePort type=\"int\">99999999999</remotePort>"
                                         "<maxHumidity type=\"float\">1e400</maxHumidity>"
                                         "<other type=\"int\">many</other></config>"));
    QCOMPARE(c->value("remotePort"), QVariant(5000));
    QCOMPARE(c->value("maxHumidity"), QVariant(85.0));
    QCOMPARE(c->value("other"), QVariant(0));
    // Two warnings for three odd entries: 99999999999 is above the int limit of 2147483647 and
    // 1e400 is above the largest double, near 1.8e308, while the word "many" becomes 0 without a
    // warning.
    QCOMPARE(LogCapture::warnings().size(), 2);
    QVERIFY(LogCapture::warnings().first().contains("99999999999"));
}

// The kind chooses what the test creates and is also part of the file name, so the rows do not
// meet each other's files.
void TestConfig::readFileRefusesWhatItCannotRead_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("warning");
    QTest::newRow("FIFO") << "fifo"
                          << "not a regular file";
    QTest::newRow("link to a FIFO") << "link"
                                    << "not a regular file";
    QTest::newRow("folder") << "folder"
                            << "not a regular file";
    QTest::newRow("larger than the cap") << "large"
                                         << "larger than";
    QTest::newRow("nested 30000 deep") << "deep"
                                       << "nested more than 256 deep";
    QTest::newRow("entity declaration") << "entity"
                                        << "entities";
}

void TestConfig::readFileRefusesWhatItCannotRead()
{
    QFETCH(QString, kind);
    QFETCH(QString, warning);
    const QString path = TestEnvironment::instance()->filePath("refused-" + kind + ".xml");
    if (kind == "fifo" || kind == "link" || kind == "large") {
        // The size handed over is 16 << 20 = 16777216 bytes, computed as a qint64.
        QVERIFY(TestSupport::makeRefusedFile(path, kind, qint64(16) << 20, "<config>"));
    } else if (kind == "folder") {
        QVERIFY(QDir().mkpath(path));
    } else if (kind == "deep") {
        // writeFile() adds the folder itself, so only the last part of the path is passed. The
        // 30000 nested elements are far beyond the 256 levels named in the expected warning.
        writeFile(path.section('/', -1), "<config>" + QByteArray("<a>").repeated(30000) + "1" +
                                             QByteArray("</a>").repeated(30000) + "</config>");
    } else {
        // The entity stands for markup, not plain text, so expanding it would add elements. The
        // warning must name entities as the reason.
        writeFile(path.section('/', -1),
                  "<?xml version=\"1.0\"?>\n<!DOCTYPE config [<!ENTITY e \"<a><a>1</a></a>\">]>\n"
                  "<config><x>&e;</x></config>\n");
    }
    // Returns at once (a FIFO would block an open until a writer came) with a warning.
    QVERIFY(Config::readFile(path).isEmpty());
    QCOMPARE(LogCapture::warnings().size(), 1);
    QVERIFY2(LogCapture::warnings().first().contains(warning), qPrintable(LogCapture::warnings().first()));
}

// Builds one row for each pair of hostile document and encoding, with both in the row's name. With
// 3 documents and 4 encodings, for example, there would be 12 rows.
void TestConfig::hostileFilesAreRefused_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("reason");
    for (const HostileXml::Case &c :
         HostileXml::cases(QStringLiteral("config"), QStringLiteral("<product>Virtual</product>"))) {
        for (const QString &encoding : HostileXml::encodings())
            QTest::newRow(qPrintable(c.name + ", " + encoding))
                << HostileXml::encode(c.document, encoding) << c.reason;
    }
}

void TestConfig::hostileFilesAreRefused()
{
    // The reader behind "defaults.xml", the robot model files, -config and dropped settings
    // files: refused with the reason before a DOM is built, whatever the encoding; the merge and
    // the import then change nothing.
    QFETCH(QByteArray, document);
    QFETCH(QString, reason);
    const QString path = writeFile("hostile.xml", document);
    QVERIFY(Config::readFile(path).isEmpty());
    // Counted before the merge and the import below, which read the same file again and may add
    // warnings of their own.
    QCOMPARE(LogCapture::warnings().size(), 1);
    QVERIFY2(LogCapture::warnings().first().contains(reason), qPrintable(LogCapture::warnings().first()));
    Config *config = Config::instance();
    const QStringList keys = config->keys();
    QSignalSpy changed(config, &Config::changed);
    config->mergeFile(path);
    config->importFile(path);
    // The merge must add no defaults and the import must change no value, so both the key list and
    // the signal count are compared with the state before.
    QCOMPARE(config->keys(), keys);
    QCOMPARE(changed.count(), 0);
}

void TestConfig::everyEncodingReadsTheSame_data()
{
    QTest::addColumn<QString>("encoding");
    for (const QString &encoding : HostileXml::encodings())
        QTest::newRow(qPrintable(encoding)) << encoding;
}

// The label mixes U+00FC, which Latin-1 has, with U+2200, which it lacks, so a decoder that falls
// back to a single-byte reading cannot return both. No warning may appear, as an encoding other
// than UTF-8 is no fault in itself.
void TestConfig::everyEncodingReadsTheSame()
{
    QFETCH(QString, encoding);
    const QString body = QString::fromUtf8("<config><home type=\"coordinate\">(1000,2000,3000)</home>"
                                           "<maxHumidity type=\"float\">85</maxHumidity>"
                                           "<label>F\u00fcller \u2200</label></config>");
    const QVariantMap map = Config::readFile(writeFile("encoded.xml", HostileXml::encode(body, encoding)));
    QCOMPARE(map.value("home").value<Coordinate>(), Coordinate(1000, 2000, 3000));
    QCOMPARE(map.value("maxHumidity"), QVariant(85.0));
    QCOMPARE(map.value("label").toString(), QString::fromUtf8("F\u00fcller \u2200"));
    QVERIFY(LogCapture::warnings().isEmpty());
}

void TestConfig::seedCorpusIsRead()
{
    // Every seed of the configuration file's fuzz target: those in other encodings read as the
    // UTF-8 one does, the hostile ones are refused with a warning.
    const QDir corpus(QStringLiteral(VELLACOR_SOURCE_DIR "/fuzz/corpus/config"));
    const QVariantMap reference = Config::readFile(corpus.filePath(QStringLiteral("seed.xml")));
    // Guards the comparison below: if the reference could not be read it would be empty, and seeds
    // that failed in the same way would then match it.
    QCOMPARE(reference.size(), 5);
    const QStringList files = corpus.entryList(QDir::Files);
    // A wrong or nearly empty folder would otherwise let the loop pass with little or nothing
    // checked.
    QVERIFY(files.size() >= 10);
    for (const QString &name : files) {
        // Cleared for each file, so that a warning found below belongs to this file and not to one
        // before it.
        LogCapture::clear();
        const QVariantMap map = Config::readFile(corpus.filePath(name));
        // The file name decides what is expected: names starting with "seed" must equal the
        // reference, and the rest must give nothing and a warning. A new corpus file has to be
        // named accordingly.
        if (name.startsWith(QLatin1String("seed"))) {
            QVERIFY2(map == reference, qPrintable(name));
        } else {
            QVERIFY2(map.isEmpty() && !LogCapture::warnings().isEmpty(), qPrintable(name));
        }
    }
}

// The first QSettings is destroyed at the end of its block, so the values checked afterwards come
// from the file and not from memory.
void TestConfig::storeKeepsTypesAcrossReopen()
{
    {
        std::unique_ptr<QSettings> s(SettingsStore::open());
        s->setValue("view/flag", true);
        s->setValue("view/count", 42);
        s->setValue("view/ratio", 0.1);
        s->setValue("view/home", QVariant::fromValue(Coordinate(1.5, -2.25, 1e-3)));
        // A default Coordinate is unset, and must come back unset instead of as a point at zero.
        s->setValue("view/lowest", QVariant::fromValue(Coordinate()));
        s->setValue("window/geometry", QRect(1, 2, 30, 40));
        // The length is given because the first byte is NUL; without it the array would be built
        // as an empty string.
        s->setValue("window/state", QByteArray("\x00\x01\xff", 3));
        s->setValue("recent", QStringList{"a", "b"});
        s->sync();
        QCOMPARE(s->status(), QSettings::NoError);
    }
    std::unique_ptr<QSettings> s(SettingsStore::open());
    // The stored type is checked apart from the value, since a comparison of values alone could
    // let a number or a text pass for the bool.
    QCOMPARE(s->value("view/flag").userType(), int(QMetaType::Bool));
    QCOMPARE(s->value("view/flag"), QVariant(true));
    QCOMPARE(s->value("view/count").userType(), int(QMetaType::Int));
    QCOMPARE(s->value("view/ratio").toDouble(), 0.1);
    QCOMPARE(s->value("view/home").userType(), Coordinate::typeId());
    QCOMPARE(s->value("view/home").value<Coordinate>(), Coordinate(1.5, -2.25, 1e-3));
    QVERIFY(!s->value("view/lowest").value<Coordinate>().isSet());
    QCOMPARE(s->value("window/geometry").toRect(), QRect(1, 2, 30, 40));
    QCOMPARE(s->value("window/state").toByteArray(), QByteArray("\x00\x01\xff", 3));
    QCOMPARE(s->value("recent").toStringList(), (QStringList{"a", "b"}));
    // The store has to lie inside the test environment, or the run would write to the settings of
    // whoever starts it.
    QVERIFY(SettingsStore::filePath().startsWith(TestEnvironment::instance()->root()));
    QCOMPARE(SettingsStore::filePath(), s->fileName());
}

// The kind tells the test what to put where the store file belongs: a FIFO itself, or a link to a
// FIFO or to a regular file in another folder.
void TestConfig::storeRefusesLinksAndDevices_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("link to a file in a temporary folder") << "link to file";
    QTest::newRow("link to a FIFO") << "link to fifo";
    QTest::newRow("FIFO") << "fifo";
}

void TestConfig::storeRefusesLinksAndDevices()
{
    QFETCH(QString, kind);
    TestEnvironment *env = TestEnvironment::instance();
    const QString store = SettingsStore::filePath();
    // Pending writes go out first, so that they are not still waiting when the file is replaced
    // below.
    env->settings()->sync();
    QFile::remove(store);
    QVERIFY(QDir().mkpath(QFileInfo(store).path()));
    QTemporaryDir elsewhere;
    const QString target =
        kind == "link to file" ? elsewhere.filePath("other.json") : elsewhere.filePath("pipe");
    // A readable store with the entry "x". If the link were followed, "x" would turn up in the
    // settings, and a write would change these bytes.
    const QByteArray before = "{\"x\": {\"type\": \"int\", \"value\": 1}}\n";
    if (kind == "link to file") {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before);
    } else {
        // For "fifo" the pipe takes the store's own place; for "link to fifo" it lies elsewhere
        // and the link made next points to it.
        QVERIFY(mkfifo(QFile::encodeName(kind == "fifo" ? store : target).constData(), 0600) == 0);
    }
    if (kind != "fifo")
        QVERIFY(QFile::link(target, store));

    {
        // Opens without reading (a FIFO would block start-up), and writes nowhere near the link.
        std::unique_ptr<QSettings> s(SettingsStore::open());
        QVERIFY(LogCapture::containsMatch(QRegularExpression("^Settings store refused: ")));
        QVERIFY(!s->contains("x"));
        s->setValue("y", 2);
        s->sync();
        // The refused store still works in memory: a value set after opening can be read back
        // although it reaches no file.
        QCOMPARE(s->value("y"), QVariant(2));
    }
    if (kind == "link to file") {
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }
    if (kind != "fifo")
        QVERIFY(QFileInfo(store).isSymLink());
    struct stat st;
    // stat() follows links, so for the link rows this looks at the target, which must still be of
    // the kind it was made as.
    QVERIFY(::stat(QFile::encodeName(kind == "fifo" ? store : target).constData(), &st) == 0);
    QVERIFY(kind == "link to file" ? S_ISREG(st.st_mode) : S_ISFIFO(st.st_mode));
    // Removes the link or the pipe, not a link's target, so that the reset below can start with an
    // ordinary store.
    QFile::remove(store);
    env->resetConfig();
}

// Three ways for a store to be unusable: JSON cut off in the middle, bytes that are not JSON, and
// valid JSON whose top level is an array where an object is needed.
void TestConfig::unreadableStoreIsKeptAside_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("truncated") << QByteArray("{\"project/autoSave\": {\"type\": \"int\", \"val");
    // The explicit length carries the content past the NUL byte inside it.
    QTest::newRow("garbage") << QByteArray("\x7f\x45\x4c\x46\x02\x01\x01\x00 not a store", 21);
    QTest::newRow("array") << QByteArray("[1, 2, 3]\n");
}

void TestConfig::unreadableStoreIsKeptAside()
{
    QFETCH(QByteArray, content);
    TestEnvironment *env = TestEnvironment::instance();
    const QString store = SettingsStore::filePath();
    const QDir folder = QFileInfo(store).dir();
    env->settings()->sync();
    QVERIFY(QDir().mkpath(folder.path()));
    // Copies kept by earlier rows would spoil the count of exactly one below.
    for (const QString &old : folder.entryList({"*.unreadable-*"}))
        QFile::remove(folder.filePath(old));
    {
        QFile file(store);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    {
        std::unique_ptr<QSettings> s(SettingsStore::open());
        // Opening must leave a usable store behind, so a value is written and saved at once.
        s->setValue("fresh", 1);
        s->sync();
        QCOMPARE(s->status(), QSettings::NoError);
    }
    // The unreadable store is beside the fresh one, byte for byte, and a warning says where.
    const QStringList kept = folder.entryList({QFileInfo(store).fileName() + ".unreadable-*"});
    QCOMPARE(kept.size(), 1);
    QFile backup(folder.filePath(kept.first()));
    QVERIFY(backup.open(QIODevice::ReadOnly));
    // The comparison is with the whole content, NUL bytes included, since the copy is the
    // operator's only way back to the old settings.
    QCOMPARE(backup.readAll(), content);
    QVERIFY(LogCapture::containsMatch(QRegularExpression("unreadable .*kept as .*" + kept.first())));
    std::unique_ptr<QSettings> reopened(SettingsStore::open());
    // Shows that the new store took the old one's place and can be read at the next start.
    QCOMPARE(reopened->value("fresh"), QVariant(1));
    QFile::remove(backup.fileName());
    env->resetConfig();
}

// One bad entry must cost only itself: "list" and "port" read as invalid while "kept" still gives
// its text.
void TestConfig::storeEntriesAreBounded()
{
    TestEnvironment *env = TestEnvironment::instance();
    const QString store = SettingsStore::filePath();
    env->settings()->sync();
    QVERIFY(QDir().mkpath(QFileInfo(store).path()));
    // A QVariantList in QDataStream's form (type 9, not null) claiming 2^31-1 elements; an int
    // beyond the int range; and an ordinary entry that must survive both.
    const QByteArray hugeList("\x00\x00\x00\x09\x00\x7f\xff\xff\xff", 9);
    {
        QFile file(store);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("{\"list\": {\"type\": \"variant\", \"value\": \"" + hugeList.toBase64() +
                   "\"},\n \"port\": {\"type\": \"int\", \"value\": 99999999999},\n"
                   " \"kept\": {\"type\": \"string\", \"value\": \"yes\"}}\n");
    }
    std::unique_ptr<QSettings> s(SettingsStore::open());
    QVERIFY(!s->value("list").isValid());
    QVERIFY(!s->value("port").isValid());
    QCOMPARE(s->value("kept"), QVariant(QStringLiteral("yes")));
    // One warning for each of the two refused entries, and none for the good one.
    QCOMPARE(LogCapture::warnings().filter("Settings store: entry").size(), 2);
    // A list of the program's own making still comes back.
    s->setValue("list", QVariantList{1, QStringLiteral("two"), QVariantMap{{"three", 3.0}}});
    // Needed before the next line: reset() gets the newly opened store first and destroys the old
    // one afterwards, so an unsaved list would not be on disk yet.
    s->sync();
    s.reset(SettingsStore::open());
    QCOMPARE(s->value("list"), QVariant(QVariantList{1, QStringLiteral("two"), QVariantMap{{"three", 3.0}}}));
    s.reset();
    env->resetConfig();
}

// The first call fills in an empty store and the second must respect what it finds, so the 5 set
// in between survives instead of going back to 60.
void TestConfig::firstRunDefaults()
{
    Config *c = Config::instance();
    writeFirstRunDefaults(*c, *c->settings());
    QCOMPARE(c->value("project/autoSave"), QVariant(60));
    QCOMPARE(c->value("pattern/closeAfterPrint"), QVariant(false));
    QCOMPARE(c->value("pattern/allowMultiple"), QVariant(true));
    // The font size depends on the platform, so it is only required to be positive.
    QVERIFY(c->value("fontSize").toInt() > 0);
    // Not a first run any more: nothing is overwritten.
    c->setValue("project/autoSave", 5);
    writeFirstRunDefaults(*c, *c->settings());
    QCOMPARE(c->value("project/autoSave"), QVariant(5));
}

void TestConfig::startupArguments()
{
    Config *c = Config::instance();
    const QString one = writeFile("one.xml", "<config><a>one</a><b>one</b></config>");
    const QString two = writeFile("two.xml", "<config><a>two</a></config>");
    // Two -config files are applied in the order given: "a" is in both and ends as "two", while
    // "b" is only in the first and stays "one". The last -robot has no name after it and must not
    // disturb the "Virtual" given earlier.
    const StartupOptions o = applyStartupArguments(
        {"vellacor", "-config", one, "-robot", "Virtual", "-config", two, "-no-hardware", "-setup", "-robot"},
        *c);
    QCOMPARE(c->value("a").toString(), QStringLiteral("two"));
    QCOMPARE(c->value("b").toString(), QStringLiteral("one"));
    // Read from the store and not through Config, which shows that the chosen robot is saved for
    // later starts.
    QCOMPARE(c->settings()->value("product").toString(), QStringLiteral("Virtual"));
    QCOMPARE(o.hardwareMode, 0);
    QVERIFY(o.setupMode);
    // Without -no-hardware the mode is 3, and a plain file name among the arguments does not alter
    // that.
    QCOMPARE(applyStartupArguments({"vellacor", "x.pattern"}, *c).hardwareMode, 3);
}

void TestConfig::storedValuesAreReadAsTheirKeysType_data()
{
    // The defaults give each key its type: height a float 30000, interval an int 60, flag a
    // bool true, home the Coordinate (1,2,3), name a text; "other" has none but the caller's 5.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QVariant>("expected");
    QTest::addColumn<bool>("refused");
    // Takes the row's name, the key, the stored entry as raw JSON, the value expected back, and
    // whether a warning is due. A refused row expects the key's default, so a fraction for
    // "interval" gives 60.
    auto row = [](const char *name, const char *key, const char *entry, const QVariant &expected,
                  bool refused) { QTest::newRow(name) << key << QByteArray(entry) << expected << refused; };
    row("number", "height", R"j({"type": "double", "value": 25000})j", 25000.0, false);
    row("number as text", "height", R"j({"type": "string", "value": "25000"})j", 25000.0, false);
    // Text under "string" may be parsed into a number, as in the row before, but an entry marked
    // "double" has to hold a JSON number. The same "25000" is therefore taken there and refused
    // here.
    row("number in quotes under double", "height", R"j({"type": "double", "value": "25000"})j", 30000.0,
        true);
    row("bool for a number", "height", R"j({"type": "bool", "value": true})j", 30000.0, true);
    row("false for a number", "height", R"j({"type": "bool", "value": false})j", 30000.0, true);
    row("word for a number", "height", R"j({"type": "string", "value": "high"})j", 30000.0, true);
    // Spaces around a number are ignored here, and in the next row a double without a fraction is
    // taken as an int. With 2.5 nothing is rounded: the entry is refused.
    row("whole number as text", "interval", R"j({"type": "string", "value": " 30 "})j", 30, false);
    row("whole double", "interval", R"j({"type": "double", "value": 30})j", 30, false);
    row("fraction for a whole number", "interval", R"j({"type": "double", "value": 2.5})j", 60, true);
    row("word for a whole number", "interval", R"j({"type": "string", "value": "sixty"})j", 60, true);
    row("text for a bool", "flag", R"j({"type": "string", "value": "false"})j", false, false);
    row("number for a bool", "flag", R"j({"type": "int", "value": 0})j", true, true);
    row("bool with a text value", "flag", R"j({"type": "bool", "value": "false"})j", true, true);
    row("text for a coordinate", "home", R"j({"type": "string", "value": "(4,5,6)"})j",
        QVariant::fromValue(Coordinate(4, 5, 6)), false);
    row("number for a coordinate", "home", R"j({"type": "double", "value": 4})j",
        QVariant::fromValue(Coordinate(1, 2, 3)), true);
    row("coordinate of texts", "home", R"j({"type": "coordinate", "value": ["4", "5", "6"]})j",
        QVariant::fromValue(Coordinate(1, 2, 3)), true);
    // A text key does not refuse a number: the 4 is returned as the double it was stored as, and
    // no warning is given.
    row("number for a text", "name", R"j({"type": "double", "value": 4})j", 4.0, false);
    // No file gives "other" a type, so the fallback 5 passed by the caller does, and the text "x"
    // is refused in its favour.
    row("caller's default", "other", R"j({"type": "string", "value": "x"})j", 5, true);
    // The autosave interval has no file default: the first run's value types it.
    row("autosave as a word", "project/autoSave", R"j({"type": "string", "value": "sixty"})j", 60, true);
    row("autosave as text", "project/autoSave", R"j({"type": "string", "value": "30"})j", 30, false);
}

void TestConfig::storedValuesAreReadAsTheirKeysType()
{
    QFETCH(QString, key);
    QFETCH(QByteArray, entry);
    QFETCH(QVariant, expected);
    QFETCH(bool, refused);
    Config *c = Config::instance();
    // Gives the keys without a file default their type. The autosave rows depend on it, as
    // typed.xml does not mention that key.
    c->setFirstRunValues(firstRunValues());
    c->mergeFile(writeFile("typed.xml",
                           "<config><height type=\"float\">30000</height>"
                           "<interval type=\"int\">60</interval><flag type=\"bool\">true</flag>"
                           "<home type=\"coordinate\">(1,2,3)</home><name>text</name></config>"));
    TestEnvironment::instance()->storeHolds("\"" + key.toUtf8() + "\": " + entry);
    // Read three times so that the count below shows a refusal being reported once and not on each
    // read.
    for (int read = 0; read < 3; ++read) {
        const QVariant value = c->value(key, key == "other" ? QVariant(5) : QVariant());
        QCOMPARE(value.userType(), expected.userType());
        QCOMPARE(value, expected);
    }
    // Refused once, with a warning that names the key, however often it is read.
    const QStringList warnings = LogCapture::warnings();
    QCOMPARE(warnings.size(), refused ? 1 : 0);
    if (refused)
        QVERIFY2(warnings.first().contains("\"" + key + "\""), qPrintable(warnings.first()));
}

// An empty store column stands for a true first run. The chosen column names the key the operator
// has set, which the file must then leave alone.
void TestConfig::configFileOutranksWhatTheOperatorDidNotChoose_data()
{
    // The store as a first run leaves it, or as an earlier version left it (no record of what
    // the first run wrote), and what the operator changed since.
    QTest::addColumn<QByteArray>("store");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("first run") << QByteArray() << QString();
    QTest::newRow("first run, autosave chosen since") << QByteArray() << "project/autoSave";
    // The %1 is filled in by the test with the platform's font size, so that the entry equals what
    // a first run would have written.
    const QByteArray earlier =
        R"j("project/autoSave": {"type": "int", "value": 60}, "pattern/closeAfterPrint": {"type": "bool", "value": false},
 "pattern/allowMultiple": {"type": "bool", "value": true}, "fontSize": {"type": "int", "value": %1})j";
    QTest::newRow("earlier version") << earlier << QString();
    // With 45 instead of the first run's 60, the stored interval can only be the operator's own,
    // even though the store has no record saying so.
    QTest::newRow("earlier version, autosave of its own")
        << QByteArray(earlier).replace(R"j("value": 60)j", R"j("value": 45)j") << "project/autoSave";
}

// Plays two starts in a row. In the first, -config replaces the values that nobody chose; with no
// choice made the interval goes from 60 to 30, and a chosen 45 stays. In the second, the same file
// is applied again to the saved store and must respect the same choices.
void TestConfig::configFileOutranksWhatTheOperatorDidNotChoose()
{
    QFETCH(QByteArray, store);
    QFETCH(QString, chosen);
    Config *c = Config::instance();
    const int platformFont = QGuiApplication::font().pointSize();
    // Done before writeFirstRunDefaults(), which has to find the earlier store already in place.
    if (!store.isEmpty())
        TestEnvironment::instance()->storeHolds(store.replace("%1", QByteArray::number(platformFont)));
    writeFirstRunDefaults(*c, *c->settings());
    if (chosen == "project/autoSave" && store.isEmpty())
        c->setValue("project/autoSave", 45);
    const int ownInterval = chosen.isEmpty() ? 60 : 45;
    QCOMPARE(c->value("project/autoSave").toInt(), ownInterval);

    // What "-config" gives replaces the values the first run stored, not the operator's.
    const QString file = writeFile("site.json", R"j({"project/autoSave": 30, "pattern/closeAfterPrint": true,
        "pattern/allowMultiple": false, "fontSize": 17})j");
    // Watches from before the file is applied, so the single signal counted further down shows
    // that applying it sent none.
    QSignalSpy spy(c, &Config::changed);
    applyStartupArguments({"vellacor", "-config", file}, *c);
    QCOMPARE(c->value("project/autoSave").toInt(), chosen.isEmpty() ? 30 : 45);
    QCOMPARE(c->value("pattern/closeAfterPrint"), QVariant(true));
    QCOMPARE(c->value("pattern/allowMultiple"), QVariant(false));
    QCOMPARE(c->value("fontSize").toInt(), 17);

    // Chosen in the preferences now, even as the first run's value: the operator's from then
    // on, at the next start too.
    c->setValue("fontSize", platformFont);
    // The one signal is for the change from the file's 17 to the platform's size.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(c->value("fontSize").toInt(), platformFont);
    c->sync();
    std::unique_ptr<QSettings> reopened(SettingsStore::open());
    // A second Config on the reopened store acts as the next start, with first-run defaults and
    // the override file applied in the same order as before.
    Config next(reopened.get(), TestEnvironment::instance()->configDirectory());
    writeFirstRunDefaults(next, *reopened);
    next.mergeOverrideFile(file);
    // The font size equals the first run's value but was set by hand, so the file's 17 no longer
    // applies. "pattern/allowMultiple" below was not set by hand, and the file's false wins again.
    QCOMPARE(next.value("fontSize").toInt(), platformFont);
    QCOMPARE(next.value("pattern/allowMultiple"), QVariant(false));
    QCOMPARE(next.value("project/autoSave").toInt(), chosen.isEmpty() ? 30 : 45);
}

// Orders four sources for a robot's key. For "safePickupHeight" the model file's 30000 gives way
// to the 35000 from -config, and that to the operator's 20000. For "plateSpacing" the model file's
// 2 beats the root default of 1.
void TestConfig::configFileOutranksTheRobotsFile()
{
    Config *root = Config::instance();
    root->mergeFile(
        writeFile("defaults-a.xml", "<config><plateSpacing type=\"float\">1</plateSpacing></config>"));
    const QString site =
        writeFile("site.xml", "<config><safePickupHeight type=\"float\">35000</safePickupHeight>"
                              "</config>");
    applyStartupArguments({"vellacor", "-config", site}, *root);
    Config robot(root);
    // The scope is set before anything is read or written through this child, so that its values
    // are kept under the model's own prefix.
    robot.setStoreScope("robot/Virtual/");
    robot.mergeFile(writeFile("Model.xml", "<config><safePickupHeight type=\"float\">30000</safePickupHeight>"
                                           "<plateSpacing type=\"float\">2</plateSpacing></config>"));
    QCOMPARE(robot.value("safePickupHeight"), QVariant(35000.0));
    // The value from -config also counts as the default, so going back to defaults leads to 35000
    // and not to the model file's 30000.
    QCOMPARE(robot.defaultValue("safePickupHeight"), QVariant(35000.0));
    // defaults.xml stays below the model's file.
    QCOMPARE(robot.value("plateSpacing"), QVariant(2.0));
    // The operator's own value for the model outranks both files.
    robot.setValue("safePickupHeight", 20000.0);
    QCOMPARE(robot.value("safePickupHeight"), QVariant(20000.0));
}

VELLACOR_TEST_MAIN(TestConfig)
#include "tst_config.moc"
