#pragma once

// The frame every dialog of the connector shares: its title as window title,
// accessible name and heading, and a scroll area for its body above the
// dialog's own buttons.

#include <QString>

class QDialog;
class QScrollArea;
class QVBoxLayout;

namespace veltrix::ui {

struct DialogFrame {
    QVBoxLayout *outer; // heading, body; the caller adds its buttons
    QScrollArea *body; // the caller sets its widget
};

// Makes `dialog` modal, names it `objectName` and lays out its frame.
DialogFrame buildDialogFrame(QDialog &dialog, const QString &objectName, const QString &title);

} // namespace veltrix::ui
