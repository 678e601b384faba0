#pragma once

#include <QWidget>

namespace veltrix {

class AuthBloc;
struct AppUser;

// The page for the signed-in user until the home screen takes its place: who is
// signed in, for which firm, and "Sign out".
class SignedInPage : public QWidget {
    Q_OBJECT
public:
    SignedInPage(const AppUser &user, AuthBloc &bloc, QWidget *parent = nullptr);
};

} // namespace veltrix
