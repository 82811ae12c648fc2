/*
 * Builds the whole dialog in its constructor: the view belongs to the tab widget and the tab
 * widget to the dialog, so Qt deletes them together, and OK merely closes the dialog without
 * storing anything here.
 */
#include "dispensercalibrationdialog.h"

#include "dispensercalibrationview.h"

#include <QDialogButtonBox>
#include <QTabWidget>
#include <QVBoxLayout>

DispenserCalibrationDialog::DispenserCalibrationDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Dispenser Calibration"));
    auto *layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    m_view = new DispenserCalibrationView(m_tabs);
    m_tabs->addTab(m_view, tr("Dispenser"));
    layout->addWidget(m_tabs);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

DispenserCalibrationDialog::~DispenserCalibrationDialog() = default;
