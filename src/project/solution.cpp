/*
 * Keeps a solution's settings as named properties and turns them into typed answers: colours,
 * wells, coordinates and well references. Attributes read from a file are converted to those types
 * on entry, so the getters need no knowledge of the file's text. Missing values are settled at
 * reading time, by a default or by an unset result.
 */
#include "solution.h"

#include <QDomAttr>
#include <QLocale>

namespace {
const QString kWell = QStringLiteral("well");
const QString kCoordinate = QStringLiteral("coordinate");
const QString kPlate = QStringLiteral("plate");

// A well reference: the stored int, or the solution's own id when absent or negative.
int wellReference(const PropertyObject &solution, const QString &name)
{
    // With id 3, a stored -1 or no value gives 3, while a stored 5 gives 5. The id is looked up at
    // each call, so the fallback follows a later change of id.
    const int ownId = solution.id();
    const int value = solution.property(name, ownId).toInt();
    return value < 0 ? ownId : value;
}
} // namespace

Solution::Solution(QObject *parent)
    : PropertyObject(parent)
{
    PropertyObject::setProperty(QStringLiteral("draw_distance"), -1);
    PropertyObject::setProperty(QStringLiteral("draw_units"), 0);
    PropertyObject::setProperty(QStringLiteral("reload_time"), 10.0);
    PropertyObject::setProperty(QStringLiteral("empty_time"), 20.0);
    PropertyObject::setProperty(QStringLiteral("mix_time"), 0.0);
    PropertyObject::setProperty(QStringLiteral("rinse_cycles"), 3);
    PropertyObject::setProperty(QStringLiteral("color"), QColor(255, 255, 255, 255));
    // A negative reference makes wellReference answer with the solution's own id, so a new
    // solution uses its own well for waste and rinse.
    PropertyObject::setProperty(QStringLiteral("waste_well"), -1);
    PropertyObject::setProperty(QStringLiteral("rinse_well"), -1);
}

QColor Solution::colorOf(const QVariant &value)
{
    // A real colour is returned unchanged, alpha included; only other values take the way through
    // text.
    if (value.userType() == QMetaType::QColor)
        return value.value<QColor>();
    if (value.canConvert<QString>()) {
        const QString text = value.toString();
        // Testing the text first keeps QColor from being built with an unknown name; such a text
        // falls through to the invalid colour below.
        if (QColor::isValidColor(text))
            return QColor(text);
    }
    return QColor();
}

QColor Solution::color() const
{
    return colorOf(property(QStringLiteral("color")));
}

int Solution::plate() const
{
    return property(kPlate, 0).toInt();
}

void Solution::setPlate(int plate)
{
    setProperty(kPlate, plate);
}

Coordinate Solution::well() const
{
    return Coordinate::fromVariant(property(kWell));
}

void Solution::setWell(const Coordinate &well)
{
    setProperty(kWell, well.toVariant());
}

Coordinate Solution::coordinate() const
{
    return Coordinate::fromVariant(property(kCoordinate));
}

int Solution::wasteWell() const
{
    return wellReference(*this, QStringLiteral("waste_well"));
}

int Solution::rinseWell() const
{
    return wellReference(*this, QStringLiteral("rinse_well"));
}

QString Solution::targetText() const
{
    // The fixed coordinate is tested first, so it wins when a well is set as well.
    const Coordinate fixed = coordinate();
    if (fixed.isSet())
        return Coordinate::toString(fixed);
    const Coordinate w = well();
    if (w.isSet()) {
        // In 64 bits: a well or plate read from a file can sit at the edge of the int range.
        const QChar row(static_cast<ushort>(QLatin1Char('A').unicode() + qint64(Coordinate::truncated(w.x))));
        // Plate 0 with well (1, 4, 0) gives "Plate 1: B5": row 1 is added to 'A', and plate and
        // column are shown counted from 1. The column is a double, printed with up to 15
        // significant digits.
        return QStringLiteral("Plate %1: %2%3").arg(qint64(plate()) + 1).arg(row).arg(w.y + 1, 0, 'g', 15);
    }
    return QString();
}

void Solution::readAttribute(const QDomAttr &attribute)
{
    const QString name = attribute.name();
    // Both texts are parsed here and stored in the variant form that well() and coordinate() read
    // back.
    if (name == kWell || name == kCoordinate)
        setProperty(name, Coordinate::fromString(attribute.value()).toVariant());
    else if (name == QLatin1String("waste_well") || name == QLatin1String("rinse_well"))
        setProperty(name, attribute.value().toInt());
    else
        PropertyObject::readAttribute(attribute);
}
