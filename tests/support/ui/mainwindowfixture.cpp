/*
 * Builds the main window and the objects around it for a test, and takes them down again,
 * reporting dialog mismatches only once everything is gone.
 */
#include "mainwindowfixture.h"

#include "hardware.h"
#include "logger.h"
#include "mainwindow.h"
#include "modalwatchdog.h"
#include "project.h"
#include "surfacecalibration.h"
#include "testenvironment.h"

#include <QAction>
#include <QTest>

MainWindowFixture::MainWindowFixture() = default;

// Defined here, where the member types are complete, as unique_ptr needs to delete them.
MainWindowFixture::~MainWindowFixture() = default;

void MainWindowFixture::openWindow()
{
    m_logger = std::make_unique<Logger>();
    m_hardware = std::make_unique<Hardware>();
    m_surface = std::make_unique<SurfaceCalibration>();
    m_project = std::make_unique<Project>();
    m_window = std::make_unique<MainWindow>();
    m_watchdog = std::make_unique<ModalWatchdog>();
    m_window->show();
    LogCapture::clear();
}

void MainWindowFixture::closeWindow()
{
    // Copied before the watchdog goes; the checks come last because a failing QVERIFY2 returns at
    // once and would skip the teardown.
    const QStringList unexpected = m_watchdog->unexpected();
    const QStringList pending = m_watchdog->pending();
    m_watchdog.reset();
    m_window.reset();
    m_project.reset();
    m_surface.reset();
    m_hardware.reset();
    m_logger.reset();
    QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join(", ")));
    QVERIFY2(pending.isEmpty(), qPrintable(pending.join(", ")));
}

QAction *MainWindowFixture::action(const QString &name) const
{
    // Null when no action has that object name.
    return m_window->findChild<QAction *>(name);
}
