// Loading a mixed pattern file of 10k and 100k items, against a stream reader's walk over the
// same file (the floor); and in the built program: start-up with the 100k pattern on the command
// line (against an empty start plus that walk) with its resident memory, and closing it (against
// deleting it).

#include "benchsupport.h"
#include "pattern.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTextStream>
#include <QThread>
#include <QXmlStreamReader>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

namespace {

// A mixed pattern as a DXF drawing or a generator gives it, in the pattern file's own form, in
// two layers: points, lines, arcs, horizontal and vertical fills and filled polygons of 4 to 24
// vertices.
QString patternFile(int items)
{
    static QMap<int, QString> made;
    if (made.contains(items))
        return made.value(items);
    const QString path = BenchSupport::scratchPath(QStringLiteral("items%1.pattern").arg(items));
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QTextStream out(&file);
    out << "<?xml version=\"1.0\"?>\n<pattern>\n<featurewidth>50</featurewidth>\n";
    for (const char *layer : {"L1", "L2"}) {
        out << "<solutionlayer><solutionname>" << layer << "</solutionname><solutionlayercolorred>1"
            << "</solutionlayercolorred><solutionlayercolorgreen>0.5</solutionlayercolorgreen>"
            << "<solutionlayercolorblue>0</solutionlayercolorblue></solutionlayer>\n";
    }
    QRandomGenerator random(1);
    for (int i = 0; i < items; ++i) {
        const int x = int(random.bounded(100000)), y = int(random.bounded(100000));
        const char *layer = i % 2 ? "L2" : "L1";
        out << "<";
        switch (i % 20) {
        case 0:
        case 1: {
            // A convex outline of n vertices on a circle.
            const int n = 4 + int(random.bounded(21));
            out << "polygon><solution>" << layer << "</solution>";
            for (int k = 0; k < n; ++k) {
                const double a = 6.283185307179586 * k / n;
                out << "<vertex>(" << x + int(400 * std::cos(a)) << "," << y + int(400 * std::sin(a))
                    << ")</vertex>";
            }
            out << "</polygon>\n";
            break;
        }
        case 2:
            out << "horizfill><solution>" << layer << "</solution><x>" << x << "</x><y>" << y << "</y><x2>"
                << x + 300 << "</x2><y2>" << y + 200 << "</y2></horizfill>\n";
            break;
        case 3:
            out << "vertfill><solution>" << layer << "</solution><x>" << x << "</x><y>" << y << "</y><x2>"
                << x + 200 << "</x2><y2>" << y + 300 << "</y2></vertfill>\n";
            break;
        case 4:
        case 5:
        case 6:
            out << "arc><solution>" << layer << "</solution><x>" << x << "</x><y>" << y << "</y><radius>"
                << 200 + i % 500 << "</radius><startangle>0</startangle><endangle>" << 30 + i % 300
                << "</endangle></arc>\n";
            break;
        case 7:
        case 8:
        case 9:
        case 10:
        case 11:
        case 12:
            out << "point><solution>" << layer << "</solution><x>" << x << "</x><y>" << y
                << "</y><duration>5</duration></point>\n";
            break;
        default:
            out << "line><solution>" << layer << "</solution><x>" << x << "</x><y>" << y << "</y><x2>"
                << x + 1000 << "</x2><y2>" << y + 250 << "</y2></line>\n";
        }
    }
    out << "</pattern>\n";
    made.insert(items, path);
    return path;
}

void PatternLoad(benchmark::State &state)
{
    const QString path = patternFile(int(state.range(0)));
    for (auto _ : state) {
        auto *pattern = new Pattern;
        pattern->readPatternFile(path);
        state.PauseTiming();
        if (pattern->itemCount() != state.range(0))
            state.SkipWithError("not every item loaded");
        delete pattern;
        state.ResumeTiming();
    }
}

// The least a reader of the file must do: read it, walk every element with a stream reader,
// and turn every value into a number (the texts of the elements without children).
double walkPatternFile(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    QXmlStreamReader reader(file.readAll());
    double sum = 0;
    bool leaf = false;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            leaf = true;
            break;
        case QXmlStreamReader::Characters:
            if (leaf)
                sum += reader.text().toDouble();
            break;
        case QXmlStreamReader::EndElement:
            leaf = false;
            break;
        default:
            break;
        }
    }
    return sum;
}

