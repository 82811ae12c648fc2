/*
 * Reads a pattern file into a Pattern, keeps the user's layer settings across reloads, saves and
 * restores the project-file form, and makes scaled or reordered copies. Setting "path" drives a
 * load: the layers' settings are collected, the layers deleted, the file read, and the settings
 * handed back by layer name. A pattern file is first gathered in a PatternFileContents and moved
 * into the pattern only once the whole document has proved well-formed. Layer entries that find no
 * layer wait in m_unmatchedLayerEntries, which the next reload tries again and writeXml saves.
 */
#include "pattern.h"

#include "checkedxmlreader.h"
#include "dxfimport.h"
#include "filecheck.h"
#include "optimizeorder.h"
#include "patternitem.h"
#include "polygonitem.h"
#include "solutionlayer.h"

#include <QDebug>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <memory>

namespace {
// These names serve both as property names and as attribute names in the project file, so changing
// one makes readXml miss the values already saved.
const QString PathKey = QStringLiteral("path");
const QString OriginKey = QStringLiteral("origin");
const QString FeatureWidthKey = QStringLiteral("featureWidth");

// Text that is not a finite number gives 0; "nan" and "inf" would spread through every length.
double fileNumber(const QString &tag, const QString &text)
{
    const double value = PatternItem::number(text);
    if (std::isfinite(value))
        return value;
    qWarning().noquote()
        << QStringLiteral("Pattern file: %1 \"%2\" is not a finite number; using 0").arg(tag, text.trimmed());
    return 0;
}

// What one pass over a pattern file gathers. The pattern takes it only once the whole file has
// been read without a refusal, so that a file found malformed halfway leaves the pattern as it
// was; what it does not take is deleted with it.
struct PatternFileContents
{
    PatternFileContents(const Pattern &pattern, const QString &path);
    ~PatternFileContents();
    PatternFileContents(const PatternFileContents &) = delete;
    PatternFileContents &operator=(const PatternFileContents &) = delete;

    // The root element's children, from its start to its end.
    void read(CheckedXmlReader &reader);
    void readItem(CheckedXmlReader &reader, const QString &tag);
    double multiplierValue(const QString &tag, const QString &text, double current) const;
    // First layer of that name: the pattern's own, then those of the file so far.
    SolutionLayer *layer(const QString &name);

    QString path;
    // Borrowed from the pattern and only searched; the destructor leaves them alone, unlike the
    // layers below.
    QList<SolutionLayer *> existingLayers;
    Coordinate multiplier;
    Coordinate canvasSize;
    double gridSpacing = 0;
    bool continuous = false;
    bool noReturn = false;
    bool enableSpraying = false;
    // Tells a file that gives no feature width, where the pattern's own stays, from one that gives
    // 0.
    bool hasFeatureWidth = false;
    double featureWidth = 0;
    // Owned here until readPatternFile passes them to addLayer and empties the list.
    QList<SolutionLayer *> layers;
    SolutionLayer *lastLayer = nullptr;
    QString lastLayerName;
    // Items wait with their layer until the whole file is read: whether a fill's serpentine
    // stays within the point limit depends on the feature width, which may come last.
    QList<QPair<PatternItem *, SolutionLayer *>> placed;
    // Dropped items by reason. readItem returns at the first check that fails, so an item is
    // counted under one reason only.
    int invalid = 0;
    int withoutLayer = 0;
    int unpartitionable = 0;
};

// Starts from the pattern's present values, so that a setting the file does not mention is written
// back unchanged.
PatternFileContents::PatternFileContents(const Pattern &pattern, const QString &path_)
    : path(path_)
    , existingLayers(pattern.layers())
    , multiplier(pattern.multiplier())
    , canvasSize(pattern.canvasSize())
    , gridSpacing(pattern.gridSpacing())
    , continuous(pattern.isContinuous())
    , noReturn(pattern.noReturn())
    , enableSpraying(pattern.enableSpraying())
{
}

// Runs with full lists when the file is refused, and with empty ones once readPatternFile has
// taken the contents. Items in placed have not been added to their layer yet, so deleting both
// lists frees nothing twice.
PatternFileContents::~PatternFileContents()
{
    for (const auto &entry : qAsConst(placed))
        delete entry.first;
    qDeleteAll(layers);
}

// Remembers the last hit, so a run of items naming one layer searches once. The cache stays right
// while reading because layers are only appended, which cannot change which one comes first. With
// two layers "A" in the file, items naming "A" read after both still go to the first. After a hit
// lastLayerName holds the name just found, which readItem relies on; a miss leaves the cache as it
// was.
SolutionLayer *PatternFileContents::layer(const QString &name)
{
    // Items of one layer mostly come together.
    if (lastLayer && name == lastLayerName)
        return lastLayer;
    for (const QList<SolutionLayer *> *list : {&existingLayers, &layers}) {
        for (SolutionLayer *layer : *list) {
            if (layer->name() == name) {
                lastLayer = layer;
                lastLayerName = layer->name();
                return layer;
            }
        }
    }
    return nullptr;
}

double PatternFileContents::multiplierValue(const QString &tag, const QString &text, double current) const
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (ok && std::isfinite(value))
        return value;
    qWarning().noquote() << QStringLiteral("Pattern file: %1 \"%2\" is not a number; keeping %3")
                                .arg(tag, text.trimmed())
                                .arg(current);
    return current;
}

