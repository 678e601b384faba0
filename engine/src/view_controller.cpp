// The view controller: loads the application code, calls its entry, hosts the
// root widget it returns, and takes all of it down again in order.
#include "c_guard.h"
#include "engine_objects.h"
#include "engine_view.h"
#include "platform.h"
#include "startup_messages.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

VeltrixViewController_::~VeltrixViewController_()
{
    delete view.widget.data(); // the root widget and everything the application hung on it
    platform::releaseNativeWindow(view.nativeWindow);
    // Objects the application let go of with deleteLater() go now, while
    // their code is still loaded.
    if (qApp) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    engine.reset(); // plugins, messenger, then the Qt application object
    appCode.unload();
}

namespace {

void reportFailure()
{
    std::fputs("Failed to create view controller.\n", stderr);
    std::fflush(stderr);
}

// Null on any failure; whatever was made so far is taken down by the
// controller's destructor, in the same order as a normal shutdown.
std::unique_ptr<VeltrixViewController_> createController(int width, int height, std::unique_ptr<VeltrixEngine_> engine)
{
    if (!engine || !qApp)
        return nullptr;
    auto controller = std::make_unique<VeltrixViewController_>();
    controller->engine = std::move(engine);
    VeltrixEngine_ &running = *controller->engine;

    if (!controller->appCode.load(running.appCodePath))
        return nullptr;
    const std::string entryName = running.entrypoint.empty() ? VELTRIX_APP_DEFAULT_ENTRYPOINT : running.entrypoint;
    const auto entry = reinterpret_cast<VeltrixAppEntry>(controller->appCode.symbol(entryName.c_str()));
    if (!entry)
        return nullptr;

    // Sizes come in physical pixels; widgets are laid out in logical ones.
    const QScreen *screen = QGuiApplication::primaryScreen();
    const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
    width = std::max(width, 1);
    height = std::max(height, 1);

    auto *view = new EngineView;
    controller->view.widget = view;
    view->resize(std::max(1, static_cast<int>(std::lround(width / ratio))),
                 std::max(1, static_cast<int>(std::lround(height / ratio))));

    void *root = nullptr;
    try {
        root = entry(&running, static_cast<int>(running.arguments.size()), running.argv.data());
    } catch (...) {
        // An entry written in C++ that let an exception out.
        qCWarning(lcEngine) << "The application's entry threw; the start fails";
        root = nullptr;
    }
    if (!root)
        return nullptr;
    view->adoptRoot(static_cast<QWidget *>(root));

    controller->view.nativeWindow = platform::attachNativeWindow(view, width, height);
    if (!controller->view.nativeWindow)
        return nullptr;
    view->requestFrame(); // the engine draws as soon as it runs
    return controller;
}

EngineView *viewOf(VeltrixViewControllerRef controller)
{
    return controller ? controller->view.widget.data() : nullptr;
}

} // namespace

extern "C" {

VeltrixViewControllerRef VeltrixViewControllerCreate(int width, int height, VeltrixEngineRef engine)
{
    std::unique_ptr<VeltrixEngine_> owned(engine);
    VeltrixViewControllerRef controller = guarded<VeltrixViewControllerRef>(
        nullptr, [&] { return createController(width, height, std::move(owned)).release(); });
    if (!controller) {
        guarded(0, [&] {
            owned.reset(); // when creation stopped before taking it over
            return 0;
        });
        startup_messages::release(false);
        reportFailure();
    } else {
        startup_messages::release(true);
    }
    return controller;
}

void VeltrixViewControllerDestroy(VeltrixViewControllerRef controller)
{
    guarded(0, [&] {
        delete controller;
        return 0;
    });
}

VeltrixEngineRef VeltrixViewControllerGetEngine(VeltrixViewControllerRef controller)
{
    return controller ? controller->engine.get() : nullptr;
}

VeltrixViewRef VeltrixViewControllerGetView(VeltrixViewControllerRef controller)
{
    return viewOf(controller) ? &controller->view : nullptr;
}

intptr_t VeltrixViewGetNativeWindow(VeltrixViewRef view)
{
    return view && view->widget ? view->nativeWindow : 0;
}

void VeltrixViewControllerSetNextFrameCallback(VeltrixViewControllerRef controller, VeltrixVoidCallback callback, void *userData)
{
    if (EngineView *view = viewOf(controller))
        view->setNextFrameCallback(callback, userData);
}

void VeltrixViewControllerForceRedraw(VeltrixViewControllerRef controller)
{
    guarded(0, [&] {
        if (EngineView *view = viewOf(controller))
            view->requestFrame();
        return 0;
    });
}

bool VeltrixViewControllerHandleTopLevelWindowProc(VeltrixViewControllerRef controller, intptr_t, uint32_t message,
                                                   uintptr_t, intptr_t, intptr_t *result)
{
    // The view is a window of Qt's own, which gets its messages itself. Only
    // the host window's closing concerns it: the application decides, as it
    // would for its own window (one that lives on in the tray hides instead).
    if (result)
        *result = 0;
    return guarded(false, [&] {
        EngineView *view = viewOf(controller);
        if (!view || !platform::isCloseRequest(message))
            return false;
        QCloseEvent close;
        QCoreApplication::sendEvent(view, &close);
        if (!close.isAccepted())
            return true; // handled: the host keeps its window
        // The host destroys its window now, and with it the program: the
        // engine's loop ends here rather than by Qt's quit(), which would
        // ask the embedded window to close once more.
        QCoreApplication::exit(0);
        return false;
    });
}

bool VeltrixViewShowWindow(VeltrixViewRef view, const char *title)
{
    return guarded(false, [&] {
        if (!view || !view->widget || !platform::viewIsTopLevelWindow())
            return false;
        if (title)
            view->widget->setWindowTitle(QString::fromUtf8(title));
        view->widget->show();
        view->widget->activateWindow();
        return true;
    });
}

} // extern "C"
