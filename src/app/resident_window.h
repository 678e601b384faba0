#pragma once

#include <QObject>
#include <QStringList>

class QWidget;

namespace veltrix {

class SingleInstance;
class VeltrixApp;

// The pages of the shell, as far as the window's place on screen goes.
enum class ShellPage { loading, signIn, home };

// Must the window be on screen for this page? The tray stands in for it while
// it is shown; the sign-in screen and a home without a tray need the window,
// the loading page needs nothing yet.
bool windowNeeded(ShellPage page, bool trayShown);

// Where the window of a program that runs all day stands. A page that needs
// the window brings it back when it is hidden: after a start with
// --background (the host leaves it hidden), or when the session ended while
// the window was closed to the tray. A later launch of the program brings it
// to the front, unless that launch too was --background. A later launch with
// --quit (the installer's, before it replaces the program's files) ends the
// program as the tray's "Quit" does.
class ResidentWindow : public QObject {
    Q_OBJECT

public:
    // `instance`, when given, reports later launches; it stays the caller's.
    ResidentWindow(VeltrixApp &app, SingleInstance *instance);

private:
    void pageChanged(QWidget *page);
    void launched(const QStringList &arguments);
    void show();
    void quit();

    VeltrixApp &m_app;
};

} // namespace veltrix
