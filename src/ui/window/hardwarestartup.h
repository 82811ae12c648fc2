#pragma once
// Bringing the hardware up at start, after the main window is shown: ask for a robot model
// when none is configured (or Shift is held), offer the motor set-up in set-up mode, and
// repeat until the hardware comes up or the operator chooses to run without a robot.

#include <QString>
#include <Qt>

#include <functional>

class QWidget;
class Robot;

class HardwareStartup
{
public:
    // The keyboard state at the moment of asking (tests script it).
    using ModifierQuery = std::function<Qt::KeyboardModifiers()>;
    // Runs the robot motor set-up dialog modally over the window for a probe robot (the
    // "Robot Motor Setup" dialog unless a test scripts another).
    using SetupDialog = std::function<void(Robot *robot, QWidget *window)>;

    HardwareStartup(QWidget *window, int hardwareMode, bool setupMode);

    void setModifierQuery(ModifierQuery query) { m_modifiers = std::move(query); }
    void setSetupDialog(SetupDialog dialog) { m_setupDialog = std::move(dialog); }

    // Returns the hardware mode the hardware ended in: 0 when it runs without hardware.
    int run();

    static QString notFoundText();

private:
    bool askForModel();
    void offerSetup(const QString &model);

    QWidget *m_window;
    int m_mode;
    bool m_setupMode;
    ModifierQuery m_modifiers;
    SetupDialog m_setupDialog;
};
