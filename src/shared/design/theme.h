#pragma once

// The light theme, applied to the whole application in one call:
//
//     QApplication app(argc, argv);
//     veltrix::ui::applyTheme(app);
//
// Buttons take their look from a "variant" property (see shared/widgets.h:
// filledButton, textButton, destructiveButton); everything else is styled by type.

#include <QFont>
#include <QPalette>
#include <QString>

class QApplication;

namespace veltrix::ui {

struct Theme {
    QPalette palette;
    QFont font; // the platform's UI font at the body size (13)
    QString styleSheet; // the one application style sheet
};

Theme buildTheme();

// Sets the palette, font, style (Fusion under a proxy that draws check marks and
// radio dots in the brand colour) and style sheet, and installs the keyboard
// focus ring and Enter on a focused button. Call once, after creating the QApplication.
void applyTheme(QApplication &app);

} // namespace veltrix::ui
