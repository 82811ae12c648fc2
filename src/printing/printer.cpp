/*
 * Prepares one print and maps its points to the robot. Construction settles the working pattern,
 * then the options, then the pass counts that follow from the curing mode, and last the
 * fingerprint that digests them all. Mapping applies placement, surface calibration, layer height
 * and curing offset in that order, then the axis cant around a pair of origins that must be
 * updated first. The resume functions copy the positions and progress out of a stopped printer and
 * into a new one.
 */
#include "printer.h"

#include "axiscalibration.h"
#include "config.h"
#include "dispenser.h"
#include "electronics.h"
#include "hardware.h"
#include "pattern.h"
#include "patternitem.h"
#include "printoptions.h"
#include "robot.h"
#include "solution.h"
#include "solutionlayer.h"
#include "surfacecalibration.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDebug>

#include <cmath>

namespace {

// Tags each item of the printer's own copy with its index in the given pattern, so that the
// optimiser's reordered (and reversed) clones still lead back to the item the views show.
const QString SourceTag = QStringLiteral("printerSourceIndex");

QVariant option(const QString &key, const QVariant &dialogDefault)
{
    // A key the print dialog has never written reads as the dialog's own default: a retraction
    // or droplet time of 0 would drag the nozzle or dispense nothing.
    const Config *config = Config::instance();
    return config ? config->value(key, dialogDefault) : dialogDefault;
}

bool boolOption(const QString &key, bool dialogDefault)
{
    return option(key, dialogDefault).toBool();
}

double numberOption(const QString &key, double dialogDefault)
{
    bool ok = false;
    const double value = option(key, dialogDefault).toDouble(&ok);
    // Text that does not parse, NaN and infinity all count as never written.
    return ok && std::isfinite(value) ? value : dialogDefault;
}

Coordinate coordinateOption(const QString &key, const Coordinate &dialogDefault)
{
    // One bad axis rejects the whole stored coordinate; the axes are never mixed with those of the
    // default.
    const Coordinate value = Coordinate::fromVariant(option(key, dialogDefault.toVariant()));
    return value.isSet() && std::isfinite(value.x) && std::isfinite(value.y) && std::isfinite(value.z)
               ? value
               : dialogDefault;
}

QList<PatternItem *> allItems(const Pattern *pattern)
{
    // Items come layer by layer, disabled ones included. The source tags are positions in this
    // list, so the order must be the same for the given pattern and its copy.
    QList<PatternItem *> items;
    for (SolutionLayer *layer : pattern->layers())
        items.append(layer->items());
    return items;
}

Coordinate orZero(const Coordinate &c)
{
    return c.isSet() ? c : Coordinate(0, 0, 0);
}

} // namespace

Printer::Printer(Pattern *pattern, QObject *parent)
    : QObject(parent)
    , m_given(pattern)
{
    buildWorkingPattern(pattern);
    if (m_working)
        m_layers = m_working->enabledLayers();
    qInfo().noquote()
        << QStringLiteral("Printing pattern: %1").arg(m_working ? m_working->name() : QString());
    qInfo().noquote() << QStringLiteral("\tLayers: %1").arg(m_layers.size());

    // This has to come before the pass counts, since it may switch curing off when the hardware
    // cannot do it.
    readOptions();

    // At most one of the three counts is 2, because the curing mode picks a single level at which
    // the work is repeated for curing.
    m_patternPasses = m_curingMode == CuringPerPattern ? 2 : 1;
    m_layerPasses = m_curingMode == CuringPerLayer ? 2 : 1;
    m_itemPasses = m_curingMode == CuringPerItem ? 2 : 1;

    int enabled = 0;
    for (SolutionLayer *layer : qAsConst(m_layers)) {
        for (PatternItem *item : layer->items()) {
            // Marks left by an earlier print are cleared, on disabled items as well.
            setItemStatus(item, ItemFlag::StatusMask, false);
            if (item->isEnabled())
                ++enabled;
        }
    }
    // Curing visits each enabled item a second time, so 10 items make 20 operations.
    m_itemCount = m_curingMode != CuringNone ? enabled * 2 : enabled;

    m_phase = PhaseDispense;
    computeFingerprint();
}

Printer::~Printer()
{
    if (m_working && m_working != m_given.data())
        delete m_working;
}

void Printer::buildWorkingPattern(Pattern *given)
{
    m_working = given;
    if (!given)
        return;
    const double factor = given->multiplier().x;
    m_scale = factor;
    m_optimize = boolOption(QStringLiteral("print/optimize"), false);
    if (factor == 1 && !m_optimize)
        return;

    // A copy of our own (scaled by the factor, or a plain copy when only optimising), tagged
    // item by item before the optimiser reorders it.
    Pattern *copy = given->scaled(factor);
    const QList<PatternItem *> copied = allItems(copy);
    for (int i = 0; i < copied.size(); ++i)
        copied[i]->setProperty(SourceTag, i);
    if (m_optimize) {
        // The optimiser returns a pattern of its own, so the intermediate copy is deleted here.
        // The tags reach the new items only because they are carried as properties.
        Pattern *optimized = copy->optimized();
        delete copy;
        copy = optimized;
    }
    m_working = copy;

    const QList<PatternItem *> sources = allItems(given);
    for (PatternItem *item : allItems(m_working)) {
        bool ok = false;
        const int index = item->property(SourceTag).toInt(&ok);
        // An item tagged 7 leads to the eighth source item wherever the optimiser has put it. A
        // missing or out-of-range tag leaves the item without a link, and its status then stays on
        // the copy.
        if (ok && index >= 0 && index < sources.size())
            m_sourceItems.insert(item, sources.at(index));
    }
}