void PatternFileContents::read(CheckedXmlReader &reader)
{
    // Each branch must consume its element to the end. An element left open would make the next
    // readNextStartElement stop at that element's own end tag and return false, and the rest of
    // the file would be passed over.
    while (reader.readNextStartElement()) {
        const QString tag = reader.nameString();
        if (tag == QLatin1String("xmultiplier")) {
            multiplier.x = multiplierValue(tag, reader.readElementText(), multiplier.x);
        } else if (tag == QLatin1String("ymultiplier")) {
            multiplier.y = multiplierValue(tag, reader.readElementText(), multiplier.y);
        } else if (tag == QLatin1String("featurewidth")) {
            featureWidth = fileNumber(tag, reader.readElementText());
            hasFeatureWidth = true;
        } else if (tag == QLatin1String("gridspacing")) {
            gridSpacing = fileNumber(tag, reader.readElementText());
        } else if (tag == QLatin1String("continuous")) {
            // The element's presence is what counts, here and for the other two flags; its content
            // is skipped unread.
            continuous = true;
            reader.skipCurrentElement();
        } else if (tag == QLatin1String("noreturn")) {
            noReturn = true;
            reader.skipCurrentElement();
        } else if (tag == QLatin1String("enablesprayingforpattern")) {
            enableSpraying = true;
            reader.skipCurrentElement();
        } else if (tag == QLatin1String("canvaswidth")) {
            canvasSize.x = fileNumber(tag, reader.readElementText());
        } else if (tag == QLatin1String("canvasheight")) {
            canvasSize.y = fileNumber(tag, reader.readElementText());
        } else if (tag == QLatin1String("solutionlayer")) {
            // Appended at once, so that the items that follow can find the layer by name; an item
            // placed before its layer's definition is dropped.
            layers.append(new SolutionLayer(reader));
        } else {
            readItem(reader, tag);
        }
    }
}

