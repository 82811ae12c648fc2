// The main window's default layout at the two screen sizes an operator meets (1366x768 and
// 1920x1080), on the simulated robot: every dock at least as large as its contents need, no
// field, spin box or label narrower than its text, the toolbar without an overflow button, and
// the central view with most of the room, also with a calibration dock open.

#include "config.h"
#include "emulatedbus.h"
#include "hardware.h"
#include "mainwindow.h"
#include "mainwindowfixture.h"
#include "testenvironment.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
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
    openWindow();
    Config::instance()->setValue(QStringLiteral("product"), QStringLiteral("Virtual"));
    QVERIFY(m_hardware->initialize(3));
}

void TestWindowLayout::cleanup()
{
    closeWindow();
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
        else if (auto *label = qobject_cast<QLabel *>(field);
                 label && !label->wordWrap() && !label->text().isEmpty() && label->pixmap() == nullptr)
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
    QTest::addColumn<QSize>("screen");
    QTest::newRow("1366x768") << QSize(1366, 768);
    QTest::newRow("1920x1080") << QSize(1920, 1080);
}

void TestWindowLayout::everythingFits()
{
    QFETCH(QSize, screen);
    // The window maximised on that screen (the title bar and a panel take some room), as a
    // window manager does it once the window is shown.
    const QSize window(screen.width(), screen.height() - 60);
    m_window->resize(window);
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QTest::qWait(50);
    QCOMPARE(m_window->size(), window);
    QTest::qWait(50);

    QTRY_VERIFY2_WITH_TIMEOUT(clipped().isEmpty(), qPrintable(clipped().join(QLatin1Char('\n'))), 5000);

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
    const QString allowedToScroll = screen.width() < 1920 ? QStringLiteral("surfaceCalibration") : QString();
    QTRY_VERIFY2_WITH_TIMEOUT(clipped(allowedToScroll).isEmpty(),
                              qPrintable(clipped(allowedToScroll).join(QLatin1Char('\n'))), 5000);
}

VELLACOR_TEST_MAIN(TestWindowLayout)
#include "tst_windowlayout.moc"
