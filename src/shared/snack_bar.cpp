/*
 * Shows a short message over the window that holds a given widget, one at a time. The public
 * functions reduce an error or a success text to a string and a colour and pass them to show,
 * which removes the bar already there and puts up a new one. The bar is a child of the window,
 * outside its layout, so it positions itself and watches the window for resizes.
 */
#include "shared/snack_bar.h"

#include "core/api_exception.h"
#include "shared/design/tokens.h"

#include <QAccessible>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>

namespace veltrix::ui {

namespace {

// A rounded bar over the bottom of the window; it follows the window's size and
// deletes itself when its time is up.
class SnackBar : public QWidget {
public:
    SnackBar(QWidget *window, const QString &text, QRgb background) : QWidget(window), m_background(background)
    {
        setObjectName(QStringLiteral("snackBar"));
        // Together with the next attribute, this keeps the message from taking focus away from
        // what the user is typing in.
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_ShowWithoutActivating);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(16, 12, 16, 12);
        m_label = new QLabel(text, this);
        m_label->setObjectName(QStringLiteral("snackBarText"));
        m_label->setWordWrap(true);
        m_label->setFont(ui::font(TextRole::bodyMedium));
        QPalette p = m_label->palette();
        p.setColor(QPalette::WindowText, Qt::white);
        m_label->setPalette(p);
        layout->addWidget(m_label);
        setAccessibleName(text);
        // The kind of message is otherwise carried by colour alone; this puts it into words,
        // derived from that colour.
        setAccessibleDescription(background == AppColors::errorText ? QStringLiteral("Error") : QStringLiteral("Success"));
        window->installEventFilter(this);
        // The bar is the timer's context object, so a bar replaced early takes its pending call
        // with it.
        QTimer::singleShot(snackBarDurationMs, this, [this] { deleteLater(); });
    }

    void place()
    {
        QWidget *window = parentWidget();
        // A window 400 wide gives 400 - 32 = 368; from 592 on the bar stays at 560.
        const int width = qMin(560, window->width() - 32);
        // 32 and 24 are the layout's side and top-plus-bottom margins; the label wraps in what is
        // left, so its height has to be asked for at that width.
        const int height = m_label->heightForWidth(width - 32) + 24;
        setGeometry((window->width() - width) / 2, window->height() - height - 16, width, qMax(height, 44));
        raise();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            place();
        // The event is only observed; the window still receives it.
        return false;
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(m_background));
        p.drawRoundedRect(rect(), AppRadius::mdAll, AppRadius::mdAll);
    }

private:
    QRgb m_background;
    QLabel *m_label;
};

void show(QWidget *context, const QString &text, QRgb background)
{
    // Without a widget there is no window to show the message in, so it is dropped.
    if (!context)
        return;
    // Any widget inside the window will do as context; one in a dialog gets its bar in that
    // dialog.
    QWidget *window = context->window();
    // Direct children only, so a bar in a dialog owned by this window is left alone.
    for (QWidget *old : window->findChildren<QWidget *>(QStringLiteral("snackBar"), Qt::FindDirectChildrenOnly)) {
        old->setObjectName(QString()); // gone from tests' and screen readers' view at once
        old->hide();
        old->deleteLater();
    }
    auto *bar = new SnackBar(window, text, background);
    // Placed before it is shown, so it does not appear at a default position first.
    bar->place();
    bar->show();
    // The bar takes no focus, so a screen reader has to be told about it with an alert.
    QAccessibleEvent announce(bar, QAccessible::Alert);
    QAccessible::updateAccessibility(&announce);
}

} // namespace

void showError(QWidget *context, std::exception_ptr error)
{
    showError(context, ApiException::from(error));
}

void showError(QWidget *context, const ApiException &error)
{
    show(context, QString::fromStdString(error.message()), AppColors::errorText);
}

void showError(QWidget *context, const QString &text)
{
    // The text is wrapped as an exception so that it takes the same conversion as a caught error.
    showError(context, ApiException::from(std::make_exception_ptr(text)));
}

void showSuccess(QWidget *context, const QString &text)
{
    show(context, text, AppColors::success);
}

} // namespace veltrix::ui