// Creates the item for the tag, lets it read itself, then checks in turn its validity, its layer
// and, for a filled polygon, its convex parts. The unique_ptr deletes the item on every early
// return; only an item that passes all the checks is released into placed.
void PatternFileContents::readItem(CheckedXmlReader &reader, const QString &tag)
{
    std::unique_ptr<PatternItem> item(PatternItem::create(tag));
    // An unknown tag is skipped whole and is not counted as a dropped item.
    if (!item) {
        qDebug() << "Unhandled tag: " << tag;
        reader.skipCurrentElement();
        return;
    }
    item->fromXml(reader);
    if (!item->isValid()) {
        const QString reason = item->invalidReason();
        if (reason.isEmpty())
            qDebug() << "Invalid item: " << item->objectName();
        else
            qWarning() << "Invalid item: " << item->objectName() << reason;
        ++invalid;
        return;
    }
    SolutionLayer *target = layer(item->solution());
    if (!target) {
        qWarning().noquote() << QStringLiteral("Pattern file %1: a %2 names the layer \"%3\", which "
                                               "no solutionlayer before it defines; dropped")
                                    .arg(path, tag, item->solution());
        ++withoutLayer;
        return;
    }
    // A filled polygon prints as its convex parts: without any it would print nothing.
    const auto *polygon = qobject_cast<const PolygonItem *>(item.get());
    if (polygon && polygon->isFilled() && PolygonItem::convexParts(polygon->vertices()).isEmpty()) {
        qWarning().noquote()
            << QStringLiteral("Pattern file %1: a filled polygon cannot be split into convex parts; dropped")
                   .arg(path);
        ++unpartitionable;
        return;
    }
    // The same name, in the one text the layer's items share rather than a copy each.
    item->setSolution(lastLayerName);
    placed.append({item.release(), target});
}

// Takes the attributes only, as texts by name; writeXml turns them back into attributes.
QVariantMap attributesOf(const QDomElement &element)
{
    QVariantMap map;
    const QDomNamedNodeMap attributes = element.attributes();
    for (int i = 0; i < attributes.count(); ++i) {
        const QDomAttr a = attributes.item(i).toAttr();
        map.insert(a.name(), a.value());
    }
    return map;
}

// Takes the first layer of that name out of free, or null: same-named layers take the entries
// of their name in turn.
SolutionLayer *takeLayerNamed(QList<SolutionLayer *> &free, const QString &name)
{
    for (int i = 0; i < free.size(); ++i)
        if (free.at(i)->name() == name)
            return free.takeAt(i);
    return nullptr;
}
} // namespace

Pattern::Pattern(QObject *parent)
    : PropertyObject(parent)
{
}

// Deletes the layers while m_layers still exists, since the destroyed handler set up in addLayer
// edits that list.
Pattern::~Pattern()
{
    clearLayers();
}

void Pattern::setProperty(const QString &name, const QVariant &value)
{
    if (name != PathKey) {
        PropertyObject::setProperty(name, value);
        return;
    }
    PropertyObject::setProperty(name, value);
    // A reload replaces what an earlier load brought; the layers' settings (and the project
    // file's entries that matched nothing so far) are kept for the layers of the same name.
    QList<QVariantMap> entries;
    // The settings must be copied out before clearLayers deletes the layers that hold them.
    for (SolutionLayer *layer : qAsConst(m_layers))
        entries.append(layer->properties());
    // The live layers' settings go first, so that they win over an older unmatched entry of the
    // same name. The stored list is emptied next because applyLayerEntries puts back whatever
    // still finds no layer; if the file brings no layers at all, every entry ends up there and
    // waits for a later load.
    entries.append(m_unmatchedLayerEntries);
    m_unmatchedLayerEntries.clear();
    clearLayers();
    load(value.toString());
    applyLayerEntries(entries);
}

QVariant Pattern::property(const QString &name, const QVariant &defaultValue) const
{
    const QVariant value = PropertyObject::property(name, defaultValue);
    // Only an origin without a value is computed, so one the user has set is not moved when the
    // bounds change.
    if (!value.isValid() && name == OriginKey) {
        if (m_bounds.isEmpty())
            return Coordinate().toVariant();
        // The middle of each axis: bounds from 10 to 30 give 10 + 20 * 0.5 = 20.
        const Coordinate &lo = m_bounds.min, &hi = m_bounds.max;
        return Coordinate(lo.x + (hi.x - lo.x) * 0.5, lo.y + (hi.y - lo.y) * 0.5, lo.z + (hi.z - lo.z) * 0.5)
            .toVariant();
    }
    return value;
}

