#pragma once
// The base of every record with named, editable values (positions, solutions, plates,
// patterns, layers, items, robots, the dispenser, the calibrations): a sorted map from name to
// variant, one `propertyChanged` per effective change, and the record as one XML element's
// attributes. Generic users (undo commands, item models, file readers) go through the virtual
// operations only, so an override changes every one of them.

#include <QMap>
#include <QObject>
#include <QVariant>

class QDomAttr;
class QDomElement;

class PropertyObject : public QObject
{
    Q_OBJECT
public:
    explicit PropertyObject(QObject *parent = nullptr);
    // A parentless copy of the other's properties; object name and connections stay behind.
    PropertyObject(const PropertyObject &other);
    ~PropertyObject() override;

    virtual void setProperty(const QString &name, const QVariant &value);
    virtual QVariant property(const QString &name, const QVariant &defaultValue = QVariant()) const;
    virtual void setProperties(const QVariantMap &properties);
    virtual QString name() const;
    virtual void readXml(const QDomElement &element);
    virtual void writeXml(QDomElement &element) const;
    virtual void notifyChanged(const QString &name);
    virtual void readAttribute(const QDomAttr &attribute);
    virtual void writeAttribute(QDomElement &element, const QString &name, const QVariant &value) const;

    int id() const;
    void setId(int id);
    void setName(const QString &name);

    // The stored map, sorted by name.
    const QVariantMap &properties() const { return m_properties; }

    // The text form of a value in a file: shortest round-trip doubles, "true"/"false",
    // Coordinates in their canonical text, colours as "#rrggbb".
    static QString valueText(const QVariant &value);

signals:
    void propertyChanged(const QString &name);

protected:
    // Stores without comparing or notifying; for overrides that keep the map in step.
    void storeProperty(const QString &name, const QVariant &value) { m_properties.insert(name, value); }
    void removeStoredProperty(const QString &name) { m_properties.remove(name); }

private:
    PropertyObject &operator=(const PropertyObject &) = delete;
    QVariantMap m_properties;
};
