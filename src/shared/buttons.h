#pragma once

// Buttons in the design's variants. Each sets the accessible name to its label.
//   filledButton("Sign in")        brand-filled, for the main action
//   outlinedButton("Check again")  white with an outline
//   tonalButton("Check again")     the brand tint, for a second action beside a filled one
//   textButton("Cancel")           no frame
//   destructiveButton("Delete")    red-filled (AppButtons.destructive)
//   chip("Daily", checkable)       a rounded choice chip
//   iconButton(IconKind, "Next page")  a tool button; the tooltip is its name
//   SegmentedButtons               a row of exclusive segments

#include "shared/design/icons.h"

#include <QButtonGroup>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

namespace veltrix::ui {

QPushButton *filledButton(const QString &text, QWidget *parent = nullptr);
QPushButton *outlinedButton(const QString &text, QWidget *parent = nullptr);
QPushButton *tonalButton(const QString &text, QWidget *parent = nullptr);
// A filled button that shows its work in progress: while busy it stays on the
// brand colour, disabled, so that the white spinner and text inside it read.
// Focus is kept as setEnabledKeepingFocus keeps it.
void setBusy(QPushButton *button, bool busy);
// Qt moves focus off a control being disabled to the next one. Enabled again,
// the control takes it back, unless the user has moved it meanwhile: Enter on
// "Log in" must leave the keyboard on "Log in", not on the link after it.
void setEnabledKeepingFocus(QWidget *control, bool enabled);
QPushButton *textButton(const QString &text, QWidget *parent = nullptr);
QPushButton *destructiveButton(const QString &text, QWidget *parent = nullptr);
QPushButton *chip(const QString &text, QWidget *parent = nullptr);
QToolButton *iconButton(IconKind kind, const QString &tooltip, QWidget *parent = nullptr);
// Changes an icon button's icon and tooltip (and so its accessible name).
void setIconButton(QToolButton *button, IconKind kind, const QString &tooltip);

class SegmentedButtons : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedButtons(const QStringList &labels, QWidget *parent = nullptr);
    int current() const;
    void setCurrent(int index);
    QPushButton *button(int index) const;

Q_SIGNALS:
    void chosen(int index);

private:
    QButtonGroup *m_group;
};

} // namespace veltrix::ui