// Only the last suffix goes: "parts/frame.v2.xml" gives "frame.v2".
QString Pattern::name() const
{
    return QFileInfo(path()).completeBaseName();
}

// With the relays in addLayer this makes changed() the one signal that covers the pattern's own
// properties, its layers and their items.
void Pattern::notifyChanged(const QString &name)
{
    PropertyObject::notifyChanged(name);
    emit changed();
}

// Goes through property(), and so gets the centre of the bounds when no origin is stored.
Coordinate Pattern::origin() const
{
    return Coordinate::fromVariant(property(OriginKey));
}

// 0 when no feature width is stored, as an invalid QVariant converts to 0.
double Pattern::featureWidth() const
{
    return property(FeatureWidthKey).toDouble();
}

QString Pattern::path() const
{
    return property(PathKey).toString();
}

void Pattern::addLayer(SolutionLayer *layer)
{
    // Adding a layer twice would connect its signals twice, and each change would then be reported
    // twice.
    if (!layer || m_layers.contains(layer))
        return;
    m_layers.append(layer);
    layer->setParent(this);
    connect(layer, &PropertyObject::propertyChanged, this, [this, layer](const QString &prop) {
        emit changed();
        emit layerChanged(layer, prop);
    });
    connect(layer, &SolutionLayer::itemChanged, this, [this](PatternItem *item) {
        emit changed();
        emit itemChanged(item);
    });
    // A layer deleted by other code drops out of the list by itself, so m_layers keeps no dangling
    // pointer.
    connect(layer, &QObject::destroyed, this, [this, layer] { m_layers.removeAll(layer); });
}

void Pattern::removeLayer(SolutionLayer *layer)
{
    // Deletes only a layer that was in the list; null or another pattern's layer is left alone. By
    // the time the destroyed handler runs the entry is already gone, and it finds nothing to
    // remove.
    if (m_layers.removeAll(layer))
        delete layer;
}

void Pattern::clearLayers()
{
    // Works on a copy because each deletion fires the destroyed handler, which edits m_layers;
    // deleting straight from m_layers would change the list while it is being walked.
    const QList<SolutionLayer *> layers = m_layers;
    m_layers.clear();
    qDeleteAll(layers);
}

SolutionLayer *Pattern::layer(const QString &name) const
{
    for (SolutionLayer *layer : m_layers) {
        if (layer->name() == name)
            return layer;
    }
    return nullptr;
}

QList<SolutionLayer *> Pattern::enabledLayers() const
{
    QList<SolutionLayer *> result;
    for (SolutionLayer *layer : m_layers) {
        if (layer->isEnabled())
            result.append(layer);
    }
    return result;
}

QList<PatternItem *> Pattern::selectedItems() const
{
    QList<PatternItem *> result;
    for (SolutionLayer *layer : m_layers) {
        for (PatternItem *item : layer->items()) {
            if (item->flags() & ItemFlag::Selected)
                result.append(item);
        }
    }
    return result;
}

int Pattern::itemCount() const
{
    int count = 0;
    for (SolutionLayer *layer : m_layers)
        count += layer->items().size();
    return count;
}

// The bounds as seen from p: an x range of 10 to 30 with p.x = 20 becomes -10 to 10. Empty bounds
// are returned as they are, having no corners to shift.
BoundingBox Pattern::extentRelativeTo(const Coordinate &p) const
{
    if (m_bounds.isEmpty())
        return m_bounds;
    BoundingBox box;
    for (int a = 0; a < 3; ++a) {
        const double d1 = m_bounds.min[a] - p[a], d2 = m_bounds.max[a] - p[a];
        box.min[a] = std::min(d1, d2);
        box.max[a] = std::max(d1, d2);
    }
    return box;
}

void Pattern::addLoadProblem(const QString &problem)
{
    m_loadProblems << problem;
}

