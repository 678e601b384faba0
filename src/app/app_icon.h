#pragma once

#include <QIcon>

namespace veltrix {

// The program's icon (the mark the Linux package installs as SVG), painted at
// the sizes title bars and task switchers ask for.
QIcon appIcon();

} // namespace veltrix
