#include "printoptions.h"

#include "electronics.h"
#include "hardware.h"
#include "itemprinter.h"
#include "itemprinting.h"
#include "pathextent.h"
#include "pattern.h"
#include "patternitem.h"
#include "printchecklist.h"
#include "project.h"
#include "robot.h"
#include "solution.h"
#include "solutionlayer.h"
#include "solutionroutines.h"
#include "surfacecalibration.h"

#include <QCoreApplication>

#include <memory>

namespace {

// Follows an item's print operation without a robot, to learn where its path ends.
class PathEnd : public ItemPrinter
{
public:
    explicit PathEnd(double featureWidth)
        : m_featureWidth(featureWidth)
    {
    }
    bool moveTo(const Coordinate &point) override
    {
        m_end = point;
        return true;
    }
    bool lineTo(const Coordinate &point) override
    {
        m_end = point;
        return true;
    }
    void activate(double) override {}
    double featureWidth() const override { return m_featureWidth; }
    Coordinate end() const { return m_end; }

private:
    double m_featureWidth;
    Coordinate m_end;
};

// The row a refused print opens with: why the print would not start, in red.
CheckListStep refusalRow(const QString &refusal)
{
    CheckListStep row;
    row.kind = CheckNone;
    row.state = CheckListStep::Error;
    row.text = refusal;
    return row;
}

Coordinate pathEnd(const PatternItem *item, double featureWidth)
{
    const Coordinate end = item->endPoint();
    if (end.isSet())
        return end;
    PathEnd recorder(featureWidth);
    ItemPrinting::printItem(item, &recorder);
    return recorder.end().isSet() ? recorder.end() : item->startPoint();
}

class Planner
{
public:
    Planner(const PrintOptions &options, const Pattern *working)
        : m_options(options)
        , m_working(working)
    {
    }

    QVector<CheckListStep> run();

private:
    Coordinate robotPoint(const Coordinate &patternPoint) const;
    QString itemText(const PatternItem *item) const;
    void go(Solution *solution, const Coordinate &coordinate = Coordinate());
    void loadRows(Solution *solution, double duration);
    void emptyRows(Solution *solution);
    Solution *solution(int id) const
    {
        Project *project = Project::instance();
        return project && id > 0 ? project->solutionById(id) : nullptr;
    }
    static double number(const Solution *s, const char *key, double defaultValue)
    {
        return s->property(QLatin1String(key), defaultValue).toDouble();
    }