void Pattern::load(const QString &path)
{
    // Reset before the file is looked at, so that the report afterwards speaks of this load alone.
    m_bounds = BoundingBox();
    m_loadError.clear();
    m_loadProblems.clear();
    m_droppedItems = 0;
    // Only the last suffix is compared, in lower case: "plate.v2.DXF" is a drawing,
    // "plate.dxf.xml" is not.
    const bool drawing = QFileInfo(path).suffix().toLower() == QLatin1String("dxf");
    if (!drawing) {
        readPatternFile(path); // reads through FileCheck, which refuses what it must not read
        return;
    }
    // dxflib's reader says nothing of a file it refuses: the refusal is known here first.
    const QString refused = FileCheck::checkReadable(path, FileCheck::MaxDrawingBytes);
    if (!refused.isEmpty()) {
        m_loadError = refused;
        m_loadProblems << refused;
        qWarning().noquote() << QStringLiteral("Pattern file refused: %1").arg(refused);
        return;
    }
    importDxf(this, path);
}

// Adds to the present layers, bounds and load report without resetting them; load() does the
// resetting before it calls this. Nothing is taken from the file until the document has been read
// to its end without an error. Then the order matters: settings and layers first, items last,
// because the item check needs the final feature width and the items need their layers in place.
void Pattern::readPatternFile(const QString &path)
{
    // Declared outside the block so that it outlives the raw bytes and the decoded text, which are
    // freed at the closing brace before the items are built.
    std::unique_ptr<CheckedXmlReader> reader;
    {
        QByteArray content;
        QString text;
        QString error;
        bool utf8 = false;
        if (!FileCheck::readWholeFile(path, FileCheck::MaxDocumentBytes, &content, &error) ||
            !FileCheck::decodeXml(content, &text, &error, &utf8)) {
            refuseFile(error);
            return;
        }
        // The reader keeps its own copy of the document: the bytes when they are UTF-8 as they
        // stand, else the decoded text.
        reader.reset(utf8 ? new CheckedXmlReader(content) : new CheckedXmlReader(text));
    }
    PatternFileContents file(*this, path);
    // A different root element is not refused at once: the loop below still reads to the end, so a
    // malformed document is reported as such rather than as one without a pattern.
    const bool hasRoot = reader->readNextStartElement() && reader->name() == QLatin1String("pattern");
    if (hasRoot)
        file.read(*reader);
    // What follows the root must be well-formed too.
    while (!reader->atEnd())
        reader->readNext();
    if (reader->hasError()) {
        refuseFile(reader->errorString());
        return;
    }
    FileCheck::warnCutTexts(QStringLiteral("Pattern file %1").arg(path), reader->longTexts());
    // Frees the reader's copy of the document before the items are handed over; its error and its
    // long texts have been used by now.
    reader.reset();
    // Well-formed XML of another kind is a load problem but not a load error: m_loadError stays
    // empty and the pattern's settings and layers are left alone.
    if (!hasRoot) {
        m_loadProblems << QStringLiteral("The file has no \"pattern\" element.");
        qWarning().noquote() << QStringLiteral("Pattern file %1: %2").arg(path, m_loadProblems.last());
        return;
    }

    m_multiplier = file.multiplier;
    m_canvasSize = file.canvasSize;
    m_gridSpacing = file.gridSpacing;
    m_continuous = file.continuous;
    m_noReturn = file.noReturn;
    m_enableSpraying = file.enableSpraying;
    if (file.hasFeatureWidth)
        setProperty(FeatureWidthKey, file.featureWidth);
    for (SolutionLayer *layer : qAsConst(file.layers))
        addLayer(layer);
    // The pattern owns these layers now; left in the list they would be deleted again by the
    // destructor of file.
    file.layers.clear();

    // Read after the file's own value has been stored, so it is the file's width if it gives one,
    // else the pattern's earlier one.
    const double width = featureWidth();
    int tooLarge = 0;
    const auto placed = std::move(file.placed);
    // Guarantees that the list is empty whatever the move left in it. From here the loop below
    // must either hand each item to its layer or delete it.
    file.placed.clear();
    for (const auto &entry : placed) {
        PatternItem *item = entry.first;
        const qint64 count = item->pointCount(width);
        // An item with exactly MaxPoints points is still kept.
        if (count > PatternItem::MaxPoints) {
            qWarning() << "Invalid item: " << item->objectName()
                       << QStringLiteral("%1 points at feature width %2, more than %3")
                              .arg(count)
                              .arg(width)
                              .arg(PatternItem::MaxPoints);
            delete item;
            ++tooLarge;
            continue;
        }
        entry.second->addItem(item);
        // Only kept items widen the bounds, so a dropped one cannot shift the default origin.
        m_bounds.unite(item->boundingBox());
    }
    dropItems(file.withoutLayer, QStringLiteral("the layer they name is not defined before them"));
    dropItems(file.invalid, QStringLiteral("invalid (see the log)"));
    dropItems(file.unpartitionable, QStringLiteral("filled polygons that cannot be split into convex parts"));
    dropItems(tooLarge, QStringLiteral("more points than can be printed"));
}

