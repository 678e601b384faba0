#pragma once

// In-window messages at the bottom of the window. One at a time: a new one
// replaces the one on screen. They never take focus and are announced to screen
// readers. `context` is any widget of the window.
//
//     showError(this, std::current_exception());   // inside a catch block
//     showError(this, apiException);
//     showSuccess(this, "Settings saved.");

#include <QString>

#include <exception>

class QWidget;

namespace veltrix {
class ApiException;
}

namespace veltrix::ui {

// The error's own message for an ApiException; anything else goes through
// ApiException::from. Never throws.
void showError(QWidget *context, std::exception_ptr error);
void showError(QWidget *context, const ApiException &error);
// A plain text is not trusted as a message either: it goes through ApiException::from.
void showError(QWidget *context, const QString &text);
void showSuccess(QWidget *context, const QString &text);

// How long a snack bar stays, in milliseconds.
inline constexpr int snackBarDurationMs = 4000;

} // namespace veltrix::ui
