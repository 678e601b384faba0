#pragma once

// The sign-in screen's own line icons (mail, lock, eyes, the brand's sync
// arrows, the error mark), drawn in code in any colour and size like the shared ones.

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace veltrix {

enum class AuthIcon { mail, lock, eye, eyeOff, sync, error };

QPixmap authIconPixmap(AuthIcon kind, const QColor &color, int size, qreal devicePixelRatio = 1.0);
QIcon authIcon(AuthIcon kind, const QColor &color, int size = 18);

} // namespace veltrix
