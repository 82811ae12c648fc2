#pragma once
// "Robot Motor Setup": the operator tells the motor controllers which stage type (HIWIN or IKO)
// drives each axis; Apply assigns the choices to X, Y and Z in turn through the robot. The
// robot is not owned (start-up creates one for this purpose and deletes it afterwards).

#include <QDialog>
#include <QPointer>

class QComboBox;
class Robot;

class SetupDialog : public QDialog
{
    Q_OBJECT
public:
    SetupDialog(QWidget *parent, Robot *robot);
    ~SetupDialog() override;

    // Builds the dialog over parent and runs it modally; returns the dialog's result.
    static int run(QWidget *parent, Robot *robot);

    // The combo box of axis 0..2.
    QComboBox *stageBox(int axis) const;

public slots:
    // Assigns the chosen stage types; stays open with the controller's error text when one
    // fails, closes as accepted after "Setup Complete".
    void accept() override;

private:
    QPointer<Robot> m_robot;
    QComboBox *m_boxes[3] = {nullptr, nullptr, nullptr};
};
