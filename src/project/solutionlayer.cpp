#include "solutionlayer.h"

#include "checkedxmlreader.h"
#include "patternitem.h"

#include <QChildEvent>
#include <QDomAttr>

SolutionLayer::SolutionLayer(QObject *parent)
    : PropertyObject(parent)
{
    setObjectName(QStringLiteral("SolutionLayer"));
    setProperty(QStringLiteral("enabled"), true);
}

SolutionLayer::SolutionLayer(CheckedXmlReader &reader, QObject *parent)
    : PropertyObject(parent)
{
    setProperty(QStringLiteral("enabled"), true);
    // Colour channels are fractions 0..1 of full intensity; an absent one is 0.
    float red = 0, green = 0, blue = 0;
    while (reader.readNextStartElement()) {
        const QStringRef tag = reader.name();
        if (tag == QLatin1String("solutionname"))
            setProperty(QStringLiteral("name"), reader.readElementText());
        else if (tag == QLatin1String("solutionlayercolorred"))
            red = reader.readElementText().toFloat();
        else if (tag == QLatin1String("solutionlayercolorgreen"))
            green = reader.readElementText().toFloat();
        else if (tag == QLatin1String("solutionlayercolorblue"))
            blue = reader.readElementText().toFloat();
        else
            reader.skipCurrentElement();
    }
    // Out-of-range or non-numeric fractions are held to the channel's range.
    const auto channel = [](float f) { return f > 0 ? (f < 1 ? double(f) : 1.0) : 0.0; };
    setProperty(QStringLiteral("color"), QColor::fromRgbF(channel(red), channel(green), channel(blue), 1));
}

SolutionLayer::~SolutionLayer()
{
    clearItems();
}

void SolutionLayer::readAttribute(const QDomAttr &attribute)
{
    const QString name = attribute.name(), text = attribute.value();
    if (name == QLatin1String("enabled")) {
        setProperty(name, text != QLatin1String("false") && text != QLatin1String("0") && !text.isEmpty());
    } else if (name == QLatin1String("color") && QColor::isValidColor(text)) {
        setProperty(name, QColor(text));
    } else if (name == QLatin1String("solution")) {
        bool ok = false;
        const int id = text.toInt(&ok);
        if (ok)
            setProperty(name, id);
        else
            PropertyObject::readAttribute(attribute);
    } else {
        PropertyObject::readAttribute(attribute);
    }
}

void SolutionLayer::addItem(PatternItem *item)
{
    // An item that has the layer as its parent is in the list already (childEvent keeps it so);
    // only then is the list searched. One connection per item: a pattern of 100,000 items pays
    // for each at loading and again at closing.
    if (!item || (item->parent() == this && m_items.contains(item)))
        return;
    m_items.append(item);
    item->setParent(this);
    connect(item, &PatternItem::changed, this, [this, item] { emit itemChanged(item); });
}

void SolutionLayer::childEvent(QChildEvent *event)
{
    // The child may be half destroyed: only its address is compared.
    if (event->removed()) {
        const QObject *child = event->child();
        for (int i = m_items.size() - 1; i >= 0; --i) {
            if (m_items.at(i) == child) {
                m_items.removeAt(i);
                break;
            }
        }
    }
    PropertyObject::childEvent(event);
}

QList<PatternItem *> SolutionLayer::enabledItems() const
{
    QList<PatternItem *> result;
    for (PatternItem *item : m_items) {
        if (item->flags() & ItemFlag::Enabled)
            result.append(item);
    }
    return result;
}

void SolutionLayer::clearItems()
{
    const QList<PatternItem *> items = m_items;
    m_items.clear();
    qDeleteAll(items);
}

bool SolutionLayer::isEnabled() const
{
    return property(QStringLiteral("enabled"), true).toBool();
}

void SolutionLayer::setEnabled(bool enabled)
{
    setProperty(QStringLiteral("enabled"), enabled);
}

QColor SolutionLayer::color() const
{
    return property(QStringLiteral("color")).value<QColor>();
}

void SolutionLayer::setColor(const QColor &color)
{
    setProperty(QStringLiteral("color"), color);
}

int SolutionLayer::solutionId() const
{
    return property(QStringLiteral("solution")).toInt();
}
