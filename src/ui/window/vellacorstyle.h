#pragma once
// The application style: the platform's own style, except that scroll bars are always drawn in
// full (never the transient, overlay kind), so the narrow docks keep visible scroll bars.

#include <QProxyStyle>

class VellacorStyle : public QProxyStyle
{
    Q_OBJECT
public:
    // Proxies the given style (owned by this one); null takes the application's default style.
    explicit VellacorStyle(QStyle *style = nullptr);

    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;
};