    const PrintOptions &m_options;
    const Pattern *m_working;
    QVector<CheckListStep> m_rows;
    Coordinate m_origin{0, 0, 0};
    Coordinate m_home;
    int m_layerIndex = 0; // among the enabled layers, as the printer counts them
    double m_safe = 0;
    // Where the printer's path ended (robot space): the point it returns to after a load.
    Coordinate m_lastPosition;
    // Where the head stands after the rows so far.
    Coordinate m_robotPosition;
};

Coordinate Planner::robotPoint(const Coordinate &s) const
{
    if (!s.isSet() || !m_home.isSet())
        return Coordinate();
    Coordinate m = s - m_origin + m_home;
    // The printer's surface transform: turned about the upper-left corner, at the reference
    // height, tilted about the reference (the home of a fresh print), or on the sampled
    // surface.
    const SurfaceCalibration *surface = SurfaceCalibration::instance();
    if (m_options.useSurfaceCalibration && surface && surface->type() != 0) {
        m = surface->rotate(m);
        m.z = m_home.z;
        m = surface->applySlope(m, m_home);
        if (surface->hasSamples())
            m.z = surface->sampledHeight(m);
    }
    m.z += m_layerIndex * m_options.layerThickness;
    if (m_options.useAxisCalibration) {
        m.x += (s.y - m_origin.y) * m_options.cantSlopes.y;
        m.y += (s.x - m_origin.x) * m_options.cantSlopes.x;
    }
    return m;
}

QString Planner::itemText(const PatternItem *item) const
{
    QString text = item->objectName();
    const QString description = item->description();
    if (!description.isEmpty())
        text += QStringLiteral(": ") + description;
    const Coordinate m = robotPoint(item->startPoint());
    if (m.isSet())
        text += QLatin1String(" -> ") + Coordinate::axisText(m, AxisXY);
    return text;
}

void Planner::go(Solution *s, const Coordinate &coordinate)
{
    CheckListStep step;
    step.kind = CheckGo;
    step.solution = s;
    step.coordinate = coordinate;
    if (s) {
        const Coordinate target = solutionTarget(s);
        if (target.isSet()) {
            m_robotPosition = target;
        } else {
            // The print stops here: it does not spray or dwell where the head stands.
            step.state = CheckListStep::Error;
            step.parameters.insert(QStringLiteral("error"), QStringLiteral("SOLUTION HAS NO TARGET"));
        }
    } else if (coordinate.isSet())
        m_robotPosition = coordinate;
    m_rows.append(step);
}

void Planner::loadRows(Solution *s, double duration)
{
    go(s);
    CheckListStep load;
    load.kind = CheckLoad;
    load.parameters.insert(QStringLiteral("duration"), duration);
    m_rows.append(load);
}

void Planner::emptyRows(Solution *s)
{
    Solution *waste = solution(s->wasteWell());
    Solution *rinse = solution(s->rinseWell());
    const auto empty = [&] {
        go(waste);
        CheckListStep row;
        row.kind = CheckEmpty;
        row.parameters.insert(QStringLiteral("duration"), number(s, "empty_time", 20.0));
        m_rows.append(row);
    };
    if (waste)
        empty();
    if (rinse) {
        // The print soaks for the loaded solution's reload time, and soaks even when there is
        // no waste well to empty into.
        const int cycles = s->property(QStringLiteral("rinse_cycles"), 3).toInt();
        for (int i = 0; i < cycles; ++i) {
            loadRows(rinse, number(s, "reload_time", 10.0));
            if (waste)
                empty();
        }
    }
}

QVector<CheckListStep> Planner::run()
{
    const Pattern *working = m_working;
    Hardware *hardware = Hardware::instance();
    Robot *robot = hardware ? hardware->robot() : nullptr;
    if (robot) {
        m_home = robot->readPosition();
        m_safe = robot->safePickupHeight();
    } else {
        m_safe = 0;
    }
    const Coordinate origin = working->origin();
    m_origin = origin.isSet() ? origin : Coordinate(0, 0, 0);
    m_lastPosition = m_home;
    m_robotPosition = m_home;
    const double featureWidth =
        m_options.pattern ? m_options.pattern->featureWidth() : working->featureWidth();

    const int curing = m_options.curingMode;
    const int patternPasses = curing == 3 ? 2 : 1;
    const int layerPasses = curing == 2 ? 2 : 1;
    const int itemPasses = curing == 1 ? 2 : 1;
    const QList<SolutionLayer *> layers = working->enabledLayers();

    // Each layer's enabled items, and every item once in print order for the platen check.
    QVector<QList<PatternItem *>> layerItems;
    QVector<const PatternItem *> pathItems;
    for (const SolutionLayer *layer : layers) {
        layerItems.append(layer->enabledItems());
        for (const PatternItem *item : qAsConst(layerItems.last()))
            pathItems.append(item);
    }

    Solution *previous = nullptr;
    const PatternItem *lastItem = nullptr;
    bool stopped = false;
    for (int p = 0; p < patternPasses && !stopped; ++p) {
        for (int layerIndex = 0; layerIndex < layers.size() && !stopped; ++layerIndex) {
            SolutionLayer *layer = layers.at(layerIndex);
            Solution *s = solution(layer->solutionId());
            // As the printer: the CURE pass of per-pattern curing changes no solution.
            if (s != previous && !(patternPasses == 2 && p == 1)) {
                if (lastItem) {
                    m_lastPosition = robotPoint(pathEnd(lastItem, featureWidth));
                    lastItem = nullptr;
                }
                m_layerIndex = layerIndex;
                if (s && !solutionTarget(s).isSet()) {
                    // The print stops here, before emptying what the dispenser holds: the
                    // row shows where, and the finishing rows follow.
                    go(s);
                    stopped = true;
                    break;
                }
                if (previous)
                    emptyRows(previous);
                if (s)
                    loadRows(s, number(s, "reload_time", 10.0));
                // The printer returns to where its path ended, at the safe height.
                const Coordinate back = m_lastPosition.isSet()
                                            ? Coordinate(m_lastPosition.x, m_lastPosition.y, m_safe)
                                            : Coordinate();
                go(nullptr, back);
                previous = s;
            }
            m_layerIndex = layerIndex;
            const QList<PatternItem *> &items = layerItems.at(layerIndex);
            for (int l = 0; l < layerPasses; ++l) {
                for (const PatternItem *item : items) {
                    const QString text = itemText(item);
                    for (int k = 0; k < itemPasses; ++k) {
                        CheckListStep row;
                        const bool cure = (patternPasses == 2 && p == 1) || (layerPasses == 2 && l == 1) ||
                                          (itemPasses == 2 && k == 1);
                        row.kind = cure ? CheckCure : CheckPrint;
                        row.text = text;
                        m_rows.append(row);
                    }
                    lastItem = item;
                }
            }
        }
    }
    if (lastItem) {
        m_lastPosition = robotPoint(pathEnd(lastItem, featureWidth));
        m_robotPosition = m_lastPosition;
    }
    if (m_options.emptyOnFinish && previous)
        emptyRows(previous);
    if (m_home.isSet()) {
        if (m_options.returnToStart) {
            go(nullptr, Coordinate(m_home.x, m_home.y, m_options.goToSafeHeight ? m_safe : m_home.z));
        } else if (m_options.goToSafeHeight && m_robotPosition.isSet()) {
            // The printer rises where it stands: at the last well, or where the path ended.
            go(nullptr, Coordinate(m_robotPosition.x, m_robotPosition.y, m_safe));
        }
    }
    if (robot && m_home.isSet()) {
        // The print refuses a path that leaves the platen; the plan says so in its first row,
        // in the same words (X and Y only: the plan does not know the heights).
        const PathExtent::Transform map = [this](const Coordinate &c) { return robotPoint(c); };
        const QString refusal =
            PathExtent::planeRefusal(m_home, pathItems, featureWidth, map, robot->platenBounds());
        if (!refusal.isEmpty())
            m_rows.prepend(refusalRow(refusal));
    }
    return m_rows;
}

} // namespace

