#include "ClassicStyle.h"

#include <QProgressBar>
#include <QStyleFactory>
#include <QStyleOptionProgressBar>

namespace varnel {

ClassicStyle::ClassicStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Windows"))) {}

void ClassicStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const
{
    // The common style hands each block of a bar over with an empty state, and the
    // "Windows" style reads a missing State_Horizontal as a vertical bar, whose blocks
    // it joins into one solid fill. Tell it the truth about horizontal bars.
    const auto* bar = qobject_cast<const QProgressBar*>(widget);
    if (element == PE_IndicatorProgressChunk && bar != nullptr && bar->orientation() == Qt::Horizontal) {
        if (const auto* chunk = qstyleoption_cast<const QStyleOptionProgressBar*>(option)) {
            QStyleOptionProgressBar horizontal(*chunk);
            horizontal.state |= State_Horizontal;
            QProxyStyle::drawPrimitive(element, &horizontal, painter, widget);
            return;
        }
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

}  // namespace varnel
