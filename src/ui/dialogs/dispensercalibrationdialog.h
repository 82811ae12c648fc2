#pragma once
// The "Dispenser Calibration" dialog of the main window's "Calibrate Dispenser" action: the
// calibration view under a "Dispenser" tab, and OK to close.

#include <QDialog>

class DispenserCalibrationView;
class QTabWidget;

class DispenserCalibrationDialog : public QDialog
{
    Q_OBJECT
public:
    explicit DispenserCalibrationDialog(QWidget *parent = nullptr);
    ~DispenserCalibrationDialog() override;

    DispenserCalibrationView *view() const { return m_view; }

private:
    QTabWidget *m_tabs = nullptr;
    DispenserCalibrationView *m_view = nullptr;
};
