/*
 * Keeps a tray icon in step with the connector's state and lets the window hide instead of close.
 * Each stateChanged from the cubit reaches render, which updates the icon, tooltip and menu and
 * may raise a notification. In the other direction, menu actions call the cubit or bring the
 * window back, and an event filter on the window turns a close into a hide. m_quitting switches
 * that filter off once quit has begun. If no tray is available at construction, the object stays
 * inert, with null icon and menu.
 */
#include "features/tally/ui/connector_tray.h"

#include "core/api_exception.h"
#include "core/run_detached.h"
#include "features/tally/sync/veltrix_cubit.h"
#include "features/tally/ui/activity_dialog.h"
#include "features/tally/ui/setup_guide_steps.h"
#include "features/tally/ui/tally_setup_guide.h"
#include "shared/design/tokens.h"
#include "shared/ui_log.h"
#include "shared/window_front.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoroTask>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QWidget>

namespace veltrix {

namespace {

// A round badge in the state's colour with a white mark: a dot when idle,
// two arcs while syncing, a bar when someone else holds the lock, a cross
// when Tally does not answer or a sync failed.
QIcon trayIcon(TrayKind kind)
{
    QIcon icon;
    // Each size is painted separately, so the desktop can pick one close to its own instead of
    // scaling a single picture.
    for (int size : {16, 24, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor fill = kind == TrayKind::paused      ? QColor(ui::AppColors::mutedText)
                            : kind == TrayKind::idle      ? QColor(ui::AppColors::primary)
                            : kind == TrayKind::syncing   ? QColor(ui::badgeColors(ui::BadgeTone::info).text)
                            : kind == TrayKind::elsewhere ? QColor(ui::badgeColors(ui::BadgeTone::warning).text)
                                                          : QColor(ui::AppColors::destructive);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(QRectF(0.5, 0.5, size - 1, size - 1));
        // From here on the marks are drawn on a 24 by 24 grid whatever the pixmap size. At 16
        // pixels the factor is 2/3, so the 2.4 pen comes out 1.6 pixels wide; at 48 it is 4.8.
        p.scale(size / 24.0, size / 24.0);
        p.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        switch (kind) {
        case TrayKind::idle:
            p.setBrush(Qt::white);
            p.drawEllipse(QPointF(12, 12), 3.5, 3.5);
            break;
        case TrayKind::syncing:
            // drawArc counts in sixteenths of a degree, counter-clockwise from three o'clock. The
            // arcs cover 30 to 150 and 210 to 330 degrees, leaving two gaps of 60.
            p.drawArc(QRectF(6, 6, 12, 12), 30 * 16, 120 * 16);
            p.drawArc(QRectF(6, 6, 12, 12), 210 * 16, 120 * 16);
            break;
        case TrayKind::elsewhere:
            p.drawLine(QPointF(7, 12), QPointF(17, 12));
            break;
        case TrayKind::paused:
            p.drawLine(QPointF(9.5, 8), QPointF(9.5, 16));
            p.drawLine(QPointF(14.5, 8), QPointF(14.5, 16));
            break;
        case TrayKind::tallyNotAnswering:
        case TrayKind::syncFailed:
            p.drawLine(QPointF(8, 8), QPointF(16, 16));
            p.drawLine(QPointF(16, 8), QPointF(8, 16));
            break;
        }
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

bool ConnectorTray::available()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

ConnectorTray::ConnectorTray(VeltrixCubit &cubit, QWidget *window, QObject *parent)
    : QObject(parent), m_cubit(cubit), m_window(window)
{
    if (!available())
        return;
    // Has no parent, since a QMenu needs a widget for one and this class is a plain QObject.
    // setContextMenu does not take ownership either, so the destructor deletes it.
    m_menu = new QMenu;
    m_menu->setObjectName(QStringLiteral("trayMenu"));
    QAction *open = m_menu->addAction(QStringLiteral("Open Veltrix"));
    m_syncNow = m_menu->addAction(QStringLiteral("Sync now"));
    m_pause = m_menu->addAction(pauseActionText(false));
    m_pause->setObjectName(QStringLiteral("trayPause"));
    QAction *activity = m_menu->addAction(QStringLiteral("Activity"));
    connect(activity, &QAction::triggered, this, [this] {
        restoreWindow();
        ActivityDialog::open(m_cubit, m_window);
    });
    m_menu->addSeparator();
    QAction *quit = m_menu->addAction(QStringLiteral("Quit"));
    connect(open, &QAction::triggered, this, &ConnectorTray::restoreWindow);
    connect(m_syncNow, &QAction::triggered, this, [this] {
        // With the window out of sight, the tray says why nothing runs.
        SayRefusal say;
        // The refusal may arrive after the tray is gone, so the handler holds the icon through a
        // QPointer and checks it first. With the window shown, say is passed on as constructed.
        if (!m_window || !ui::windowShown(m_window))
            say = [icon = QPointer<QSystemTrayIcon>(m_icon)](std::exception_ptr refused) {
                if (icon && QSystemTrayIcon::supportsMessages())
                    icon->showMessage(QStringLiteral("Veltrix"),
                                      QString::fromStdString(ApiException::from(refused).message()),
                                      QSystemTrayIcon::Information);
            };
        syncNowOrAskToResume(m_cubit, m_window, std::move(say));
    });
    // Reads paused() at the click, so it reverses the cubit's current state whatever the label
    // says; the label itself follows in render.
    connect(m_pause, &QAction::triggered, this,
            [this] { runDetached(m_cubit.setPaused(!m_cubit.paused()), lcUi(), "Pausing or resuming"); });
    quit->setObjectName(QStringLiteral("trayQuit"));
    connect(quit, &QAction::triggered, this, &ConnectorTray::quit);

    m_icon = new QSystemTrayIcon(this);
    m_icon->setContextMenu(m_menu);
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            restoreWindow();
    });
    // Render comes before show so that the icon has a picture when it appears. It needs m_icon,
    // m_syncNow and m_pause, which must all be set by now.
    render(cubit.state());
    m_icon->show();
    connect(&cubit, &VeltrixCubit::stateChanged, this, &ConnectorTray::render);
    if (m_window)
        m_window->installEventFilter(this);
}

// m_menu is null when no tray was available, and deleting null does nothing. The icon is a child
// of this object and goes after this body has run.
ConnectorTray::~ConnectorTray()
{
    if (m_window)
        m_window->removeEventFilter(this);
    delete m_menu;
}

bool ConnectorTray::isVisible() const
{
    return m_icon && m_icon->isVisible();
}

// Compares with what was last shown, so the icon is repainted only when the kind changes; a new
// tooltip alone leaves the picture as it is. m_shown is empty on the first call, which sets both.
void ConnectorTray::render(const VeltrixState &state)
{
    if (!m_icon)
        return;
    const TrayStatus status = trayStatus(state);
    if (!m_shown || m_shown->kind != status.kind)
        m_icon->setIcon(trayIcon(status.kind));
    if (!m_shown || m_shown->tooltip != status.tooltip)
        m_icon->setToolTip(status.tooltip);
    m_shown = status;
    m_syncNow->setEnabled(canSyncNow(state));
    m_pause->setText(pauseActionText(state.settings.paused));
    // update runs for each state rendered, even where messages are unsupported, because the streak
    // count depends on seeing them all.
    if (const auto notice = m_streaks.update(state); notice && QSystemTrayIcon::supportsMessages())
        m_icon->showMessage(notice->title, notice->message, QSystemTrayIcon::Warning);
}

// m_quitting is set first so that a close arriving from here on is no longer turned into a hide.
// exit only tells the event loop to return; the caller still runs on to its end.
void ConnectorTray::quit()
{
    // Not QCoreApplication::quit(): that asks each window to close first, and a
    // shown window only hides into this tray, so the program would run on.
    m_quitting = true;
    qCInfo(lcUi) << "Quit from the tray";
    m_cubit.close(); // frees the PC's lock now, whatever was running
    if (m_icon)
        m_icon->hide();
    QCoreApplication::exit(0);
}

void ConnectorTray::restoreWindow()
{
    if (m_window)
        ui::bringToFront(m_window);
}

bool ConnectorTray::eventFilter(QObject *watched, QEvent *event)
{
    // Closing asks nothing: with a tray the window only hides and syncing goes on.
    if (watched == m_window && event->type() == QEvent::Close && isVisible() && !m_quitting) {
        // A close event starts out accepted, and returning true alone would still let the window
        // close; ignoring it is what keeps the window alive.
        event->ignore();
        ui::hideWindow(m_window);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace veltrix
