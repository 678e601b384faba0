#pragma once

#include "features/tally/sync/veltrix_state.h"
#include "features/tally/ui/tray_status.h"

#include <QObject>
#include <QPointer>

#include <optional>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace veltrix {

class VeltrixCubit;

// The connector in the system tray while the user is signed in: its icon and
// tooltip show the state, activating it brings the window back, its menu
// offers "Sync now" and "Quit". A failing sync raises one desktop
// notification per streak of failures. While the tray is there, closing the
// window hides it and the connector keeps syncing; without a tray the close
// goes through and the program ends as usual.
class ConnectorTray : public QObject {
    Q_OBJECT

public:
    ConnectorTray(VeltrixCubit &cubit, QWidget *window, QObject *parent = nullptr);
    ~ConnectorTray() override;

    // Is there a tray on this desktop at all.
    static bool available();
    bool isVisible() const;
    void render(const VeltrixState &state);
    void restoreWindow();
    // Ends the program at once, from any state: the lock is freed, the icon goes.
    void quit();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    VeltrixCubit &m_cubit;
    QPointer<QWidget> m_window;
    QSystemTrayIcon *m_icon = nullptr;
    QMenu *m_menu = nullptr;
    QAction *m_syncNow = nullptr;
    QAction *m_pause = nullptr;
    std::optional<TrayStatus> m_shown;
    FailureStreaks m_streaks;
    bool m_quitting = false;
};

} // namespace veltrix
