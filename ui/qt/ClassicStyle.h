#pragma once

// The program's look: Qt's "Windows" style, with the progress bar drawn in separate
// blocks as that style means to draw it.

#include <QProxyStyle>

namespace varnel {

class ClassicStyle : public QProxyStyle {
    Q_OBJECT

public:
    ClassicStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};

}  // namespace varnel
