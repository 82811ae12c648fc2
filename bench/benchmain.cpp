// Runs the benchmarks and then prints every figure beside its floor: a benchmark "X/n" has its
// floor in "XFloor/n", and the ratio X / floor is what the targets are stated in.

#include "benchsupport.h"

#include <QCoreApplication>
// With the views on the link line the benchmarks need a widget application (offscreen unless
// a platform is named).
#if __has_include("patternviewer.h")
#include <QApplication>
using BenchApplication = QApplication;
#else
using BenchApplication = QCoreApplication;
#endif
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

QtMessageHandler previousHandler = nullptr;

// The readers log every dropped item; the benchmarks keep only warnings and worse.
void quietHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    if (previousHandler)
        previousHandler(type, context, message);
}

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            // A benchmark repeated stands by the median of its repetitions.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.error_occurred ||
                !(median || (run.run_type == Run::RT_Iteration && run.repetitions <= 1)))
                continue;
            const double ms = run.GetAdjustedRealTime() *
                              benchmark::GetTimeUnitMultiplier(benchmark::kMillisecond) /
                              benchmark::GetTimeUnitMultiplier(run.time_unit);
            times[run.run_name.str()] = ms;
        }
    }

    void printRatios() const
    {
        std::printf("\n%-40s %12s %12s %8s\n", "figure", "time (ms)", "floor (ms)", "ratio");
        for (const auto &entry : times) {
            const std::string &name = entry.first;
            const size_t slash = name.find('/');
            const std::string base = name.substr(0, slash);
            if (base.size() > 5 && base.compare(base.size() - 5, 5, "Floor") == 0)
                continue;
            const std::string floorName =
                base + "Floor" + (slash == std::string::npos ? std::string() : name.substr(slash));
            const auto floor = times.find(floorName);
            if (floor == times.end())
                std::printf("%-40s %12.2f %12s %8s\n", name.c_str(), entry.second, "-", "-");
            else
                std::printf("%-40s %12.2f %12.2f %8.2f\n", name.c_str(), entry.second, floor->second,
                            entry.second / floor->second);
        }
        // The optimiser's growth: time per N log2 N.
        for (const auto &entry : times) {
            if (entry.first.rfind("Optimiser/", 0) != 0)
                continue;
            const double n = std::stod(entry.first.substr(10));
            std::printf("%-40s %12.2f ns per N log2 N\n", entry.first.c_str(),
                        entry.second * 1e6 / (n * std::log2(n)));
        }
    }

    std::map<std::string, double> times;
};

QTemporaryDir *scratch = nullptr;

} // namespace

QString BenchSupport::scratchPath(const QString &name)
{
    return scratch->filePath(name);
}

BenchSupport::StdoutToScratch::StdoutToScratch(const QString &name)
{
    std::fflush(stdout);
    m_saved = ::dup(1);
    const int fd =
        ::open(QFile::encodeName(scratchPath(name)).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 1);
    ::close(fd);
}

BenchSupport::StdoutToScratch::~StdoutToScratch()
{
    std::fflush(stdout);
    ::dup2(m_saved, 1);
    ::close(m_saved);
}

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    BenchApplication app(argc, argv);
    previousHandler = qInstallMessageHandler(quietHandler);
    QTemporaryDir dir;
    scratch = &dir;

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
