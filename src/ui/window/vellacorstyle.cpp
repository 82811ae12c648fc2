/*
 * Forwards each style hint to the proxied style, except the transient scroll bar hint, which it
 * answers with 0.
 */
#include "vellacorstyle.h"

VellacorStyle::VellacorStyle(QStyle *style)
    : QProxyStyle(style)
{
}

int VellacorStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                             QStyleHintReturn *returnData) const
{
    if (hint == QStyle::SH_ScrollBar_Transient)
        return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}