void PatternLoadFloor(benchmark::State &state)
{
    const QString path = patternFile(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(walkPatternFile(path));
}

// The built program as an operator starts it (offscreen, without hardware, in a home of the
// scratch folder), driven over its remote-control port.
class Program
{
public:
    Program()
    {
        const QString home = BenchSupport::scratchPath(QStringLiteral("program-home"));
        QDir().mkpath(home);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_log = BenchSupport::scratchPath(QStringLiteral("program.log"));
        environment.insert(QStringLiteral("VELLACOR_LOG_FILE"), m_log);
        m_process.setProcessEnvironment(environment);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
    }
    ~Program()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
    }

    // Starts the program and returns once its first remote reply has come, that is once
    // start-up is over and its event loop runs: the milliseconds since the start, or a negative
    // number when it did not come up.
    double start(const QStringList &arguments)
    {
        QFile::remove(m_log);
        QElapsedTimer timer;
        timer.start();
        // VELLACOR_BENCH_PROGRAM measures another build of the program (an earlier one, say).
        const QString program =
            qEnvironmentVariable("VELLACOR_BENCH_PROGRAM", QStringLiteral(VELLACOR_PROGRAM));
        m_process.start(program, QStringList{"-no-hardware"} + arguments);
        if (!m_process.waitForStarted(10000))
            return -1;
        const QRegularExpression listening(QStringLiteral("Remote server listening on \\S+ port (\\d+)"));
        quint16 port = 0;
        while (!port && timer.elapsed() < 60000 && m_process.state() == QProcess::Running) {
            QFile log(m_log);
            if (log.open(QIODevice::ReadOnly)) {
                const QRegularExpressionMatch match = listening.match(QString::fromUtf8(log.readAll()));
                if (match.hasMatch())
                    port = quint16(match.captured(1).toUInt());
            }
            if (!port)
                QThread::msleep(2);
        }
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        if (!port || !m_socket.waitForConnected(10000) ||
            send(QStringLiteral("{\"query\":\"pos\"}")).isEmpty())
            return -1;
        return double(timer.nsecsElapsed()) / 1e6;
    }

    // Sends one message and waits for its whole reply.
    QJsonObject send(const QString &message)
    {
        m_socket.write(message.toUtf8());
        QByteArray reply;
        QJsonParseError error{};
        for (int i = 0; i < 6000; ++i) {
            if (!m_socket.waitForReadyRead(10) && m_socket.state() != QAbstractSocket::ConnectedState)
                break;
            reply += m_socket.readAll();
            const QJsonDocument document = QJsonDocument::fromJson(reply.trimmed(), &error);
            if (error.error == QJsonParseError::NoError && document.isObject())
                return document.object();
        }
        return QJsonObject();
    }

    // The program's resident memory.
    double residentMiB() const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(m_process.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
        }
        return 0;
    }

private:
    QProcess m_process;
    QTcpSocket m_socket;
    QString m_log;
};

// Start-up with the pattern on the command line, until the event loop runs; with the resident
// memory at that moment.
void PatternStartup(benchmark::State &state)
{
    const QString path = patternFile(int(state.range(0)));
    // The first start of a home writes the first-run settings: not measured.
    Program().start({});
    double resident = 0;
    for (auto _ : state) {
        Program program;
        const double ms = program.start({path});
        if (ms < 0) {
            state.SkipWithError("the program did not come up");
            break;
        }
        resident = program.residentMiB();
        state.SetIterationTime(ms / 1000);
    }
    state.counters["resident_MiB"] = resident;
}

// The same start without a pattern, plus a stream reader's walk over the file.
void PatternStartupFloor(benchmark::State &state)
{
    const QString path = patternFile(int(state.range(0)));
    Program().start({});
    double resident = 0;
    for (auto _ : state) {
        Program program;
        const double ms = program.start({});
        if (ms < 0) {
            state.SkipWithError("the program did not come up");
            break;
        }
        resident = program.residentMiB();
        QElapsedTimer timer;
        timer.start();
        benchmark::DoNotOptimize(walkPatternFile(path));
        state.SetIterationTime(ms / 1000 + double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["resident_MiB"] = resident;
}

// Closing the pattern shown in the program (opened over the remote port, which shows it), until
// the program answers again; with the resident memory after it.
void PatternClose(benchmark::State &state)
{
    const QString path = patternFile(int(state.range(0)));
    Program program;
    if (program.start({}) < 0) {
        state.SkipWithError("the program did not come up");
        return;
    }
    const QString open = QStringLiteral("{\"open\":\"%1\"}").arg(path);
    double before = 0, after = 0;
    for (auto _ : state) {
        if (program.send(open).contains(QStringLiteral("open")) ||
            program.send(QStringLiteral("{\"query\":\"pos\"}")).isEmpty()) {
            state.SkipWithError("the pattern did not open");
            break;
        }
        before = program.residentMiB();
        QElapsedTimer timer;
        timer.start();
        program.send(QStringLiteral("{\"close\":true}"));
        program.send(QStringLiteral("{\"query\":\"pos\"}"));
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        // Less the two round trips, which any answer costs.
        timer.restart();
        program.send(QStringLiteral("{\"query\":\"pos\"}"));
        program.send(QStringLiteral("{\"query\":\"pos\"}"));
        const double trips = double(timer.nsecsElapsed()) / 1e6;
        after = program.residentMiB();
        state.SetIterationTime(std::max(0.0, ms - trips) / 1000);
    }
    state.counters["open_MiB"] = before;
    state.counters["closed_MiB"] = after;
}

// The least a close must do: delete the pattern with its layers and items.
void PatternCloseFloor(benchmark::State &state)
{
    const QString path = patternFile(int(state.range(0)));
    for (auto _ : state) {
        auto *pattern = new Pattern;
        pattern->readPatternFile(path);
        QElapsedTimer timer;
        timer.start();
        delete pattern;
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}

} // namespace

BENCHMARK(PatternLoad)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(PatternLoadFloor)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(PatternStartup)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);
BENCHMARK(PatternStartupFloor)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);
BENCHMARK(PatternClose)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);
BENCHMARK(PatternCloseFloor)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);