QVector<CheckListStep> PrintOptions::plan() const
{
    if (!pattern)
        return {};
    std::unique_ptr<Pattern> scaled;
    std::unique_ptr<Pattern> optimized;
    const Pattern *working = pattern;
    const double factor = pattern->multiplier().x;
    if (factor != 1) {
        scaled.reset(pattern->scaled(factor));
        working = scaled.get();
    }
    if (optimize) {
        optimized.reset(working->optimized());
        scaled.reset();
        working = optimized.get();
    }
    // Without an electronics board the printer neither dispenses nor cures; nor does the plan.
    PrintOptions effective = *this;
    const Hardware *hardware = Hardware::instance();
    if (!hardware || !hardware->electronics()) {
        effective.dispenseMode = 0;
        effective.curingMode = 0;
    }
    // Nor without the curing relay.
    if (!hardware || hardware->relayMode() != 2)
        effective.curingMode = 0;
    Planner planner(effective, working);
    QVector<CheckListStep> rows = planner.run();
    // A Dispense or Spray print without the board is refused before it moves.
    const QString refusal = dispenserRefusal(dispenseMode);
    if (!refusal.isEmpty())
        rows.prepend(refusalRow(refusal));
    return rows;
}

QString PrintOptions::dispenserRefusal(int dispenseMode)
{
    if (dispenseMode != 1 && dispenseMode != 2)
        return QString();
    const Hardware *hardware = Hardware::instance();
    const Electronics *electronics = hardware ? hardware->electronics() : nullptr;
    if (electronics && electronics->dispenser())
        return QString();
    return QCoreApplication::translate(
               "PrintOptions", "Print refused: Dispense Mode \"%1\" needs the electronics board, which "
                               "was not found; nothing would be dispensed (Dispense Mode \"None\" "
                               "prints without dispensing).")
        .arg(dispenseMode == 1 ? QStringLiteral("Dispense") : QStringLiteral("Spray"));
}

void PrintOptions::buildCheckList() const
{
    PrintCheckList::instance()->setSteps(plan());
}
