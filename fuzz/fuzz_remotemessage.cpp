// libFuzzer target: bytes from the fuzzer as a remote client's stream, cut into messages at
// every split the data chooses, each message answered by the dispatcher with no devices.

#include "coordinate.h"
#include "remotecontrol.h"
#include "remotemessagereader.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>

namespace {
void silent(QtMsgType, const QMessageLogContext &, const QString &)
{
}
RemoteControl *remote = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qInstallMessageHandler(silent);
    static QCoreApplication application(*argc, *argv);
    Coordinate::registerType();
    remote = new RemoteControl;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses the write size, so that one input is read in pieces of every size.
    const int piece = 1 + data[0] % 64;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), int(size - 1));
    RemoteMessageReader reader;
    for (int at = 0; at < bytes.size() && !reader.overflowed(); at += piece) {
        reader.append(bytes.mid(at, piece));
        RemoteMessageReader::Message message;
        while (reader.next(&message)) {
            if (message.bytes.isEmpty() || message.bytes.size() > RemoteMessageReader::MaxMessageSize)
                __builtin_trap();
            (void)remote->answer(message.bytes, message.form == RemoteMessageReader::Json);
        }
    }
    RemoteMessageReader::Message line;
    if (reader.takeUnfinishedLine(&line))
        (void)remote->answer(line.bytes, false);
    return 0;
}
