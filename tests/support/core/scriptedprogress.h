#pragma once
// A Progress for tests: records every setProgress and setText, and cancels or pauses when a
// chosen setProgress value (or a chosen number of cancelled() polls) is reached.

#include "progress.h"

#include <QPair>
#include <QStringList>
#include <QVector>

class ScriptedProgress : public Progress
{
public:
    bool cancelled() override;
    bool paused() override { return m_paused; }
    bool setProgress(int value, int maximum) override;
    void setText(const QString &text) override;
    QString text() override { return m_text; }

    // Raise cancel (or pause) when setProgress is called with this value; -1 never.
    void cancelAtProgress(int value) { m_cancelAt = value; }
    void pauseAtProgress(int value) { m_pauseAt = value; }
    // Raise cancel on the n-th call of cancelled() (1 = the first).
    void cancelAfterPolls(int n) { m_cancelAfterPolls = n; }
    void cancel() { m_cancelled = true; }
    void pause() { m_paused = true; }

    QVector<QPair<int, int>> progressCalls() const { return m_progress; }
    QStringList texts() const { return m_texts; }
    int polls() const { return m_polls; }

private:
    bool m_cancelled = false;
    bool m_paused = false;
    int m_cancelAt = -1;
    int m_pauseAt = -1;
    int m_cancelAfterPolls = -1;
    int m_polls = 0;
    QString m_text;
    QStringList m_texts;
    QVector<QPair<int, int>> m_progress;
};
