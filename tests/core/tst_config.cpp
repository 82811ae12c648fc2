#include "config.h"
#include "coordinate.h"
#include "settingsstore.h"
#include "startup.h"
#include "testenvironment.h"

#include <QFile>
#include <QSignalSpy>

namespace {
QString writeFile(const QString &name, const QByteArray &content)
{
    const QString path = TestEnvironment::instance()->filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(content);
    return path;
}
} // namespace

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
    void storeKeepsTypesAcrossReopen();
    void firstRunDefaults();
    void startupArguments();
};

void TestConfig::lookupOrderAndWriteThrough()
{
    Config *c = Config::instance();
    c->mergeFile(writeFile("a.xml", "<config><speed type=\"int\">5</speed><name>n</name></config>"));
    QSignalSpy spy(c, &Config::changed);

    QCOMPARE(c->value("speed"), QVariant(5));
    QCOMPARE(c->value("missing", 9), QVariant(9));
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
    QCOMPARE(c->keys(), keys);
}

void TestConfig::childConfig()
{
    Config *root = Config::instance();
    root->mergeFile(writeFile("root.xml", "<config><a>root</a><b>root</b></config>"));
    Config child(root);
    child.mergeFile(writeFile("robot.xml", "<config><a>robot</a></config>"));
    QCOMPARE(child.value("a").toString(), QStringLiteral("robot"));
    QCOMPARE(child.value("b").toString(), QStringLiteral("root"));
    QCOMPARE(root->value("a").toString(), QStringLiteral("root"));
    QVERIFY(child.keys() == QStringList{"a"});

    child.setValue("c", 3);
    QCOMPARE(root->value("c"), QVariant(3));
    QCOMPARE(Config::instance(), root);
}

void TestConfig::xmlValues_data()
{
    QTest::addColumn<QByteArray>("element");
    QTest::addColumn<QVariant>("value");
    QTest::newRow("coordinate") << QByteArray("<home type=\"coordinate\">(1000,2000,3000)</home>")
                                << QVariant::fromValue(Coordinate(1000, 2000, 3000));
    QTest::newRow("coordinate padded") << QByteArray("<home type=\"coordinate\"> (1,2) </home>")
                                       << QVariant::fromValue(Coordinate());
    QTest::newRow("float") << QByteArray("<home type=\"float\">85</home>") << QVariant(85.0);
    QTest::newRow("float bad") << QByteArray("<home type=\"float\">x</home>") << QVariant(0.0);
    QTest::newRow("int") << QByteArray("<home type=\"int\">-4</home>") << QVariant(-4);
    QTest::newRow("bool") << QByteArray("<home type=\"bool\">true</home>") << QVariant(true);
    QTest::newRow("bool upper") << QByteArray("<home type=\"bool\">TRUE</home>") << QVariant(false);
    QTest::newRow("text untrimmed") << QByteArray("<home> a b </home>") << QVariant(QStringLiteral(" a b "));
    QTest::newRow("unknown type") << QByteArray("<home type=\"colour\">red</home>") << QVariant(QStringLiteral("red"));
}

void TestConfig::xmlValues()
{
    QFETCH(QByteArray, element);
    QFETCH(QVariant, value);
    const QVariantMap map = Config::readFile(writeFile("v.xml", "<config>" + element + "</config>"));
    QCOMPARE(map.value("home").userType(), value.userType());
    QCOMPARE(map.value("home"), value);
}

void TestConfig::readFileFailures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("warning");
    QTest::newRow("malformed") << "m.xml" << QByteArray("<config><a>1</config>") << "(1, ";
    QTest::newRow("wrong root") << "r.xml" << QByteArray("<settings><a>1</a></settings>") << "";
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
        QVERIFY2(LogCapture::warnings().first().contains(warning), qPrintable(LogCapture::warnings().first()));
    }
    QVERIFY(Config::readFile(TestEnvironment::instance()->filePath("nothing.xml")).isEmpty());
}

void TestConfig::jsonFile()
{
    const QVariantMap map = Config::readFile(writeFile("c.json", R"j({"a": 2, "b": true, "home": "(1,2,3)"})j"));
    QCOMPARE(map.value("a").toDouble(), 2.0);
    QCOMPARE(map.value("b"), QVariant(true));
    QCOMPARE(Coordinate::fromVariant(map.value("home")), Coordinate(1, 2, 3));
    QCOMPARE(map.value("home").value<Coordinate>(), Coordinate(1, 2, 3));
}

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

void TestConfig::resolvePath()
{
    const QString dir = TestEnvironment::instance()->configDirectory();
    QCOMPARE(Config::resolvePath(QString()), dir);
    QCOMPARE(Config::resolvePath("defaults.xml"), dir + "/defaults.xml");
    QCOMPARE(Config::resolvePath("/tmp/x.xml"), QStringLiteral("/tmp/x.xml"));
}

void TestConfig::storeKeepsTypesAcrossReopen()
{
    {
        std::unique_ptr<QSettings> s(SettingsStore::open());
        s->setValue("view/flag", true);
        s->setValue("view/count", 42);
        s->setValue("view/ratio", 0.1);
        s->setValue("view/home", QVariant::fromValue(Coordinate(1.5, -2.25, 1e-3)));
        s->setValue("view/lowest", QVariant::fromValue(Coordinate()));
        s->setValue("window/geometry", QRect(1, 2, 30, 40));
        s->setValue("window/state", QByteArray("\x00\x01\xff", 3));
        s->setValue("recent", QStringList{"a", "b"});
        s->sync();
        QCOMPARE(s->status(), QSettings::NoError);
    }
    std::unique_ptr<QSettings> s(SettingsStore::open());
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
    QVERIFY(SettingsStore::filePath().startsWith(TestEnvironment::instance()->root()));
}

void TestConfig::firstRunDefaults()
{
    Config *c = Config::instance();
    writeFirstRunDefaults(*c, *c->settings());
    QCOMPARE(c->value("project/autoSave"), QVariant(60));
    QCOMPARE(c->value("pattern/closeAfterPrint"), QVariant(false));
    QCOMPARE(c->value("pattern/allowMultiple"), QVariant(true));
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
    const StartupOptions o = applyStartupArguments(
        {"vellacor", "-config", one, "-robot", "Virtual", "-config", two, "-no-hardware", "-setup", "-robot"}, *c);
    QCOMPARE(c->value("a").toString(), QStringLiteral("two"));
    QCOMPARE(c->value("b").toString(), QStringLiteral("one"));
    QCOMPARE(c->settings()->value("product").toString(), QStringLiteral("Virtual"));
    QCOMPARE(o.hardwareMode, 0);
    QVERIFY(o.setupMode);
    QCOMPARE(applyStartupArguments({"vellacor", "x.pattern"}, *c).hardwareMode, 3);
}

VELLACOR_TEST_MAIN(TestConfig)
#include "tst_config.moc"
