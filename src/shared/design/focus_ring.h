#pragma once

// The keyboard-focus ring: a 2-unit #111827 outline drawn just outside whichever
// control holds focus, shown only while the user works with the keyboard: focus
// moved by Tab, Shift+Tab or a shortcut, or moved by the program (a dialog
// opening, a field refused at submit) after a key press. A mouse click hides
// it, and focus the program moves after a click (signing out, a dialog opened
// with the mouse) shows none.
//
// One overlay on the control's window paints it, so that neither the control's
// parent nor a layout without margins cuts it; only a scroll area's viewport
// does, for a control scrolled partly out of view. The overlay takes no input
// and is no part of the accessibility tree.

#include <QObject>
#include <QPointer>
#include <QWidget>

class QApplication;

namespace veltrix::ui {

class FocusRing : public QObject {
    Q_OBJECT
public:
    // Installs the ring for the whole application (applyTheme does this).
    static void install(QApplication &app);
    static FocusRing *instance();

    // The control the ring surrounds now, or nullptr when no ring is shown.
    QWidget *target() const { return m_visible ? m_target.data() : nullptr; }
    // Where the ring is drawn, in its window's coordinates (empty when none is).
    QRect ringRect() const;
    // The part of ringRect() that is painted (all of it unless a scroll area cuts it).
    QRegion paintedRegion() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit FocusRing(QObject *parent);
    static bool wantsRing(const QWidget *widget);
    void focusIn(QWidget *widget, Qt::FocusReason reason);
    void showFor(QWidget *widget);
    void hide();
    void place();

    QPointer<QWidget> m_target;
    QPointer<QWidget> m_overlay;
    bool m_visible = false;
    bool m_keyboard = false; // the last input was a key, not a pointer
};

} // namespace veltrix::ui
