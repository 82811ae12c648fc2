/*
 * Turns elapsed time into bar and status updates on an inner Progress. No timer runs here: the
 * countdown advances when the step polls cancelled() or calls setProgress() or setText(), the span
 * only on setProgress(). The forwarding methods use the inner pointer unchecked, so steps take
 * theirs from get().
 */
#include "progresswait.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

// The cap of 1e12 s keeps the product in show() inside 64 bits: 1e15 ms times 1000 is 1e18.
CountdownProgress::CountdownProgress(Progress *inner, double seconds)
    : m_inner(inner)
    , m_text(inner ? inner->text() : QString())
    , m_total(std::isfinite(seconds) && seconds > 0 ? qint64(std::min(seconds, 1e12) * 1000) : 0)
{
    if (m_inner && m_total > 0)
        show();
}

void CountdownProgress::show()
{
    const qint64 left = std::max<qint64>(0, m_total - m_elapsed.elapsed());
    // Rounds up, so 0 appears only when the time is over: 7001 ms left shows 8, 7000 shows 7.
    const qint64 seconds = (left + 999) / 1000;
    if (seconds != m_shownSeconds) {
        m_shownSeconds = seconds;
        m_inner->setText(QCoreApplication::translate("Progress", "%1 %2 s left").arg(m_text).arg(seconds));
    }
    // With 6000 of 8000 ms left this is 250. Callers make sure m_total is above 0 before the
    // division.
    const int permille = int((m_total - left) * 1000 / m_total);
    if (permille != m_shownPermille) {
        m_shownPermille = permille;
        m_inner->setProgress(permille, 1000);
    }
}

bool CountdownProgress::cancelled()
{
    if (m_total > 0)
        show();
    return m_inner->cancelled();
}

bool CountdownProgress::paused()
{
    return m_inner->paused();
}

bool CountdownProgress::setProgress(int value, int maximum)
{
    if (m_total <= 0)
        return m_inner->setProgress(value, maximum);
    show();
    return !m_inner->cancelled();
}

void CountdownProgress::setText(const QString &text)
{
    m_text = text;
    // Makes show() send the new text even within the same second.
    m_shownSeconds = -1;
    if (m_total > 0)
        show();
    else
        m_inner->setText(text);
}

QString CountdownProgress::text()
{
    return m_text;
}

ProgressSpan::ProgressSpan(Progress *inner, int from, int to, int maximum, double expectedSeconds)
    : m_inner(inner)
    , m_from(from)
    , m_to(std::max(from, to))
    , m_maximum(maximum)
    , m_expectedMs(std::isfinite(expectedSeconds) && expectedSeconds > 0 ? expectedSeconds * 1000 : 1000)
{
    if (m_inner)
        m_inner->setProgress(m_from, m_maximum);
}

ProgressSpan::ProgressSpan(Progress **slot, int from, int to, int maximum, double expectedSeconds)
    : ProgressSpan(*slot, from, to, maximum, expectedSeconds)
{
    // The delegated constructor has already read *slot, so m_inner is the object being replaced; a
    // null one stays in place. Spans nested on one slot must end in reverse order.
    if (m_inner) {
        m_slot = slot;
        *slot = this;
    }
}

ProgressSpan::~ProgressSpan()
{
    if (m_slot)
        *m_slot = m_inner;
}

bool ProgressSpan::cancelled()
{
    return m_inner->cancelled();
}

bool ProgressSpan::paused()
{
    return m_inner->paused();
}

bool ProgressSpan::setProgress(int, int)
{
    // Nine tenths of the span by the expected time, then ever more slowly towards its end.
    const double t = m_elapsed.elapsed() / m_expectedMs;
    // Both branches give 0.9 at t = 1. For a span from 200 to 300, t = 0.5 shows 245 and t = 4
    // shows 297.
    const double share = t <= 1 ? 0.9 * t : 1 - 0.1 / t;
    const int value = m_from + int(std::floor((m_to - m_from) * std::clamp(share, 0.0, 1.0)));
    return m_inner->setProgress(std::min(value, m_to), m_maximum);
}

void ProgressSpan::setText(const QString &text)
{
    m_inner->setText(text);
}

QString ProgressSpan::text()
{
    return m_inner->text();
}
