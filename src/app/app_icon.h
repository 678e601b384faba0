#pragma once

#include <QIcon>

namespace veltrix {

// The program's icon (the one the Linux package installs), drawn from its SVG
// in the resources at the sizes title bars and task switchers ask for.
// Drawn here rather than by Qt's SVG plugins, which need not be installed.
QIcon appIcon();

} // namespace veltrix