void Printer::readOptions()
{
    Hardware *hardware = Hardware::instance();
    m_robot = hardware ? hardware->robot() : nullptr;
    m_electronics = hardware ? hardware->electronics() : nullptr;
    m_dispenser = m_electronics ? m_electronics->dispenser() : nullptr;

    m_dispenseMode = int(numberOption(QStringLiteral("print/dispenseMode"), DispenseNone));
    m_curingMode = int(numberOption(QStringLiteral("print/curingMode"), CuringNone));
    if (m_dispenseMode < DispenseNone || m_dispenseMode > DispenseSpray)
        m_dispenseMode = DispenseNone;
    if (m_curingMode < CuringNone || m_curingMode > CuringPerPattern)
        m_curingMode = CuringNone;
    // The refusal is asked for while the mode is still the one requested; without a board the next
    // lines reset it to none, and the request would be lost.
    m_dispenserRefusal = PrintOptions::dispenserRefusal(m_dispenseMode);
    if (!m_electronics) {
        m_dispenseMode = DispenseNone;
        m_curingMode = CuringNone;
    }
    // The stored curing mode outlives a print without the curing relay; that print does
    // without curing.
    if (!hardware || hardware->relayMode() != 2)
        m_curingMode = CuringNone;

    // The option is in milliseconds and the member in seconds, so 1000 becomes 1. The value -1
    // marks that the pattern's own droplet time is to be used.
    m_dropletTime = boolOption(QStringLiteral("print/usePatternDropletTime"), false)
                        ? -1
                        : numberOption(QStringLiteral("print/dispenseTime"), 1000) / 1000.0;
    // A calibration of type 0 is off: it does not transform the print.
    SurfaceCalibration *surface = SurfaceCalibration::instance();
    m_surfaceCalibration =
        boolOption(QStringLiteral("print/useSurfaceCalibration"), false) && surface && surface->type() != 0
            ? surface
            : nullptr;
    m_axisCalibration =
        boolOption(QStringLiteral("print/useAxisCalibration"), false) ? AxisCalibration::instance() : nullptr;
    m_findSurfacePerItem = boolOption(QStringLiteral("print/findSurfacePerItem"), false);
    m_layerThickness = numberOption(QStringLiteral("print/layerThickness"), 5);
    m_retractionHeight = numberOption(QStringLiteral("print/retractionHeight"), 300);
    m_curingDuration = numberOption(QStringLiteral("print/curingDuration"), 1000) / 1000.0;
    m_curingSpeed = coordinateOption(QStringLiteral("print/curingSpeed"), Coordinate(1000, 1000, 1000));
    m_curingOffset = coordinateOption(QStringLiteral("print/curingOffset"), Coordinate(0, 0, 1000));
    // Read from the given pattern, not from the scaled copy.
    m_featureWidth = m_given ? m_given->featureWidth() : 0;
}

void Printer::computeFingerprint()
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    // The curing mode and passes hashed here are the effective ones, after the hardware checks.
    // Speeds, offsets, layer thickness and dispense mode stay out, so changing them does not alter
    // the fingerprint.
    out << (m_given ? m_given->path() : QString()) << m_scale << m_optimize << m_curingMode << m_patternPasses
        << m_layerPasses << m_itemPasses << m_findSurfacePerItem << m_itemCount;
    for (SolutionLayer *layer : qAsConst(m_layers)) {
        out << layer->property(QStringLiteral("name")).toString() << layer->objectName()
            << layer->solutionId();
        for (PatternItem *item : layer->items()) {
            if (!item->isEnabled())
                continue;
            // Items are hashed in print order with their direction, so a reordered or reversed
            // path gives a different digest.
            const BoundingBox box = item->boundingBox();
            out << item->objectName() << item->startPoint() << item->endPoint() << box.min << box.max;
        }
    }
    m_fingerprint = QCryptographicHash::hash(data, QCryptographicHash::Sha1);
}

void Printer::setItemStatus(PatternItem *item, int bits, bool on)
{
    item->setFlag(bits, on);
    const auto source = m_sourceItems.constFind(item);
    // The source is held by a guarded pointer and may be gone if the given pattern was changed or
    // deleted meanwhile.
    if (source != m_sourceItems.constEnd() && source.value())
        source.value()->setFlag(bits, on);
}

QString Printer::phaseName(int phase)
{
    switch (phase) {
    case PhaseDispense:
        return QStringLiteral("DISPENSE");
    case PhaseCure:
        return QStringLiteral("CURE");
    default:
        return QStringLiteral("NONE");
    }
}

