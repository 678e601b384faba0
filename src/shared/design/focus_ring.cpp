#include "shared/design/focus_ring.h"

#include "shared/design/tokens.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>

namespace veltrix::ui {

namespace {

FocusRing *g_ring = nullptr;

// Painted over the parent of the focused control, never takes input.
class RingOverlay : public QWidget {
public:
    explicit RingOverlay(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("focusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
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

bool FocusRing::wantsRing(const QWidget *widget)
{
    if (!widget || widget->isWindow() || !(widget->focusPolicy() & Qt::TabFocus))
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
    case QEvent::FocusIn: {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget || !wantsRing(widget))
            break;
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason == Qt::MouseFocusReason) {
            hide();
        } else if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) {
            // Focus coming back to the control it left: keep the ring as it was.
            if (widget == m_target && m_visible)
                place();
            else
                hide();
        } else {
            showFor(widget);
        }
        break;
    }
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
    case QEvent::MouseButtonPress:
        if (m_visible && watched == m_target)
            hide();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
        if (m_visible && watched == m_target)
            place();
        break;
    case QEvent::Hide:
        if (m_visible && watched == m_target && m_overlay)
            m_overlay->hide();
        break;
    default:
        break;
    }
    return false;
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
    QWidget *host = target ? target->parentWidget() : nullptr;
    if (!host) {
        hide();
        return;
    }
    if (!m_overlay || m_overlay->parentWidget() != host) {
        delete m_overlay;
        m_overlay = new RingOverlay(host);
    }
    static_cast<RingOverlay *>(m_overlay.data())->radius = cornerRadiusFor(target) + AppFocus::ringWidth;
    const int w = AppFocus::ringWidth;
    m_overlay->setGeometry(target->geometry().adjusted(-w, -w, w, w));
    m_overlay->raise();
    m_overlay->setVisible(target->isVisible());
    m_overlay->update();
}

} // namespace veltrix::ui
