#pragma once
// The "Dispenser Controls" dock's panel: the dispenser's voltages, frequencies (shown in kHz)
// and burst durations, and the manual dispense and spray buttons. Each editor is named after
// the dispenser property it edits; every edit is one undoable property command, a slider's on
// release only. Follows the dispenser across Hardware::changed and its property changes.

#include <QPointer>
#include <QScrollArea>

class Dispenser;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class RangeControl;

class DispenserControlsView : public QScrollArea
{
    Q_OBJECT
public:
    explicit DispenserControlsView(QWidget *parent = nullptr);
    ~DispenserControlsView() override;

    Dispenser *dispenser() const;
    QPushButton *dispenseButton() const { return m_dispense; }
    QPushButton *sprayButton() const { return m_spray; }
    QLabel *frequencyLabel() const { return m_frequencyInfo; }
    QLabel *voltageLabel() const { return m_voltageInfo; }

    void hardwareChanged();
    // Shows the dispenser's current values without changing it.
    void refresh();
    // The bursts with the dispenser's own settings, under a progress view with Cancel. False
    // when nothing ran or the burst failed or was cancelled.
    bool manuallyDispense();
    bool manuallySpray();

private:
    RangeControl *newRangeControl(const QString &name, double minimum, double maximum, const QString &suffix,
                                  const QString &title);
    QDoubleSpinBox *newDurationBox(const QString &name);
    void pushProperty(const QString &name, double value);
    bool burst(bool spray);
    // Tells the operator, without blocking, that the dispenser monitor gave up on the board.
    void monitorStopped(const QString &message);

    QPointer<Dispenser> m_dispenser;
    RangeControl *m_dispensingVoltage = nullptr;
    RangeControl *m_sprayingVoltage = nullptr;
    RangeControl *m_dispensingFrequency = nullptr;
    RangeControl *m_sprayingFrequency = nullptr;
    QDoubleSpinBox *m_dispensingDuration = nullptr;
    QDoubleSpinBox *m_sprayingDuration = nullptr;
    QPushButton *m_dispense = nullptr;
    QPushButton *m_spray = nullptr;
    QLabel *m_frequencyInfo = nullptr;
    QLabel *m_voltageInfo = nullptr;
};
