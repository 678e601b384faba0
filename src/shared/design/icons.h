#pragma once

// The few line icons the shared pieces need, drawn in code in any colour and size.

#include <QColor>
#include <QIcon>
#include <QPixmap>

#include <functional>

class QPainter;

namespace veltrix::ui {

enum class IconKind {
    search,
    searchOff,
    inbox,
    business,
    arrowUp,
    arrowDown,
    firstPage,
    previousPage,
    nextPage,
    lastPage,
    check,
    warning,
    info,
    close
};

// Line icons: draw paints on a 24-unit grid with the design's stroke in color
// already set; linePixmap makes one picture of size logical pixels, lineIcon
// the icon at 1x and 2x. Every icon set of the program is drawn through these.
QPixmap linePixmap(const std::function<void(QPainter &)> &draw, const QColor &color, int size, qreal devicePixelRatio);
QIcon lineIcon(const std::function<QPixmap(qreal devicePixelRatio)> &pixmapAt);

QPixmap iconPixmap(IconKind kind, const QColor &color, int size, qreal devicePixelRatio = 1.0);
QIcon icon(IconKind kind, const QColor &color, int size = 18);

} // namespace veltrix::ui
