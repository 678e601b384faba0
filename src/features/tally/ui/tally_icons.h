#pragma once

// The line icons of the home screen that the shared set does not have, drawn
// in code on the same 24-unit grid and 2-unit stroke.

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace veltrix {

enum class TallyIcon { settings, sync, signal, logout, openInNew, business, more, trash, check };

QPixmap tallyIconPixmap(TallyIcon kind, const QColor &color, int size, qreal devicePixelRatio = 1.0);
QIcon tallyIcon(TallyIcon kind, const QColor &color, int size = 18);

} // namespace veltrix
