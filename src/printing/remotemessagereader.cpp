/*
 * Bytes collect in one buffer, where two offsets mark the start of the current message and how far
 * the scan has got. Appending only stores; next() resumes the scan where the last call stopped, so
 * a message split over many reads is not scanned twice. Both ways of handing out a message end in
 * take(), which resets the scan state for the following one. Overflow is final: nothing in the
 * class clears it.
 */
#include "remotemessagereader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QVector>

namespace {
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
} // namespace

void RemoteMessageReader::append(const QByteArray &bytes)
{
    if (m_overflowed || bytes.isEmpty())
        return;
    // Taken messages stay in front until they are worth moving out.
    if (m_start > 0 && m_start >= m_buffer.size() / 2) {
        // Both offsets must drop by the removed length, or the scan would resume at the wrong
        // byte.
        m_buffer.remove(0, m_start);
        m_scanned -= m_start;
        m_start = 0;
    }
    m_buffer.append(bytes);
}

bool RemoteMessageReader::next(Message *message)
{
    if (m_overflowed)
        return false;
    if (m_scanned == m_start && m_afterJson) {
        while (m_start < m_buffer.size() && isBlank(m_buffer.at(m_start)))
            ++m_start;
        m_scanned = m_start;
        // m_afterJson stays set when only blanks were waiting, so blanks from a later append are
        // skipped too.
        if (m_start == m_buffer.size())
            return false;
        m_afterJson = false;
    }
    if (m_start == m_buffer.size())
        return false;

    const int size = m_buffer.size();
    const char *data = m_buffer.constData();
    if (data[m_start] == '{') {
        for (int i = m_scanned; i < size; ++i) {
            const char c = data[i];
            if (m_inString) {
                if (m_escape)
                    m_escape = false;
                else if (c == '\\')
                    m_escape = true;
                else if (c == '"')
                    m_inString = false;
            } else if (c == '"') {
                m_inString = true;
            } else if (c == '{' || c == '[') {
                // Both bracket kinds share one counter: {"a":[1]} runs 1, 2, 1, 0 and ends at the
                // last brace.
                ++m_depth;
            } else if (c == '}' || c == ']') {
                if (--m_depth == 0) {
                    take(i + 1, Json, message);
                    return !m_overflowed;
                }
            }
            // Checked per byte, so an object that never closes stops the reader at byte 65537.
            if (i + 1 - m_start > MaxMessageSize) {
                m_overflowed = true;
                return false;
            }
        }
        m_scanned = size;
        return false;
    }

    const int end = m_buffer.indexOf('\n', m_scanned);
    if (end < 0) {
        m_scanned = size;
        m_overflowed = size - m_start > MaxMessageSize;
        return false;
    }
    take(end + 1, Text, message);
    return !m_overflowed;
}

// Call this after next() has returned false: it takes everything up to the buffer's end, so
// complete lines still queued would come out joined.
bool RemoteMessageReader::takeUnfinishedLine(Message *message)
{
    if (m_overflowed || !isPartialText())
        return false;
    take(m_buffer.size(), Text, message);
    return !m_overflowed;
}

bool RemoteMessageReader::isPartialText() const
{
    return hasPartial() && m_buffer.at(m_start) != '{' &&
           !(m_afterJson && m_scanned == m_start && isBlank(m_buffer.at(m_start)));
}

void RemoteMessageReader::take(int end, Form form, Message *message)
{
    // On overflow the message stays untouched, which is why callers return !m_overflowed.
    if (end - m_start > MaxMessageSize) {
        m_overflowed = true;
        return;
    }
    message->form = form;
    message->bytes = m_buffer.mid(m_start, end - m_start);
    m_start = end;
    m_scanned = end;
    m_depth = 0;
    m_inString = false;
    m_escape = false;
    m_afterJson = form == Json;
    if (m_start == m_buffer.size()) {
        m_buffer.clear();
        m_start = 0;
        m_scanned = 0;
    }
}

bool RemoteMessageReader::hasDuplicateKeys(const QByteArray &json)
{
    // One entry per open container: the keys of an object, or nothing for an array.
    struct Level
    {
        bool object;
        QSet<QString> keys;
    };
    QVector<Level> levels;
    const int size = json.size();
    const char *data = json.constData();
    for (int i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == '{' || c == '[') {
            levels.append(Level{c == '{', QSet<QString>()});
        } else if (c == '}' || c == ']') {
            if (!levels.isEmpty())
                levels.removeLast();
        } else if (c == '"') {
            const int begin = i;
            bool escaped = false;
            for (++i; i < size; ++i) {
                if (data[i] == '\\')
                    ++i, escaped = true;
                else if (data[i] == '"')
                    break;
            }
            // An unterminated string ends the check with false, so false does not prove the text
            // is valid JSON.
            if (i >= size)
                return false;
            if (levels.isEmpty() || !levels.last().object)
                continue;
            int next = i + 1;
            while (next < size && isBlank(data[next]))
                ++next;
            // Inside an object, only a string followed by a colon is a key; string values are
            // passed over.
            if (next >= size || data[next] != ':')
                continue;
            const QByteArray raw = json.mid(begin, i + 1 - begin);
            QString key = QString::fromUtf8(raw.mid(1, raw.size() - 2));
            if (escaped) {
                // An array of one string holds no keys: Qt decodes it without the loss.
                const QJsonDocument decoded = QJsonDocument::fromJson('[' + raw + ']');
                key = decoded.isArray() ? decoded.array().at(0).toString() : key;
            }
            if (levels.last().keys.contains(key))
                return true;
            levels.last().keys.insert(key);
        }
    }
    return false;
}
