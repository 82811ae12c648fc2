#pragma once
// The "Relay Control" dock's panel: whether the relay is on, and a button that toggles it.
// It follows Hardware::relay and rebinds on every Hardware::changed.

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class RelayControl;

class RelayView : public QWidget
{
    Q_OBJECT
public:
    explicit RelayView(QWidget *parent = nullptr);
    ~RelayView() override;

    RelayControl *relay() const;
    QLabel *stateLabel() const { return m_state; }
    QPushButton *toggleButton() const { return m_toggle; }

    void bind();
    void refresh();

private:
    void toggle();

    QPointer<RelayControl> m_relay;
    QLabel *m_state = nullptr;
    QPushButton *m_toggle = nullptr;
};
