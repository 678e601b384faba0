// screen-grab: writes what an X display shows as a PNG, for tests that run a
// program Qt cannot grab itself (a Windows program under wine).
//     DISPLAY=:N screen-grab OUT.png
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fputs("usage: screen-grab OUT.png\n", stderr);
        return 2;
    }
    QGuiApplication app(argc, argv);
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen) {
        std::fputs("screen-grab: no screen\n", stderr);
        return 1;
    }
    // Window 0 is the root window: everything on the display.
    if (!screen->grabWindow(0).save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "screen-grab: could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
