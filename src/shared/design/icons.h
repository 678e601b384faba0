#pragma once

// The few line icons the shared pieces need, drawn in code in any colour and size.

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace veltrix::ui {

enum class IconKind { search, searchOff, inbox, arrowUp, arrowDown, firstPage, previousPage, nextPage, lastPage, check, warning, info, close };

QPixmap iconPixmap(IconKind kind, const QColor &color, int size, qreal devicePixelRatio = 1.0);
QIcon icon(IconKind kind, const QColor &color, int size = 18);

} // namespace veltrix::ui
