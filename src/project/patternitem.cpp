/*
 * Gives pattern items their common behaviour: a table from type name to creator, the flag word
 * with its change signal, geometry defaults that yield nothing, and the loop that reads an item's
 * element. create() makes an item by name; fromXml() then offers each child element to
 * readElement() first and to setAttribute() second, so a kind overrides just the step it needs.
 * The "enabled" property is not stored as a property but mapped onto a flag bit, so property
 * writes and setFlag() calls both end in setFlags(), which emits changed().
 */
#include "patternitem.h"

#include "arcitem.h"
#include "checkedxmlreader.h"
#include "fillitem.h"
#include "itemprinter.h"
#include "lineitem.h"
#include "pauseitem.h"
#include "pointitem.h"
#include "polygonitem.h"

#include <QDebug>
#include <QDomElement>
#include <QHash>
#include <QPainterPath>
#include <QTextStream>

#include <cmath>

namespace {

using Registry = QHash<QString, PatternItem::Creator>;

// Filled with the built-in kinds on first use, so static linking cannot lose a registration and
// the order of static initialisers does not matter.
Registry &registry()
{
    static Registry types = [] {
        Registry r;
        r.insert(QStringLiteral("arc"), []() -> PatternItem * { return new ArcItem; });
        r.insert(QStringLiteral("horizfill"),
                 []() -> PatternItem * { return new FillItem(FillItem::Horizontal); });
        r.insert(QStringLiteral("vertfill"),
                 []() -> PatternItem * { return new FillItem(FillItem::Vertical); });
        r.insert(QStringLiteral("line"), []() -> PatternItem * { return new LineItem; });
        r.insert(QStringLiteral("pause"), []() -> PatternItem * { return new PauseItem; });
        r.insert(QStringLiteral("point"), []() -> PatternItem * { return new PointItem; });
        r.insert(QStringLiteral("polygon"), []() -> PatternItem * { return new PolygonItem; });
        return r;
    }();
    return types;
}

} // namespace

PatternItem::PatternItem(QObject *parent)
    : PropertyObject(parent)
{
}

PatternItem::PatternItem(const PatternItem &other)
    : PropertyObject(other)
    , m_solution(other.m_solution)
    , m_flags(other.m_flags)
{
    setObjectName(other.objectName());
}

PatternItem::~PatternItem() = default;

void PatternItem::setProperty(const QString &name, const QVariant &value)
{
    // Routed to the flag word so that a generic property command also emits changed(), and so that
    // property() and isEnabled() cannot disagree.
    if (name == QLatin1String("enabled")) {
        setFlag(ItemFlag::Enabled, value.toBool());
        return;
    }
    PropertyObject::setProperty(name, value);
}

QVariant PatternItem::property(const QString &name, const QVariant &defaultValue) const
{
    if (name == QLatin1String("enabled"))
        return isEnabled();
    return PropertyObject::property(name, defaultValue);
}

QString PatternItem::name() const
{
    return objectName();
}

bool PatternItem::isFilled() const
{
    return false;
}

QPainterPath PatternItem::painterPath() const
{
    return QPainterPath();
}

void PatternItem::print(ItemPrinter *printer) const
{
    // points() is virtual: a kind that overrides only points() prints through here, while one that
    // leaves both alone hands the printer an empty path.
    printer->printPath(points(printer->featureWidth()));
}

QList<Coordinate> PatternItem::points(double) const
{
    return {};
}

qint64 PatternItem::pointCount(double) const
{
    return 0;
}

QString PatternItem::description() const
{
    return QString();
}

void PatternItem::fromXml(CheckedXmlReader &reader)
{
    // Stops at the end of the item's own element. Whatever handles a child must leave the reader
    // at that child's end, or the loop would take a nested end for the item's.
    while (reader.readNextStartElement()) {
        if (readElement(reader))
            continue;
        // Taken before readElementText(), which moves the reader on to the end of the child.
        const QString tag = reader.nameString();
        setAttribute(tag, QVariant(reader.readElementText()));
    }
}

void PatternItem::fromXml(const QDomElement &element)
{
    QString text;
    QTextStream stream(&text);
    // An indent of -1 adds no whitespace, so the text read back has the same nodes as the DOM.
    element.save(stream, -1);
    stream.flush();
    CheckedXmlReader reader(text);
    // Steps onto the root element, because the reader overload expects to stand at the item's
    // start.
    if (reader.readNextStartElement())
        fromXml(reader);
}

void PatternItem::setAttribute(const QString &tag, const QVariant &value)
{
    if (tag == QLatin1String("solution")) {
        m_solution = value.toString();
        return;
    }
    qDebug() << "Unknown attribute: " << tag << " (value=" << value.toString() << ")\n";
}

bool PatternItem::readElement(CheckedXmlReader &)
{
    return false;
}

QString PatternItem::invalidReason() const
{
    return QString();
}

void PatternItem::setFlag(int bits, bool on)
{
    // From flags 0x02, setFlag(0x01, true) gives 0x03, and setFlag(0x02, false) then gives 0x01;
    // bits outside the mask keep their state.
    setFlags(on ? (m_flags | bits) : (m_flags & ~bits));
}

void PatternItem::setFlags(int value)
{
    // Writing the same value emits nothing, so listeners are not woken for a change that did not
    // happen.
    if (value == m_flags)
        return;
    m_flags = value;
    emit changed();
}

int PatternItem::registerType(const QString &typeName, Creator creator)
{
    Registry &r = registry();
    r.insert(typeName, creator);
    return r.size();
}

PatternItem *PatternItem::create(const QString &typeName)
{
    const Registry &r = registry();
    const auto it = r.constFind(typeName);
    // A name registered with a null creator is treated like an unknown name.
    if (it == r.constEnd() || !*it)
        return nullptr;
    return (*it)();
}

double PatternItem::number(const QVariant &value)
{
    bool ok = false;
    const double d = value.toString().toDouble(&ok);
    return ok ? d : 0;
}

bool PatternItem::isFinite(const Coordinate &c)
{
    return std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z);
}
