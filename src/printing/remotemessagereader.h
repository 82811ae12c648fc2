#pragma once
// Cuts the byte stream of one remote-control connection into messages. A message that begins
// with "{" is a JSON value and ends where its outermost object closes (nesting and strings are
// followed, so braces inside strings do not count); any other message is a text line and ends
// at its line feed. White space after a JSON message (the line break a client writes after
// each object) belongs to that message. Bytes of an unfinished message wait for the rest.

#include <QByteArray>
#include <QString>

class RemoteMessageReader
{
public:
    enum Form { Json, Text };
    struct Message
    {
        Form form = Text;
        QByteArray bytes;
    };

    // The most bytes one message may have, line feed included.
    static constexpr int MaxMessageSize = 64 * 1024;

    void append(const QByteArray &bytes);
    // Takes the next complete message; false when none is complete (or the reader overflowed).
    bool next(Message *message);
    // Takes an unfinished text line as it stands (its sender went quiet without a line feed);
    // false when what waits is not a text line.
    bool takeUnfinishedLine(Message *message);

    // Bytes of an unfinished message are waiting.
    bool hasPartial() const { return m_start < m_buffer.size(); }
    bool isPartialText() const;
    // True when an object of the JSON text names one key twice (escapes decoded). Qt's parser
    // loses the memory of a replaced object or array, so such a message is refused unparsed.
    static bool hasDuplicateKeys(const QByteArray &json);

    // A message grew past MaxMessageSize: the stream cannot be read on.
    bool overflowed() const { return m_overflowed; }

private:
    void take(int end, Form form, Message *message);

    QByteArray m_buffer;
    // Where the current message begins, and how far it has been scanned.
    int m_start = 0;
    int m_scanned = 0;
    // The JSON scanner's state at m_scanned.
    int m_depth = 0;
    bool m_inString = false;
    bool m_escape = false;
    bool m_afterJson = false;
    bool m_overflowed = false;
};
