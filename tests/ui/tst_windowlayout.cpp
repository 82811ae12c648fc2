// The main window's default layout at the two screen sizes an operator meets (1366x768 and
// 1920x1080), on the simulated robot: every dock at least as large as its contents need, no
// field, spin box or label narrower than its text, every tab of every tab group wholly in view
// (none behind the scroll arrows), the toolbar without an overflow button, and the central view
// with most of the room, also with a calibration dock open.

#include "config.h"
#include "emulatedbus.h"
#include "hardware.h"
#include "mainwindow.h"
#include "mainwindowfixture.h"
#include "testenvironment.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>

namespace {
// Visible on screen, not just not hidden: a dock tabbed behind another is not.
bool shown(const QWidget *widget)
{
    return widget->isVisible() && !widget->visibleRegion().isEmpty();
}

QString where(const QWidget *widget)
{
    QStringList chain;
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *dock = qobject_cast<const QDockWidget *>(w)) {
            chain.prepend(dock->objectName());
            break;
        }
        if (!w->objectName().isEmpty())
            chain.prepend(w->objectName());
    }
    return chain.join(QLatin1Char('/')) + QLatin1Char(' ') + widget->metaObject()->className();
}
} // namespace

class TestWindowLayout : public QObject, public MainWindowFixture
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void everythingFits_data();
    void everythingFits();

private:
    // scrolling: a dock whose view may scroll sideways.
    QStringList clipped(const QString &scrolling = QString()) const;
    // The tabs of the docks' tab groups (and of the views' own tab widgets) that are not
    // wholly in view: cut off by the bar's end or hidden under its scroll arrows.
    QStringList hiddenTabs() const;
    QFont m_font;
};

void TestWindowLayout::initTestCase()
{
    LogCapture::install();
    EmulatedBus::install();
}

void TestWindowLayout::init()
{
    TestEnvironment::instance()->resetConfig();
    EmulatedBus::instance()->clear();
    m_font = QApplication::font();
}

void TestWindowLayout::cleanup()
{
    closeWindow();
    QApplication::setFont(m_font);
}

QStringList TestWindowLayout::hiddenTabs() const
{
    QStringList found;
    for (QTabBar *bar : m_window->findChildren<QTabBar *>()) {
        // The central area's tabs are the open patterns, as many as the operator opens.
        if (bar == m_window->tabBar() || !shown(bar))
            continue;
        QRegion arrows;
        for (QWidget *arrow : bar->findChildren<QWidget *>())
            if (arrow->isVisible())
                arrows += arrow->geometry();
        QStringList group;
        for (int i = 0; i < bar->count(); ++i)
            group << bar->tabText(i);
        for (int i = 0; i < bar->count(); ++i) {
            if (!bar->isTabVisible(i))
                continue;
            const QRect tab = bar->tabRect(i);
            const QRegion hidden = QRegion(tab).subtracted(bar->visibleRegion()) + arrows.intersected(tab);
            if (!bar->rect().contains(tab) || !hidden.isEmpty())
                found << QStringLiteral("tab \"%1\" of (%2): %3 px of %4 in view")
                             .arg(bar->tabText(i), group.join(QStringLiteral(", ")))
                             .arg(QRegion(tab.intersected(bar->rect()))
                                      .subtracted(hidden)
                                      .boundingRect()
                                      .width())
                             .arg(tab.width());
        }
    }
    return found;
}

QStringList TestWindowLayout::clipped(const QString &scrolling) const
{
    QStringList found;
    for (QDockWidget *dock : m_window->findChildren<QDockWidget *>()) {
        QWidget *view = dock->widget();
        if (!view || !shown(view))
            continue;
        // A scrolling view must show its content without scrolling sideways.
        QSize needed = view->minimumSizeHint();
        if (auto *area = qobject_cast<QScrollArea *>(view);
            area && area->widget() && dock->objectName() != scrolling) {
            needed.setWidth(area->widget()->minimumSizeHint().width());
            if (area->horizontalScrollBar()->isVisible())
                found << QStringLiteral("dock %1 scrolls sideways").arg(dock->objectName());
        }
        if (view->width() < needed.width() || view->height() < needed.height())
            found << QStringLiteral("dock %1: %2x%3 < %4x%5")
                         .arg(dock->objectName())
                         .arg(view->width())
                         .arg(view->height())
                         .arg(needed.width())
                         .arg(needed.height());
    }
    for (QWidget *field : m_window->findChildren<QWidget *>()) {
        if (!shown(field))
            continue;
        int needed = 0;
        if (qobject_cast<QLineEdit *>(field) && !qobject_cast<QAbstractSpinBox *>(field->parentWidget()) &&
            !qobject_cast<QComboBox *>(field->parentWidget()))
            needed = field->minimumSizeHint().width();
        else if (qobject_cast<QAbstractSpinBox *>(field) || qobject_cast<QComboBox *>(field))
            needed = field->minimumSizeHint().width();
        else if (auto *label = qobject_cast<QLabel *>(field); label && !label->wordWrap() &&
                                                              !label->text().isEmpty() &&
                                                              label->pixmap(Qt::ReturnByValue).isNull())
            needed = label->fontMetrics().horizontalAdvance(label->text()) + 2 * label->margin();
        if (field->width() < needed)
            found << QStringLiteral("%1 \"%2\": %3 < %4")
                         .arg(where(field), qobject_cast<QLabel *>(field)
                                                ? qobject_cast<QLabel *>(field)->text()
                                                : field->property("text").toString())
                         .arg(field->width())
                         .arg(needed);
    }
    return found;
}

