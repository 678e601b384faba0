#pragma once

// The keyboard-focus ring: a 2-unit #111827 outline drawn just outside whichever
// control holds focus, shown only when that focus came from the keyboard (Tab,
// Shift+Tab, a shortcut) or from code (validateForm), hidden after a mouse click.
// One transparent overlay follows the focused control; nothing else paints it.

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

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit FocusRing(QObject *parent);
    static bool wantsRing(const QWidget *widget);
    void showFor(QWidget *widget);
    void hide();
    void place();

    QPointer<QWidget> m_target;
    QPointer<QWidget> m_overlay;
    bool m_visible = false;
};

} // namespace veltrix::ui
