// The application code's one exported entry, which the engine calls once it
// has made the QApplication: the program's name, then the application's own
// entry with the host's arguments. Nothing thrown may leave it: the engine
// sees a null root and reports that it cannot start.
//
// Around the application's entry it makes the program one that runs all day:
// one program per user (a later launch hands its arguments to the running one
// and ends with exit code 0 before any window exists), --background (no window
// until one is needed; the host leaves it hidden), --quit (hands itself to the
// running program, which ends; the installer's, before it replaces files), and
// the autostart entry.
#include "app/autostart_keeper.h"
#include "app/composition/launch_options.h"
#include "app/connector_app.h"
#include "app/main.h"
#include "app/resident_window.h"
#include "app/single_instance.h"
#include "core/autostart_entry.h"
#include "shared/ui_log.h"
#include "shared/web_page.h"

#include <veltrix_engine.h>
#include <veltrix_plugin_channels.h>

#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr const char *kSmokeTest = "--smoke-test";
constexpr const char *kQuit = "--quit";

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
            // exit(), not quit(): quit() first asks every window to close,
            // and a window embedded in the Windows host's own refuses.
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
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

#ifdef Q_OS_WIN
// Under the Windows host, web pages open through the URL opener plugin it
// registers (the one the installer ships, with the same address check); where
// nothing listens on its channel, through the desktop's opener. Undone with
// the root, before the engine and its messenger go.
void openPagesThroughHost(VeltrixEngineRef engine, QWidget *root)
{
    VeltrixMessengerRef messenger = engine ? VeltrixEngineGetMessenger(engine) : nullptr;
    if (!messenger)
        return;
    veltrix::ui::setWebPageOpener([messenger](const QUrl &url) {
        const QByteArray address = url.toEncoded();
        const auto answered = [](const uint8_t *data, size_t size, void *) {
            if (!data || size != 1 || data[0] != 1)
                qCWarning(lcUi) << "The URL opener did not open the page";
        };
        if (VeltrixMessengerSendWithReply(messenger, VELTRIX_URL_LAUNCHER_CHANNEL,
                                          reinterpret_cast<const uint8_t *>(address.constData()),
                                          static_cast<size_t>(address.size()), answered, nullptr))
            return true;
        return QDesktopServices::openUrl(url);
    });
    QObject::connect(root, &QObject::destroyed, [] { veltrix::ui::setWebPageOpener(nullptr); });
}
#endif

} // namespace

extern "C" VELTRIX_PLUGIN_EXPORT void *veltrix_app_main(VeltrixEngineRef engine, int argc, const char *const *argv)
{
    try {
        // Its preferences folder and credential entries are shared with veltrixctl.
        QCoreApplication::setApplicationName(QStringLiteral("Veltrix"));
        // The application's entry reads a command line with the program's name first.
        std::vector<const char *> arguments{"veltrix"};
        QStringList launch;
        bool smokeTest = false;
        bool quit = false;
        for (int i = 0; i < argc; ++i) {
            launch << QString::fromUtf8(argv[i]);
            if (std::strcmp(argv[i], kSmokeTest) == 0)
                smokeTest = true;
            else
                arguments.push_back(argv[i]);
            quit = quit || std::strcmp(argv[i], kQuit) == 0;
        }

        // A smoke test checks this program, whatever else runs: it takes no part.
        std::unique_ptr<veltrix::SingleInstance> instance;
        if (!smokeTest) {
            instance = std::make_unique<veltrix::SingleInstance>(
                veltrix::SingleInstance::instanceName(veltrix::dataFolder()));
            switch (instance->claim(launch)) {
            case veltrix::SingleInstance::Claim::first:
                if (quit) {
                    // --quit with nothing running: nothing to end, nothing to start.
                    instance.reset();
                    std::fflush(nullptr);
                    std::_Exit(EXIT_SUCCESS);
                }
                break;
            case veltrix::SingleInstance::Claim::handedOver:
                // Nothing was made that needs taking down, and a host's own
                // message loop would not see Qt's quit: the process ends here.
                std::fflush(nullptr);
                std::_Exit(EXIT_SUCCESS);
            case veltrix::SingleInstance::Claim::unanswered:
                std::fputs("Veltrix is already running, but it does not answer.\n", stderr);
                std::fflush(nullptr);
                std::_Exit(EXIT_FAILURE);
            }
        }

        QWidget *root = veltrix::veltrixMain(static_cast<int>(arguments.size()), arguments.data());
#ifdef Q_OS_WIN
        if (root)
            openPagesThroughHost(engine, root);
#else
        (void)engine; // the Linux host registers no URL opener: the desktop's opens pages
#endif
        if (root && smokeTest)
            new QuitAfterFirstFrame(root);
        if (auto *app = qobject_cast<veltrix::VeltrixApp *>(root); app && instance) {
            instance->setParent(app);
            new veltrix::ResidentWindow(*app, instance.release());
            // The entry starts the program on the user's own preferences: a
            // run on a folder of its own (a try-out, a test) leaves it alone.
            if (veltrix::dataFolder().isEmpty())
                new veltrix::AutostartKeeper(app->authBloc(), app->connector(),
                                             veltrix::AutostartEntry(QCoreApplication::applicationFilePath()), app);
        }
        return root;
    } catch (...) {
        return nullptr;
    }
}
