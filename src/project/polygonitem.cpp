/*
 * Implements a polygon that is printed either as an outline or as a filled area, depending on its
 * "filled" property. Vertices come from setVertices() or, one element at a time, from
 * readElement(); both ways end in applyClosingRule(), so a closing vertex that repeats the first
 * is not kept in the list. Outline drawing and printing therefore add the closing edge themselves
 * when isClosed() says so.
 */
#include "polygonitem.h"

#include "checkedxmlreader.h"
#include "convexpartition.h"
#include "itemprinter.h"
#include "itemprinting.h"

#include <QPainterPath>

#include <cmath>

namespace {
// Property names, not flags: both are read with a default of true, so a polygon that sets neither
// is closed and filled.
const QString Closed = QStringLiteral("closed");
const QString Filled = QStringLiteral("filled");
} // namespace

PolygonItem::PolygonItem(QObject *parent)
    : PatternItem(parent)
{
    setObjectName(QStringLiteral("polygon"));
}

PolygonItem::PolygonItem(const PolygonItem &other)
    : PatternItem(other)
    , m_vertices(other.m_vertices)
    , m_velocity(other.m_velocity)
    , m_acceleration(other.m_acceleration)
    , m_featureHeight(other.m_featureHeight)
    , m_surfaceSensing(other.m_surfaceSensing)
{
}

void PolygonItem::setVertices(const QList<Coordinate> &vertices)
{
    m_vertices = vertices;
    applyClosingRule();
}

void PolygonItem::applyClosingRule()
{
    // The vertices (0,0), (10,0), (10,10), (0,0) become the first three, with "closed" set to
    // true. A single vertex is left alone, as it would otherwise match itself and be removed.
    // Differing ends leave "closed" as it was.
    if (m_vertices.size() > 1 && m_vertices.first() == m_vertices.last()) {
        m_vertices.removeLast();
        PropertyObject::setProperty(Closed, true);
    }
}

bool PolygonItem::isClosed() const
{
    return property(Closed, true).toBool();
}

bool PolygonItem::isFilled() const
{
    return property(Filled, true).toBool();
}

QList<QList<Coordinate>> PolygonItem::convexParts(const QList<Coordinate> &vertices)
{
    return convexPartition(vertices);
}

PatternItem *PolygonItem::clone() const
{
    return new PolygonItem(*this);
}

bool PolygonItem::isValid() const
{
    // An empty list is invalid without a reason text, since it counts as a missing value.
    return !m_vertices.isEmpty() && invalidReason().isEmpty();
}

QString PolygonItem::invalidReason() const
{
    if (!std::isfinite(m_velocity) || !std::isfinite(m_acceleration) || !std::isfinite(m_featureHeight))
        return QStringLiteral("a value is not a finite number");
    for (const Coordinate &c : m_vertices) {
        if (!isFinite(c))
            return QStringLiteral("a vertex is not finite");
    }
    if (m_vertices.size() > MaxPoints)
        return QStringLiteral("%1 vertices, more than %2").arg(m_vertices.size()).arg(MaxPoints);
    return QString();
}

Coordinate PolygonItem::startPoint() const
{
    return m_vertices.isEmpty() ? Coordinate() : m_vertices.first();
}

BoundingBox PolygonItem::boundingBox() const
{
    if (m_vertices.isEmpty())
        return BoundingBox();
    // Starts from the first vertex, so the box spans the vertices alone and does not take in the
    // origin.
    BoundingBox box(m_vertices.first(), m_vertices.first());
    for (const Coordinate &c : m_vertices)
        box.unite(c);
    return box;
}

PatternItem *PolygonItem::reversed() const
{
    // A polygon's print has no fixed end: the same order serves both ways.
    return clone();
}

PatternItem *PolygonItem::scaled(double factor) const
{
    auto *copy = new PolygonItem(*this);
    // Works on the copy's own list; feature height, velocity and acceleration are not scaled.
    for (Coordinate &c : copy->m_vertices)
        c = c * factor;
    return copy;
}

