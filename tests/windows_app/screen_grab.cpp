// screen-grab: writes what an X display shows as a PNG, for tests that run a
// program Qt cannot grab itself (a Windows program under wine), and prints
// what a test checks of it: the number of distinct colours, then the colour
// at each point asked for.
//     DISPLAY=:N screen-grab OUT.png [X,Y ...]
//     colours 1234
//     100,200 #7c3aed
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <unordered_set>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fputs("usage: screen-grab OUT.png [X,Y ...]\n", stderr);
        return 2;
    }
    QGuiApplication app(argc, argv);
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen) {
        std::fputs("screen-grab: no screen\n", stderr);
        return 1;
    }
    // Window 0 is the root window: everything on the display.
    const QImage image = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    if (!image.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "screen-grab: could not write %s\n", argv[1]);
        return 1;
    }
    std::unordered_set<QRgb> colours;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        colours.insert(line, line + image.width());
    }
    std::printf("colours %zu\n", colours.size());
    for (int i = 2; i < argc; ++i) {
        int x = 0, y = 0;
        if (std::sscanf(argv[i], "%d,%d", &x, &y) != 2 || !image.valid(x, y)) {
            std::fprintf(stderr, "screen-grab: %s is not a point on the screen\n", argv[i]);
            return 2;
        }
        std::printf("%d,%d %s\n", x, y, qPrintable(QColor(image.pixel(x, y)).name()));
    }
    return 0;
}
