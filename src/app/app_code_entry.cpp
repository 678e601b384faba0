// The application code's one exported entry, which the engine calls once it
// has made the QApplication: the program's name, then the application's own
// entry with the host's arguments. Nothing thrown may leave it: the engine
// sees a null root and reports that it cannot start.
#include "app/main.h"

#include <veltrix_engine.h>

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr const char *kSmokeTest = "--smoke-test";

// --smoke-test (for installers and start-up checks): once the window's first
// frame is on screen, say so on standard output and end the run.
class QuitAfterFirstFrame : public QObject {
public:
    explicit QuitAfterFirstFrame(QWidget *root) : QObject(root), root_(root)
    {
        // Any widget of the window may be the first to paint: the root
        // itself may be covered by its children.
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !done_ && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->window() == root_->window() && onScreen()) {
            done_ = true;
            std::puts("first frame");
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool onScreen() const
    {
        const QWidget *window = root_->window();
        return window->isVisible() && window->windowHandle() && window->windowHandle()->isExposed();
    }

    QWidget *root_;
    bool done_ = false;
};

} // namespace

extern "C" VELTRIX_PLUGIN_EXPORT void *veltrix_app_main(VeltrixEngineRef, int argc, const char *const *argv)
{
    try {
        // Its preferences folder and credential entries are shared with veltrixctl.
        QCoreApplication::setApplicationName(QStringLiteral("Veltrix"));
        // The application's entry reads a command line with the program's name first.
        std::vector<const char *> arguments{"veltrix"};
        bool smokeTest = false;
        for (int i = 0; i < argc; ++i) {
            if (std::strcmp(argv[i], kSmokeTest) == 0)
                smokeTest = true;
            else
                arguments.push_back(argv[i]);
        }
        QWidget *root = veltrix::veltrixMain(static_cast<int>(arguments.size()), arguments.data());
        if (root && smokeTest)
            new QuitAfterFirstFrame(root);
        return root;
    } catch (...) {
        return nullptr;
    }
}