QString Printer::dispenseModeName(int mode)
{
    switch (mode) {
    case DispenseDroplets:
        return QStringLiteral("DISPENSE");
    case DispenseSpray:
        return QStringLiteral("SPRAY");
    default:
        return QStringLiteral("NONE");
    }
}

void Printer::setPlacement(const Coordinate &patternOrigin, const Coordinate &reference,
                           const Coordinate &offset)
{
    m_patternOrigin = patternOrigin;
    m_reference = reference;
    m_offset = offset;
}

Coordinate Printer::baseTransform(const Coordinate &point) const
{
    const Coordinate offset = orZero(m_offset);
    const Coordinate reference = orZero(m_reference);
    // With the origin at (2, 0, 0), the reference at (100, 50, 20) and no offset, the point (10,
    // 0, 0) becomes (108, 50, 20). Unset coordinates count as zero.
    Coordinate q = point - orZero(m_patternOrigin) + reference + offset;
    if (m_surfaceCalibration) {
        q = m_surfaceCalibration->rotate(q);
        const Coordinate r = reference + offset;
        // The surface calibration decides the height, so the pattern's own z is dropped and
        // replaced by the placement height before the slope is applied.
        q.z = r.z;
        q = m_surfaceCalibration->applySlope(q, r);
        // Measured samples take precedence over the height the slope gave.
        if (m_surfaceCalibration->hasSamples())
            q.z = m_surfaceCalibration->sampledHeight(q);
    }
    // Layers and curing are added after the calibration, so the surface is looked up at the
    // printed spot and not at the shifted one. With thickness 5, layer index 2 lifts z from 20 to
    // 30.
    q.z += m_layerIndex * m_layerThickness;
    if (m_phase == PhaseCure)
        q += m_curingOffset;
    return q;
}

Coordinate Printer::transform(const Coordinate &point) const
{
    const Coordinate p = baseTransform(point);
    if (!m_axisCalibration || !m_patternCantOrigin.isSet() || !m_robotCantOrigin.isSet())
        return p;
    // The origin is mapped with the present layer and phase. Shifts that it shares with the point
    // cancel in X and Y, so the robot origin alone decides where the pattern lands there.
    const Coordinate o = baseTransform(m_patternCantOrigin);
    const Coordinate &r = m_robotCantOrigin;
    const Coordinate cant = m_axisCalibration->cant();
    // Each axis picks up a share of the other: with cant.x at 0.01, a point 100 away in x moves 1
    // in y. The height passes through unchanged.
    return Coordinate((p.x - o.x) + (p.y - o.y) * cant.y + r.x, (p.y - o.y) + (p.x - o.x) * cant.x + r.y,
                      p.z);
}

void Printer::updateCantOrigins()
{
    // Both origins must describe the same place, once in the pattern and once on the robot. The
    // last target and position form such a pair; before there is one, the pattern origin is used
    // with its mapped position.
    m_patternCantOrigin = m_lastTarget.isSet() ? m_lastTarget : m_patternOrigin;
    // The base mapping is used because the full transform itself depends on the origins being set
    // here.
    m_robotCantOrigin = m_lastPosition.isSet() ? m_lastPosition : baseTransform(m_patternCantOrigin);
    if (m_axisCalibration) {
        qInfo().noquote() << QStringLiteral("AXIS CANT ORIGIN: pattern=%1 robot=%2 cant=%3")
                                 .arg(m_patternCantOrigin.toString(), m_robotCantOrigin.toString(),
                                      m_axisCalibration->cant().toString());
    }
}

Coordinate Printer::toGivenSpace(const Coordinate &point) const
{
    // Undoes the scaling for the delegate: at scale 2, (10, 0, 0) becomes (5, 0, 0). A zero or
    // non-finite scale cannot be inverted, so the point is returned as it is.
    if (m_scale == 1 || !(m_scale != 0) || !std::isfinite(m_scale) || !point.isSet())
        return point;
    return point * (1.0 / m_scale);
}

ResumeState Printer::resumeState() const
{
    ResumeState state;
    // A printer that has not stopped hands out an empty record.
    if (!m_stop)
        return state;
    state.robotPosition = m_robotPosition;
    state.reference = m_reference;
    state.lastPosition = m_lastPosition;
    state.lastTarget = m_lastTarget;
    state.startPosition = m_startPosition;
    state.offset = m_offset;
    state.lastPrintedIndex = m_lastPrintedIndex;
    state.solutionId = m_currentSolution ? m_currentSolution->property(QStringLiteral("id")).toInt() : 0;
    return state;
}

void Printer::setResumeState(const ResumeState &state)
{
    m_robotPosition = state.robotPosition;
    m_reference = state.reference;
    m_lastPosition = state.lastPosition;
    m_lastTarget = state.lastTarget;
    m_startPosition = state.startPosition;
    m_offset = state.offset;
    m_lastPrintedIndex = state.lastPrintedIndex;
    // Only the id of the solution is kept here; the current solution is left alone. The cant
    // origins are not part of the record and follow from the restored last target and position at
    // the next update.
    m_resumeSolutionId = state.solutionId;
}
