// The log sink's figures: a message through the installed handler (time stamp, log file,
// standard output, no Logger attached) with "-flush", every line written before the call
// returns, and by default, the writer thread writing batches; and a command log line, written
// at each line. Their floors are the least work that puts the same bytes where they go: with
// "-flush" one write to the log file and one to standard output per message; by default the
// clock read, the text converted and the two lines appended to buffers that one write each
// empties per MiB (the writer's system calls run on its own thread, so the caller's figure is
// what the default costs a caller); one write per command log line. Standard output goes to a scratch file
// meanwhile.

#include "benchsupport.h"
#include "commandlog.h"
#include "logger.h"

#include <QDateTime>
#include <QFile>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

const QString Line = QStringLiteral("\tLINE: (123456,234567,5000)");

void LogMessage(benchmark::State &state)
{
    const bool flush = state.range(0) != 0;
    qputenv("VELLACOR_FLUSH", flush ? "1" : "0");
    const QString path = BenchSupport::scratchPath(QStringLiteral("bench.log"));
    QFile::remove(path);
    QByteArray program("bench"), option("-log_file"), file = QFile::encodeName(path);
    char *argv[] = {program.data(), option.data(), file.data()};
    const QtMessageHandler previous = qInstallMessageHandler(nullptr);
    std::unique_ptr<LogSetup> setup;
    {
        BenchSupport::StdoutToScratch quiet(QStringLiteral("stdout.txt"));
        setup = startLogging(3, argv);
        setup->logger.reset();
        for (auto _ : state)
            logText(QtInfoMsg, Line);
        setup.reset();
        closeLogFile();
    }
    qInstallMessageHandler(previous);
    qunsetenv("VELLACOR_FLUSH");
    state.SetItemsProcessed(state.iterations());
}

void LogMessageFloor(benchmark::State &state)
{
    const bool flush = state.range(0) != 0;
    const QByteArray bytes = "31.12.2026 06:00:00.000: " + Line.toLocal8Bit() + '\n';
    const int fd =
        ::open(QFile::encodeName(BenchSupport::scratchPath(QStringLiteral("floor.log"))).constData(),
               O_WRONLY | O_CREAT | O_TRUNC, 0600);
    {
        BenchSupport::StdoutToScratch quiet(QStringLiteral("stdout.txt"));
        if (flush) {
            for (auto _ : state) {
                benchmark::DoNotOptimize(::write(fd, bytes.constData(), size_t(bytes.size())));
                benchmark::DoNotOptimize(::write(1, bytes.constData() + 25, size_t(bytes.size() - 25)));
            }
        } else {
            // Plain buffers: the least that holds the bytes until their write.
            std::string toFile, toStdout;
            toFile.reserve(1 << 20);
            toStdout.reserve(1 << 20);
            for (auto _ : state) {
                // The clock read and the text's conversion, as every message needs them.
                benchmark::DoNotOptimize(QDateTime::currentMSecsSinceEpoch());
                const QByteArray text = Line.toLocal8Bit();
                toFile.append(bytes.constData(), 25);
                toFile.append(text.constData(), size_t(text.size()));
                toFile += '\n';
                toStdout.append(text.constData(), size_t(text.size()));
                toStdout += '\n';
                if (toFile.size() >= 1 << 20) {
                    benchmark::DoNotOptimize(::write(fd, toFile.data(), toFile.size()));
                    benchmark::DoNotOptimize(::write(1, toStdout.data(), toStdout.size()));
                    toFile.clear();
                    toStdout.clear();
                }
            }
        }
    }
    ::close(fd);
    state.SetItemsProcessed(state.iterations());
}

void CommandLogLine(benchmark::State &state)
{
    CommandLog log;
    log.open(BenchSupport::scratchPath(QStringLiteral("bench.command.log")));
    for (auto _ : state)
        log.line(QStringLiteral("GOTO (123456,234567,5000) [XY]"));
    state.SetItemsProcessed(state.iterations());
}

void CommandLogLineFloor(benchmark::State &state)
{
    const QByteArray bytes = "31.12.2026 06:00:00.000: GOTO (123456,234567,5000) [XY]\n";
    const int fd =
        ::open(QFile::encodeName(BenchSupport::scratchPath(QStringLiteral("floor.command.log"))).constData(),
               O_WRONLY | O_CREAT | O_TRUNC, 0600);
    for (auto _ : state)
        benchmark::DoNotOptimize(::write(fd, bytes.constData(), size_t(bytes.size())));
    ::close(fd);
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(LogMessage)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(LogMessageFloor)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(CommandLogLine)->Unit(benchmark::kMicrosecond);
BENCHMARK(CommandLogLineFloor)->Unit(benchmark::kMicrosecond);