void Pattern::refuseFile(const QString &reason)
{
    m_loadError = reason;
    m_loadProblems << reason;
    qWarning().noquote() << QStringLiteral("Pattern file refused: %1").arg(reason);
}

// Adds up over the reasons: 2 items without a layer, none invalid and 1 that is too large make
// m_droppedItems 3 and give two lines, as a count of 0 adds none.
void Pattern::dropItems(int count, const QString &why)
{
    if (count <= 0)
        return;
    m_droppedItems += count;
    m_loadProblems << QStringLiteral("%1 item(s) dropped: %2.").arg(count).arg(why);
}

// Gives each entry to a layer of its name and stores the rest. With one layer "A" and two entries
// "A", the first is applied and the second goes to m_unmatchedLayerEntries.
void Pattern::applyLayerEntries(const QList<QVariantMap> &entries)
{
    // Same-named layers take the entries of their name in turn: the second layer "A" the
    // second entry "A".
    QList<SolutionLayer *> free = m_layers;
    for (const QVariantMap &entry : entries) {
        const QString name = entry.value(QStringLiteral("name")).toString();
        SolutionLayer *match = takeLayerNamed(free, name);
        if (!match) {
            m_unmatchedLayerEntries.append(entry);
            continue;
        }
        match->setProperties(entry);
    }
}

void Pattern::readXml(const QDomElement &element)
{
    const QDomNamedNodeMap attributes = element.attributes();
    // The path goes first because setting it loads the file, which may set the feature width and
    // brings the layers matched below. The other attributes then override what the file said. The
    // loop cannot be relied on for this, as a QDomNamedNodeMap has no defined order.
    if (element.hasAttribute(PathKey))
        readAttribute(attributes.namedItem(PathKey).toAttr());
    for (int i = 0; i < attributes.count(); ++i) {
        const QDomAttr attribute = attributes.item(i).toAttr();
        if (attribute.name() == PathKey)
            continue;
        // Feature width and origin are stored as typed values when they parse to finite numbers;
        // any other text falls through to readAttribute like an ordinary attribute.
        if (attribute.name() == FeatureWidthKey) {
            bool ok = false;
            const double width = attribute.value().toDouble(&ok);
            if (ok && std::isfinite(width)) {
                setProperty(FeatureWidthKey, width);
                continue;
            }
        } else if (attribute.name() == OriginKey) {
            const Coordinate origin = Coordinate::fromString(attribute.value());
            if (origin.isSet() && PatternItem::isFinite(origin)) {
                setProperty(OriginKey, origin.toVariant());
                continue;
            }
        }
        readAttribute(attribute);
    }

    // Taken only after the path has been handled, since the load replaces the layers and earlier
    // pointers would dangle.
    QList<SolutionLayer *> free = m_layers;
    const QDomElement layers = element.firstChildElement(QStringLiteral("layers"));
    for (QDomElement entry = layers.firstChildElement(QStringLiteral("layer")); !entry.isNull();
         entry = entry.nextSiblingElement(QStringLiteral("layer"))) {
        const QString name = entry.attribute(QStringLiteral("name"));
        SolutionLayer *match = takeLayerNamed(free, name);
        if (!match) {
            // Kept as it is, so that saving the project does not lose it (a missing file, say).
            m_unmatchedLayerEntries.append(attributesOf(entry));
            continue;
        }
        match->readXml(entry);
    }
}

