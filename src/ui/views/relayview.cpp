/*
 * Mirrors the hardware's relay in a label and sends button clicks to it. bind() picks up the
 * current relay and moves the stateChanged connection over to it, then refresh() reads it.
 * toggle() writes to the relay alone and leaves the label to the signal.
 */
#include "relayview.h"

#include "hardware.h"
#include "relaycontrol.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

RelayView::RelayView(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(tr("Relay State:"), this));
    m_state = new QLabel(this);
    m_state->setObjectName(QStringLiteral("relayState"));
    // Room for the longer text plus a space on either side, so the label keeps its width when the
    // state flips.
    m_state->setFixedWidth(QFontMetrics(font()).horizontalAdvance(QStringLiteral(" OFF ")));
    row->addWidget(m_state);
    row->addStretch();
    m_toggle = new QPushButton(tr("Toggle State"), this);
    m_toggle->setObjectName(QStringLiteral("toggleRelay"));
    connect(m_toggle, &QPushButton::clicked, this, &RelayView::toggle);
    row->addWidget(m_toggle);
    layout->addLayout(row);
    layout->addStretch();

    if (Hardware *hardware = Hardware::instance())
        connect(hardware, &Hardware::changed, this, &RelayView::bind);
    // The signal reports later changes only; this call picks up the relay that is already there.
    bind();
}

RelayView::~RelayView() = default;

RelayControl *RelayView::relay() const
{
    return m_relay;
}

void RelayView::bind()
{
    // Hardware::changed can arrive with the same relay still in place. Without this disconnect
    // each rebind would add another connection and refresh() would run several times per change.
    if (m_relay)
        disconnect(m_relay, &RelayControl::stateChanged, this, &RelayView::refresh);
    Hardware *hardware = Hardware::instance();
    m_relay = hardware ? hardware->relay() : nullptr;
    if (m_relay)
        connect(m_relay, &RelayControl::stateChanged, this, &RelayView::refresh);
    refresh();
}

void RelayView::refresh()
{
    const bool connected = m_relay && m_relay->isConnected();
    // Disables the whole panel, the toggle button included.
    setEnabled(connected);
    // Without a connected relay the label keeps the last state it showed.
    if (connected)
        m_state->setText(m_relay->state() ? tr("ON") : tr("OFF"));
}

void RelayView::toggle()
{
    // The relay re-reads its state after switching and announces it; the label follows that.
    if (m_relay && m_relay->isConnected())
        m_relay->setState(!m_relay->state());
}
