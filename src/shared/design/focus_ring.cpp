#include "shared/design/focus_ring.h"

#include "shared/design/tokens.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QFocusFrame>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>

namespace veltrix::ui {

namespace {

FocusRing *g_ring = nullptr;

// Painted over the focused control's window. A QFocusFrame, so that the
// accessibility tree leaves it out, like the focus frames of Qt's own styles.
class RingOverlay : public QFocusFrame {
public:
    explicit RingOverlay(QWidget *window) : QFocusFrame(window)
    {
        setObjectName(QStringLiteral("focusRing"));
        setAttribute(Qt::WA_NoSystemBackground);
    }
    int radius = AppRadius::mdAll;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal half = AppFocus::ringWidth / 2.0;
        p.setPen(QPen(QColor(AppFocus::ringColor), AppFocus::ringWidth));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), radius + half, radius + half);
    }
};

int cornerRadiusFor(const QWidget *widget)
{
    if (widget->property("variant").toString() == QLatin1String("chip"))
        return AppRadius::pill(widget->height());
    if (widget->property("ringRadius").isValid())
        return widget->property("ringRadius").toInt();
    if (qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QComboBox *>(widget)
        || qobject_cast<const QAbstractSpinBox *>(widget) || qobject_cast<const QPushButton *>(widget))
        return AppRadius::mdAll;
    return AppRadius::smAll;
}

QRect rectInWindow(const QWidget *widget, const QWidget *window)
{
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

} // namespace

bool AppFocus::hasRing(const QWidget *widget)
{
    return widget && g_ring && g_ring->target() == widget;
}

FocusRing::FocusRing(QObject *parent) : QObject(parent) { }

void FocusRing::install(QApplication &app)
{
    if (g_ring)
        return;
    g_ring = new FocusRing(&app);
    app.installEventFilter(g_ring);
}

FocusRing *FocusRing::instance()
{
    return g_ring;
}

QRect FocusRing::ringRect() const
{
    return m_visible && m_overlay && m_overlay->isVisible() ? m_overlay->geometry() : QRect();
}

QRegion FocusRing::paintedRegion() const
{
    const QRect ring = ringRect();
    if (ring.isEmpty())
        return {};
    const QRegion mask = m_overlay->mask();
    return mask.isEmpty() ? QRegion(ring) : mask.translated(ring.topLeft());
}

bool FocusRing::wantsRing(const QWidget *widget)
{
    if (!widget || widget->isWindow())
        return false;
    // Qt takes the Tab stop off the unchosen buttons of an exclusive group
    // (radio buttons, segments); the arrow keys still move focus onto them.
    const auto *button = qobject_cast<const QAbstractButton *>(widget);
    const bool arrowStop = button && widget->focusPolicy() != Qt::NoFocus
                           && (button->autoExclusive() || button->group() != nullptr);
    if (!(widget->focusPolicy() & Qt::TabFocus) && !arrowStop)
        return false;
    if (widget->property("noFocusRing").toBool())
        return false;
    return qobject_cast<const QAbstractButton *>(widget) || qobject_cast<const QLineEdit *>(widget)
           || qobject_cast<const QComboBox *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget)
           || qobject_cast<const QTextEdit *>(widget) || qobject_cast<const QPlainTextEdit *>(widget)
           || widget->property("focusRing").toBool();
}

bool FocusRing::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        m_keyboard = true;
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
        // The user took the mouse: the ring goes, wherever the press lands.
        m_keyboard = false;
        if (m_visible)
            hide();
        break;
    case QEvent::FocusIn:
        if (auto *widget = qobject_cast<QWidget *>(watched); widget && wantsRing(widget))
            focusIn(widget, static_cast<QFocusEvent *>(event)->reason());
        break;
    case QEvent::FocusOut:
        if (watched == m_target) {
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) {
                if (m_overlay)
                    m_overlay->hide(); // back when the window or popup returns
            } else {
                hide();
                m_target = nullptr;
            }
        }
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
        // The control, or anything that carries it (a scrolled page), moved.
        if (m_visible && m_target && watched->isWidgetType()
            && (watched == m_target || static_cast<QWidget *>(watched)->isAncestorOf(m_target)))
            place();
        break;
    default:
        break;
    }
    return false;
}

void FocusRing::focusIn(QWidget *widget, Qt::FocusReason reason)
{
    if (reason == Qt::MouseFocusReason) {
        hide();
        return;
    }
    // Focus coming back to the control it left (a popup or another window
    // closed) keeps the ring as it was.
    if ((reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) && widget == m_target && m_visible) {
        place();
        return;
    }
    // Tab itself arrives as a key press before the focus moves; Qt also gives
    // the Tab reason when it moves focus off a control being disabled, which
    // after a click must show nothing. So the last input decides, whatever the reason.
    if (m_keyboard)
        showFor(widget);
    else
        hide();
}

void FocusRing::showFor(QWidget *widget)
{
    m_target = widget;
    m_visible = true;
    place();
}

void FocusRing::hide()
{
    m_visible = false;
    if (m_overlay)
        m_overlay->hide();
}

void FocusRing::place()
{
    QWidget *target = m_target;
    QWidget *window = target ? target->window() : nullptr;
    if (!window || window == target) {
        hide();
        return;
    }
    if (!m_overlay || m_overlay->parentWidget() != window) {
        delete m_overlay;
        m_overlay = new RingOverlay(window);
    }
    static_cast<RingOverlay *>(m_overlay.data())->radius = cornerRadiusFor(target) + AppFocus::ringWidth;
    const int w = AppFocus::ringWidth;
    const QRect ring = rectInWindow(target, window).adjusted(-w, -w, w, w);
    // Only a scroll area cuts the ring: there the control is partly out of
    // view. Plain parents do not, however tight their margins. The area, not
    // its viewport: viewport margins leave room for the ring of a control
    // at the viewport's edge.
    QRegion shown(ring);
    for (QWidget *up = target->parentWidget(); up && up != window; up = up->parentWidget()) {
        auto *area = qobject_cast<QAbstractScrollArea *>(up->parentWidget());
        if (area && area->viewport() == up)
            shown &= rectInWindow(area, window);
    }
    m_overlay->setGeometry(ring);
    if (shown == QRegion(ring))
        m_overlay->clearMask();
    else
        m_overlay->setMask(shown.translated(-ring.topLeft()));
    m_overlay->raise();
    m_overlay->setVisible(target->isVisible() && !shown.isEmpty());
    m_overlay->update();
}

} // namespace veltrix::ui