void Pattern::writeXml(QDomElement &element) const
{
    PropertyObject::writeXml(element);
    QDomDocument document = element.ownerDocument();
    QDomElement layers = document.createElement(QStringLiteral("layers"));
    // Layers are written in list order, which is the order in which same-named entries are dealt
    // out again on reading.
    for (SolutionLayer *layer : m_layers) {
        QDomElement entry = document.createElement(QStringLiteral("layer"));
        layer->writeXml(entry);
        layers.appendChild(entry);
    }
    // These follow the entries of the live layers. With one layer "A" and one unmatched entry "A",
    // reading back gives the layer its own entry first and leaves the other unmatched again.
    for (const QVariantMap &attributes : m_unmatchedLayerEntries) {
        QDomElement entry = document.createElement(QStringLiteral("layer"));
        for (auto it = attributes.begin(); it != attributes.end(); ++it)
            entry.setAttribute(it.key(), PropertyObject::valueText(it.value()));
        layers.appendChild(entry);
    }
    element.appendChild(layers);
}

void Pattern::copyPropertiesOf(const Pattern &other)
{
    // Stored directly: going through setProperty would load the file of "path" again.
    for (auto it = other.properties().begin(); it != other.properties().end(); ++it)
        storeProperty(it.key(), it.value());
}

Pattern *Pattern::scaled(double factor) const
{
    auto *copy = new Pattern;
    // Must come before the feature width is set below, or the copied, unscaled value would
    // overwrite the scaled one.
    copy->copyPropertiesOf(*this);
    copy->m_multiplier = Coordinate(1, 1, 1);
    copy->m_gridSpacing = m_gridSpacing;
    copy->m_continuous = m_continuous;
    copy->m_enableSpraying = m_enableSpraying;
    copy->m_noReturn = m_noReturn;
    copy->m_canvasSize = m_canvasSize * factor;
    if (!m_bounds.isEmpty()) {
        // Uniting both scaled corners keeps min below max even for a negative factor: 2 to 5 times
        // -1 gives the corners -2 and -5, and so the box -5 to -2.
        BoundingBox box;
        box.unite(m_bounds.min * factor);
        box.unite(m_bounds.max * factor);
        copy->m_bounds = box;
    }
    // Scaled along with the items: a width of 0.4 at factor 2.5 becomes 1.
    copy->setProperty(FeatureWidthKey, featureWidth() * factor);
    for (SolutionLayer *layer : m_layers) {
        auto *target = new SolutionLayer;
        target->setProperties(layer->properties());
        for (PatternItem *item : layer->items())
            target->addItem(item->scaled(factor));
        copy->addLayer(target);
    }
    return copy;
}

Pattern *Pattern::optimized() const
{
    auto *copy = new Pattern;
    copy->copyPropertiesOf(*this);
    copy->m_multiplier = m_multiplier;
    copy->m_canvasSize = m_canvasSize;
    copy->m_gridSpacing = m_gridSpacing;
    copy->m_continuous = m_continuous;
    copy->m_enableSpraying = m_enableSpraying;
    copy->m_noReturn = m_noReturn;
    // Copied as they are: reordering or reversing items does not change the area they cover.
    copy->m_bounds = m_bounds;
    for (SolutionLayer *layer : m_layers) {
        auto *target = new SolutionLayer;
        target->setProperties(layer->properties());
        // optimizeOrder returns new parentless copies, which pass to the target layer here; adding
        // them one by one keeps the print order. The source layer and its items stay as they were.
        for (PatternItem *item : optimizeOrder(layer->items()))
            target->addItem(item);
        copy->addLayer(target);
    }
    return copy;
}
