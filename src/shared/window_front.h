#pragma once

class QWidget;

namespace veltrix::ui {

// Whether the widget's window is shown (minimised counts as shown). Inside a
// host's own top-level window (the Windows host embeds the view in one), that
// window's visibility is what counts.
bool windowShown(const QWidget *widget);

// Shows the widget's window, restored when minimised, raises it and gives it
// the keyboard focus; inside a host's top-level window, that window.
void bringToFront(QWidget *widget);

// Hides the widget's window; inside a host's top-level window, that window,
// leaving the view inside it as it is for when it comes back.
void hideWindow(QWidget *widget);

} // namespace veltrix::ui
