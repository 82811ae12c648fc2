#include "hardwarestartup.h"

#include "config.h"
#include "hardware.h"
#include "hardwaredialog.h"
#include "robot.h"
#include "setupdialog.h"

#include <QApplication>
#include <QDebug>
#include <QMessageBox>
#include <QSettings>

#include <memory>

HardwareStartup::HardwareStartup(QWidget *window, int hardwareMode, bool setupMode)
    : m_window(window)
    , m_mode(hardwareMode)
    , m_setupMode(setupMode)
    , m_modifiers([] { return QGuiApplication::queryKeyboardModifiers(); })
    , m_setupDialog([](Robot *robot, QWidget *window) { ::SetupDialog::run(window, robot); })
{
}

QString HardwareStartup::notFoundText()
{
    return QApplication::translate("HardwareStartup", "Hardware not found.");
}

int HardwareStartup::run()
{
    Hardware *hardware = Hardware::instance();
    Config *config = Config::instance();
    if (!hardware || !config)
        return 0;
    if (m_mode == 0) {
        qInfo().noquote() << "Running with hardware disabled...";
        return 0;
    }
    qInfo().noquote() << "Initializing hardware...";

    // After a failure the next pass asks for a model even when one is still configured (a
    // "product" from defaults.xml would otherwise fail again and again).
    bool askAgain = false;
    for (;;) {
        QString model = config->value(QStringLiteral("product")).toString();
        if (askAgain || m_modifiers() == Qt::ShiftModifier)
            model.clear();
        askAgain = false;

        if (model.isEmpty() && !askForModel())
            m_mode = 0;

        if (m_setupMode && !model.isEmpty())
            offerSetup(model);

        if (hardware->initialize(m_mode))
            break;

        hardware->shutdown();
        QMessageBox::critical(m_window, QApplication::applicationName(), notFoundText(), QMessageBox::Ok);
        // Removing the stored choice (rather than storing an empty one) lets a "product" given
        // in defaults.xml come back at the next start: a passing USB failure must not force a
        // new choice for good.
        if (QSettings *settings = config->settings())
            settings->remove(QStringLiteral("product"));
        askAgain = true;
    }
    return m_mode;
}

bool HardwareStartup::askForModel()
{
    HardwareDialog dialog(m_window);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // "(no robot)" is a choice to run without a robot, as Cancel is.
    return !Config::instance()->value(QStringLiteral("product")).toString().isEmpty();
}

void HardwareStartup::offerSetup(const QString &model)
{
    qInfo() << "Setup Robot:" << model << "...";
    std::unique_ptr<Robot> robot(Robot::create(model));
    if (!robot)
        return;
    const bool forced = m_modifiers() == (Qt::ControlModifier | Qt::ShiftModifier);
    if ((robot->hasUnknownStageType() || forced) && m_setupDialog)
        m_setupDialog(robot.get(), m_window);
}