void TestWindowLayout::everythingFits_data()
{
    QTest::addColumn<QSize>("window");
    QTest::addColumn<int>("fontSize");
    QTest::addColumn<bool>("everyPanelWhole");
    // Maximised by a window manager (its title bar and a panel take some room), and the first
    // start without one, which takes the screen's whole available area. The font is the one the
    // first start takes on X11 (the toolkit's 9 points where no desktop sets one); the larger
    // offscreen default of 12 points as well, where the large screen must hold it.
    QTest::newRow("1366x768 maximised") << QSize(1366, 768 - 60) << 9 << true;
    QTest::newRow("1366x768 first start") << QSize(1366, 768) << 9 << true;
    QTest::newRow("1920x1080 maximised") << QSize(1920, 1080 - 60) << 9 << true;
    QTest::newRow("1920x1080 first start") << QSize(1920, 1080) << 9 << true;
    // On the small screen a 12-point font leaves the bottom row's titles and its wider panels to
    // scroll; what is in front at the start must still fit.
    QTest::newRow("1366x768, 12 points") << QSize(1366, 768 - 60) << 12 << false;
    QTest::newRow("1920x1080, 12 points") << QSize(1920, 1080 - 60) << 12 << true;
}

void TestWindowLayout::everythingFits()
{
    QFETCH(QSize, window);
    QFETCH(int, fontSize);
    QFETCH(bool, everyPanelWhole);
    QFont font = QApplication::font();
    font.setPointSize(fontSize);
    QApplication::setFont(font);
    openWindow();
    Config::instance()->setValue(QStringLiteral("product"), QStringLiteral("Virtual"));
    QVERIFY(m_hardware->initialize(3));
    m_window->resize(window);
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QTest::qWait(50);
    QCOMPARE(m_window->size(), window);
    QTest::qWait(50);

    QTRY_VERIFY2_WITH_TIMEOUT(clipped().isEmpty(), qPrintable(clipped().join(QLatin1Char('\n'))), 5000);
    if (everyPanelWhole)
        QVERIFY2(hiddenTabs().isEmpty(), qPrintable(hiddenTabs().join(QLatin1Char('\n'))));
    // Each dock brought to the front of its group fits there as well, with its own tabs.
    for (QDockWidget *dock : m_window->findChildren<QDockWidget *>()) {
        if (dock->isHidden() || !everyPanelWhole)
            continue;
        dock->raise();
        QTRY_VERIFY2_WITH_TIMEOUT(clipped().isEmpty(), qPrintable(clipped().join(QLatin1Char('\n'))), 5000);
        QVERIFY2(hiddenTabs().isEmpty(), qPrintable(hiddenTabs().join(QLatin1Char('\n'))));
    }
    m_window->findDock(QStringLiteral("log"))->raise();
    m_window->findDock(QStringLiteral("solutionSettings"))->raise();

    auto *extension = m_window->toolBar()->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"));
    QVERIFY(!extension || !extension->isVisible());

    // The central view (the deck) keeps room to work in.
    QWidget *central = m_window->centralWidget();
    QVERIFY2(central->width() >= 400 && central->height() >= 300,
             qPrintable(QStringLiteral("central %1x%2").arg(central->width()).arg(central->height())));
    QDockWidget *log = m_window->findChild<QDockWidget *>(QStringLiteral("log"));
    QVERIFY2(log->width() >= 400, qPrintable(QString::number(log->width())));

    // A calibration dock opened from the toolbar leaves the central view its room; it is
    // wider than the column, which widens for it as far as the central view can spare (on the
    // small screen the view scrolls sideways).
    m_window->findChild<QAction *>(QStringLiteral("Calibrate Surface"))->trigger();
    QTRY_VERIFY(shown(m_window->findChild<QDockWidget *>(QStringLiteral("surfaceCalibration"))->widget()));
    QTest::qWait(50);
    QVERIFY2(central->width() >= 350,
             qPrintable(QStringLiteral("central %1 wide with the calibration open").arg(central->width())));
    // The column widens once the dock has laid itself out: give a slow (sanitized) run time.
    const QString allowedToScroll = window.width() < 1920 ? QStringLiteral("surfaceCalibration") : QString();
    QTRY_VERIFY2_WITH_TIMEOUT(clipped(allowedToScroll).isEmpty(),
                              qPrintable(clipped(allowedToScroll).join(QLatin1Char('\n'))), 5000);
    // Its tab joins the column's group. On the small screen the wider column leaves the bottom
    // row too narrow for its titles, which scroll until the calibration is closed.
    if (everyPanelWhole && window.width() >= 1920)
        QVERIFY2(hiddenTabs().isEmpty(), qPrintable(hiddenTabs().join(QLatin1Char('\n'))));
}

VELLACOR_TEST_MAIN(TestWindowLayout)
#include "tst_windowlayout.moc"
