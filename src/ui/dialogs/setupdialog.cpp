/*
 * Lets the user choose a stage type per axis and hands the choices to the robot. The constructor
 * fills m_boxes with one combo box per axis, each item carrying its type number as data, and
 * accept() reads that data back in axis order. Failures arrive as a thrown QString and keep the
 * dialog open.
 */
#include "setupdialog.h"

#include "robot.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const char *const Title = "Robot Motor Setup";
constexpr int Hiwin = 1;
constexpr int Iko = 2;
} // namespace

SetupDialog::SetupDialog(QWidget *parent, Robot *robot)
    : QDialog(parent)
    , m_robot(robot)
{
    setWindowTitle(QLatin1String(Title));

    auto *group = new QGroupBox(tr("Stages"), this);
    auto *form = new QFormLayout(group);
    for (int axis = 0; axis < 3; ++axis) {
        auto *box = new QComboBox(group);
        box->setObjectName(Robot::axisName(axis));
        box->addItem(Robot::stageTypeName(Hiwin), Hiwin);
        box->addItem(Robot::stageTypeName(Iko), Iko);
        // Preselects the second item, Iko. The index is not the stage type: index 1 carries the
        // data 2.
        box->setCurrentIndex(1);
        form->addRow(Robot::axisName(axis), box);
        m_boxes[axis] = box;
    }

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Apply | QDialogButtonBox::Close, this);
    // Apply does not trigger the button box's accepted() signal, so its click is connected
    // directly.
    connect(buttons->button(QDialogButtonBox::Apply), &QPushButton::clicked, this, &SetupDialog::accept);
    connect(buttons->button(QDialogButtonBox::Close), &QPushButton::clicked, this, &SetupDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(buttons);
}

SetupDialog::~SetupDialog() = default;

int SetupDialog::run(QWidget *parent, Robot *robot)
{
    SetupDialog dialog(parent, robot);
    return dialog.exec();
}

QComboBox *SetupDialog::stageBox(int axis) const
{
    return axis >= 0 && axis < 3 ? m_boxes[axis] : nullptr;
}

void SetupDialog::accept()
{
    // The QPointer turns null when the robot is deleted; Apply then does nothing and the dialog
    // stays open.
    if (!m_robot)
        return;
    // X, Y, Z in turn: each assignment talks to the one controller connected for it. A failure
    // stops here; the axes before it keep their new type.
    for (int axis = 0; axis < 3; ++axis) {
        // Caught here because an exception must not escape from a slot into Qt's event loop.
        try {
            m_robot->assignStageType(axis, m_boxes[axis]->currentData().toInt());
        } catch (const QString &error) {
            QMessageBox::critical(this, QLatin1String(Title), error, QMessageBox::Ok);
            return;
        }
    }
    QMessageBox::information(this, QLatin1String(Title), tr("Setup Complete"), QMessageBox::Ok);
    QDialog::accept();
}
