// The application style (scroll bars never transient) and the compiled-in icons: every name
// the program asks for is in resources.qrc and is a drawable SVG of our own.

#include "testenvironment.h"
#include "vellacorstyle.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QProxyStyle>
#include <QSvgRenderer>

namespace {
// A base style that asks for transient scroll bars, as macOS-like styles do.
class TransientStyle : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *data) const override
    {
        // The base answers 1, the opposite of what the test expects from VellacorStyle, so a style
        // that merely passed the question on would be caught.
        if (hint == SH_ScrollBar_Transient)
            return 1;
        // A second hint with an unusual value shows that hints the application style does not
        // override still reach the base style.
        if (hint == SH_ToolTip_WakeUpDelay)
            return 1234;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};
} // namespace

// One plain test for the style and one data-driven test for the icons. Qt Test runs icons_data()
// first and then icons() once per row, so each icon name passes or fails by itself.
class TestAppearance : public QObject
{
    Q_OBJECT
private slots:
    void scrollBarsAreNeverTransient();
    void icons_data();
    void icons();
};

void TestAppearance::scrollBarsAreNeverTransient()
{
    // Checked at compile time: a Qt that numbers this hint differently stops the build here.
    static_assert(QStyle::SH_ScrollBar_Transient == 97, "the hint the style overrides");
    VellacorStyle style(new TransientStyle);
    QCOMPARE(style.styleHint(QStyle::SH_ScrollBar_Transient), 0);
    QCOMPARE(style.styleHint(QStyle::SH_ToolTip_WakeUpDelay), 1234);
}

void TestAppearance::icons_data()
{
    // Reads the resource list from the source tree, not from resources linked into the test, so
    // the list and the SVG files are checked as they stand on disk.
    QFile qrc(QStringLiteral(VELLACOR_SOURCE_DIR "/resources/resources.qrc"));
    QVERIFY(qrc.open(QIODevice::ReadOnly));
    QDomDocument doc;
    QVERIFY(doc.setContent(&qrc));
    QMap<QString, QString> files;
    const QDomNodeList entries = doc.elementsByTagName(QStringLiteral("file"));
    for (int i = 0; i < entries.size(); ++i) {
        const QDomElement e = entries.at(i).toElement();
        // Keyed by the alias, or by the path itself where an entry has none. If two entries share
        // a key, the later one replaces the earlier.
        files.insert(e.attribute(QStringLiteral("alias"), e.text()), e.text());
    }

    QTest::addColumn<QString>("file");
    const QStringList names = {"Vellacor.ico",
                               "Lumitra.ico",
                               "Home",
                               "goTo",
                               "Abort",
                               "Empty",
                               "Light",
                               "Rinse",
                               "Find Surface",
                               "Solutions",
                               "Dispenser Control",
                               "Safe Height",
                               "Snapshot",
                               "Camera",
                               "Reload",
                               "Camera Controls",
                               "Go to Surface",
                               "Calibrate Surface",
                               "Recording",
                               "upLarge",
                               "upSmall",
                               "downLarge",
                               "downSmall",
                               "leftLarge",
                               "leftSmall",
                               "rightLarge",
                               "rightSmall",
                               "Calibrate Dispenser",
                               "Record Video",
                               "Calibrate Interstitial",
                               "Well 1A"};
    // A name missing from the map gives an empty string, yet still gets its row, so icons()
    // reports the gap under that name.
    for (const QString &name : names)
        QTest::newRow(qPrintable(name)) << files.value(name);
}

void TestAppearance::icons()
{
    QFETCH(QString, file);
    // Must come before the path is built: with an empty name the path would be the resources
    // directory itself, which exists and would pass the next check.
    QVERIFY2(!file.isEmpty(), "no resource under this name");
    const QString path = QStringLiteral(VELLACOR_SOURCE_DIR "/resources/") + file;
    QVERIFY2(QFileInfo::exists(path), qPrintable(path));
    QSvgRenderer renderer(path);
    QVERIFY(renderer.isValid());
    // The nominal size comes from the SVG document, so an icon drawn for another canvas fails even
    // though it would render.
    QCOMPARE(renderer.defaultSize(), QSize(64, 64));
}

VELLACOR_TEST_MAIN(TestAppearance)
#include "tst_appearance.moc"
