#pragma once

// Enter (and the keypad's Enter) presses the focused button, as Space does:
// on Windows people press Enter. A check box, a radio button or a switch keeps
// Enter for its dialog's default button. Installed for the whole application
// by applyTheme.

class QApplication;

namespace veltrix::ui {

void installEnterActivates(QApplication &app);

} // namespace veltrix::ui