PatternItem *PolygonItem::transformed(const QTransform &transform) const
{
    auto *copy = new PolygonItem(*this);
    for (Coordinate &c : copy->m_vertices)
        c = Coordinate::mappedXY(c, transform);
    return copy;
}

QPainterPath PolygonItem::painterPath() const
{
    QPainterPath path;
    if (m_vertices.isEmpty())
        return path;
    path.moveTo(m_vertices.first().x, m_vertices.first().y);
    for (int i = 1; i < m_vertices.size(); ++i)
        path.lineTo(m_vertices.at(i).x, m_vertices.at(i).y);
    // A filled path closes itself when it is filled.
    if (isClosed() && !isFilled())
        path.lineTo(m_vertices.first().x, m_vertices.first().y);
    return path;
}

void PolygonItem::print(ItemPrinter *printer) const
{
    if (!isFilled()) {
        if (m_vertices.isEmpty())
            return;
        // Each printer call reports whether it succeeded, and the first failure ends the outline,
        // so no later edge is drawn from a wrong place.
        if (!printer->moveTo(m_vertices.first()))
            return;
        for (int i = 1; i < m_vertices.size(); ++i) {
            if (!printer->lineTo(m_vertices.at(i)))
                return;
        }
        // The stored list does not repeat the first vertex, so without this stroke a closed
        // outline would lack its last edge.
        if (isClosed())
            printer->lineTo(m_vertices.first());
        return;
    }

    ItemPrinting::printFilledPolygon(m_vertices, printer);
}

void PolygonItem::fromXml(CheckedXmlReader &reader)
{
    PatternItem::fromXml(reader);
    // Has to wait until all children are read: only then is the last vertex known.
    applyClosingRule();
}

bool PolygonItem::readElement(CheckedXmlReader &reader)
{
    // Returns before touching the reader, as the caller will read the same element as an
    // attribute.
    if (reader.name() != QLatin1String("vertex"))
        return false;
    // The vertex's child nodes in document order: an "x", "y" or "z" element sets its
    // component, a text such as (100,200) replaces all three.
    Coordinate vertex(Coordinate::Lowest, Coordinate::Lowest, 0);
    // Reads token by token, because readNextStartElement() would skip the text form of a vertex.
    // Each child element is consumed up to its own end, so the first end element seen here is the
    // vertex's.
    for (;;) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QStringRef tag = reader.name();
            if (tag == QLatin1String("x"))
                vertex.x = number(reader.readElementText());
            else if (tag == QLatin1String("y"))
                vertex.y = number(reader.readElementText());
            else if (tag == QLatin1String("z"))
                vertex.z = number(reader.readElementText());
            else
                reader.skipCurrentElement();
        } else if (token == QXmlStreamReader::Characters) {
            // Line breaks and indentation between "x" and "y" elements also arrive as characters;
            // without the empty test they would overwrite the components read so far. For the text
            // (100,200) followed by a "z" element of 5, the text sets the vertex first and z then
            // becomes 5.
            const QStringRef text = reader.characters().trimmed();
            if (!text.isEmpty())
                vertex = Coordinate::fromString(QString(text.unicode(), text.size()));
        } else if (token == QXmlStreamReader::EndElement || token == QXmlStreamReader::Invalid ||
                   token == QXmlStreamReader::EndDocument) {
            break;
        }
    }
    // A vertex that is still unset is dropped and adds no point, yet the element counts as handled
    // because it has been read to its end.
    if (vertex.isSet())
        m_vertices.append(vertex);
    return true;
}

void PolygonItem::setAttribute(const QString &tag, const QVariant &value)
{
    // A repeated element overwrites the earlier value, and "surfacesensing" counts by its
    // presence, whatever its text. Tags not known here go on to the base class.
    if (tag == QLatin1String("velocity"))
        m_velocity = number(value);
    else if (tag == QLatin1String("acceleration"))
        m_acceleration = number(value);
    else if (tag == QLatin1String("featureheight"))
        m_featureHeight = number(value);
    else if (tag == QLatin1String("surfacesensing"))
        m_surfaceSensing = true;
    else
        PatternItem::setAttribute(tag, value);
}
