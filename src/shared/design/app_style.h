#pragma once

#include <QProxyStyle>

namespace veltrix::ui {

// Fusion with the brand's check boxes and radio buttons; the style's own dotted
// focus rectangle is dropped because FocusRing draws the keyboard focus.
class AppStyle : public QProxyStyle {
    Q_OBJECT
public:
    explicit AppStyle(QStyle *base = nullptr);

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;
};

} // namespace veltrix::ui
