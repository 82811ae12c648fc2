/*
 * Keeps a record's values in one map and routes changes through a few virtual steps. Bulk updates
 * and XML attributes both end in setProperty(), which stores a value and then calls
 * notifyChanged(); writing walks the map through writeAttribute(). An override of one step
 * therefore also affects the operations built on it.
 */
#include "propertyobject.h"

#include "coordinate.h"

#include <QColor>
#include <QDomElement>
#include <QDomNamedNodeMap>
#include <QLocale>

PropertyObject::PropertyObject(QObject *parent) : QObject(parent) {}

PropertyObject::PropertyObject(const PropertyObject &other) : QObject(nullptr), m_properties(other.m_properties) {}

PropertyObject::~PropertyObject() = default;

void PropertyObject::setProperty(const QString &name, const QVariant &value)
{
    // Compares through the virtual property(), so an override's answer decides what counts as a
    // change. Setting an invalid value on an absent name stores nothing here.
    if (property(name) == value)
        return;
    m_properties.insert(name, value);
    // Comes after the insert, so that receivers reading the property get the new value.
    notifyChanged(name);
}

QVariant PropertyObject::property(const QString &name, const QVariant &defaultValue) const
{
    // The default stands in only for an absent name; a stored invalid value is returned as it is.
    const auto it = m_properties.constFind(name);
    return it != m_properties.constEnd() ? *it : defaultValue;
}

void PropertyObject::setProperties(const QVariantMap &properties)
{
    // Merges: names not in the given map keep their values, and each effective change notifies
    // separately, so receivers can see a half-updated record.
    for (auto it = properties.begin(); it != properties.end(); ++it)
        setProperty(it.key(), it.value());
}

QString PropertyObject::name() const
{
    return property(QStringLiteral("name")).toString();
}

void PropertyObject::readXml(const QDomElement &element)
{
    const QDomNamedNodeMap attributes = element.attributes();
    for (int i = 0; i < attributes.count(); ++i)
        readAttribute(attributes.item(i).toAttr());
}

void PropertyObject::writeXml(QDomElement &element) const
{
    for (auto it = m_properties.begin(); it != m_properties.end(); ++it)
        writeAttribute(element, it.key(), it.value());
}

void PropertyObject::notifyChanged(const QString &name)
{
    emit propertyChanged(name);
}

void PropertyObject::readAttribute(const QDomAttr &attribute)
{
    // Only the id becomes a number, 0 when its text is not an integer. Other attributes are stored
    // as strings, so a double written as "0.5" comes back as text unless an override converts it.
    if (attribute.name() == QLatin1String("id"))
        setProperty(QStringLiteral("id"), attribute.value().toInt());
    else
        setProperty(attribute.name(), attribute.value());
}

void PropertyObject::writeAttribute(QDomElement &element, const QString &name, const QVariant &value) const
{
    element.setAttribute(name, valueText(value));
}

QString PropertyObject::valueText(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::QColor:
        return value.value<QColor>().name();
    default:
        // The Coordinate type id is obtained at run time and cannot be a case label.
        if (value.userType() == Coordinate::typeId())
            return Coordinate::toString(value.value<Coordinate>());
        return value.toString();
    }
}

int PropertyObject::id() const
{
    // An absent id reads as 0, the same as a stored 0.
    return property(QStringLiteral("id")).toInt();
}

void PropertyObject::setId(int id)
{
    setProperty(QStringLiteral("id"), id);
}

void PropertyObject::setName(const QString &name)
{
    setProperty(QStringLiteral("name"), name);
}
