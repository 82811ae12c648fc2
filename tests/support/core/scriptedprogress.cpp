/*
 * Cancels or pauses at preset poll counts or progress values and records what it is told; no time
 * passes.
 */
#include "scriptedprogress.h"

bool ScriptedProgress::cancelled()
{
    ++m_polls;
    // With 3 set, the third poll is the first to answer true; 0 turns this off.
    if (m_cancelAfterPolls > 0 && m_polls >= m_cancelAfterPolls)
        m_cancelled = true;
    return m_cancelled;
}

bool ScriptedProgress::setProgress(int value, int maximum)
{
    m_progress.append({value, maximum});
    if (value == m_cancelAt)
        m_cancelled = true;
    if (value == m_pauseAt)
        m_paused = true;
    return !m_cancelled;
}

void ScriptedProgress::setText(const QString &text)
{
    m_text = text;
    m_texts << text;
}
