#pragma once

#include "data/models/app_user.h"

#include <QUrl>
#include <QWidget>

namespace veltrix {

class AuthBloc;
class ConnectorTray;
class TallyCompaniesList;
class TallyRepository;
class TallySetupGuide;
class VeltrixCubit;

// The signed-in user's screen: an app bar with the firm, the e-mail and
// "Sign out"; then, for an account that may connect Tally, the setup guide
// and the companies list, or else the card that says why it cannot.
// From the moment it is in its window (and the desktop has a tray) the
// connector lives on in the tray when the window closes, and a program
// started in the background shows only the tray.
class ConnectorHome : public QWidget {
    Q_OBJECT

public:
    ConnectorHome(VeltrixCubit &cubit, AuthBloc &auth, const AppUser &user, TallyRepository &repository, QUrl webAppUrl,
                  QWidget *parent = nullptr);
    ~ConnectorHome() override;

    TallySetupGuide *guide() const { return m_guide; }
    TallyCompaniesList *companies() const { return m_companies; }
    ConnectorTray *tray() const { return m_tray; }
    // The "Activity" dialog, from the app bar's button.
    void openActivity();

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void addActivityButton(QWidget *bar);
    void ensureTray();

    VeltrixCubit &m_cubit;
    AppUser m_user;
    TallySetupGuide *m_guide = nullptr;
    TallyCompaniesList *m_companies = nullptr;
    ConnectorTray *m_tray = nullptr;
};

} // namespace veltrix
