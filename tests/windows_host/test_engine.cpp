// A test engine with the engine's C interface, for the host's tests under
// wine: a plain child window that draws a frame off screen, calls the
// next-frame callback after it, and paints it. Everything it receives
// (project, arguments, sizes, registrars in order, window state at the first
// frame) is written to the file named by VELTRIX_TEST_ENGINE_LOG, one fact a
// line, UTF-8. With VELTRIX_TEST_ENGINE_CLOSE=1 it sends the top-level window
// a message of its own, a font change and a DPI change after the first frame
// and then closes it;
// with VELTRIX_TEST_ENGINE_OPEN_URL it asks the URL opener to open that address.
#include <veltrix_engine.h>
#include <veltrix_plugin_channels.h>

#include <windows.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Carries the sender's reply callback to whoever answers. VeltrixMessengerSendWithReply allocates
// it and VeltrixMessengerSendResponse deletes it, so a handle may be answered only once.
struct VeltrixMessageResponseHandle_ {
    VeltrixBinaryReply reply = nullptr;
    void *userData = nullptr;
};

// Reference counted so that a plugin can hold it beyond the engine's life. After the engine is
// gone the memory stays valid, but available is false and sends are refused.
struct VeltrixMessenger_ {
    struct Handler {
        VeltrixMessageCallback callback;
        void *userData;
    };
    std::map<std::string, Handler> handlers;
    // The first reference belongs to the engine, which gives it up in its destructor.
    int references = 1;
    bool available = true;
};

// One per plugin name, owned by the engine. The messenger pointer is borrowed and adds no
// reference.
struct VeltrixPluginRegistrar_ {
    std::string name;
    VeltrixMessenger_ *messenger = nullptr;
    VeltrixVoidCallback onDestruction = nullptr;
    void *onDestructionData = nullptr;
};

struct VeltrixEngine_ {
    std::string assetsPath, icuDataPath, appCodePath, entrypoint;
    std::vector<std::string> arguments;
    // Points into the strings of arguments, so that vector must not change once this one is
    // filled.
    std::vector<const char *> argv;
    VeltrixMessenger_ *messenger = new VeltrixMessenger_;
    std::vector<std::unique_ptr<VeltrixPluginRegistrar_>> registrars;

    // Destruction handlers run first, while the messenger still accepts calls. Only then is it
    // marked unavailable and the engine's reference dropped; a plugin that added its own reference
    // keeps the object alive.
    ~VeltrixEngine_()
    {
        for (auto &registrar : registrars)
            if (registrar->onDestruction)
                registrar->onDestruction(registrar->onDestructionData);
        messenger->available = false;
        VeltrixMessengerRelease(messenger);
    }
};

struct VeltrixView_ {
    HWND window = nullptr;
};

// Owns the engine, the loaded application library and the view window. The window holds a raw
// pointer back to this object, so the window has to go first.
struct VeltrixViewController_ {
    std::unique_ptr<VeltrixEngine_> engine;
    HMODULE appCode = nullptr;
    VeltrixView_ view;
    // Runs for one frame only: renderFrame clears it before calling it.
    VeltrixVoidCallback nextFrame = nullptr;
    void *nextFrameData = nullptr;
    int frames = 0;
    bool painted = false;
    SIZE lastSize{};
};

namespace {

constexpr UINT kRenderMessage = WM_APP + 1;
// A message of the top-level window that the engine answers itself.
constexpr UINT kEngineHandledMessage = WM_APP + 7;
// The host has to return this from its window procedure; afterFirstFrame logs what SendMessageW
// gave back, which shows whether the engine's answer got through.
constexpr LRESULT kEngineHandledResult = 4242;
constexpr const wchar_t *kViewClass = L"VELTRIX_TEST_ENGINE_VIEW";

// Returns an empty string for an unset variable. The first call counts the terminator and the
// second does not: for the value "1" the lengths are 2 and then 1, and the resize drops the extra
// character.
std::wstring environment(const wchar_t *name)
{
    const DWORD length = GetEnvironmentVariableW(name, nullptr, 0);
    if (length == 0)
        return {};
    std::wstring value(length, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), length));
    return value;
}

// The length is passed explicitly, so the result has no terminator inside it. Empty text gives 0
// units and an empty string.
std::wstring utf16(const std::string &text)
{
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), units);
    return wide;
}

std::string utf8(const std::wstring &text)
{
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                          nullptr);
    std::string narrow(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), bytes, nullptr, nullptr);
    return narrow;
}

// Opens and closes the file for each line, so the facts logged so far are on disk even if the
// process dies later. Binary mode keeps the line ending a bare newline. Without the variable
// nothing is written.
void log(const std::string &line)
{
    const std::wstring path = environment(L"VELTRIX_TEST_ENGINE_LOG");
    if (path.empty())
        return;
    if (FILE *file = _wfopen(path.c_str(), L"ab")) {
        std::fwrite(line.data(), 1, line.size(), file);
        std::fputc('\n', file);
        std::fclose(file);
    }
}

// Takes only long arguments, so patterns must use %ld or %lx; unused ones are ignored. Text beyond
// 255 characters is cut off, which is why strings are appended by the callers instead.
std::string format(const char *pattern, long a = 0, long b = 0, long c = 0, long d = 0)
{
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, pattern, a, b, c, d);
    return buffer;
}

std::wstring executableFolder()
{
    wchar_t path[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

// A drive letter or a leading double backslash counts as absolute. Other paths are taken relative
// to the executable, not to the current directory.
std::wstring resolve(const std::string &path)
{
    const std::wstring wide = utf16(path);
    const bool absolute = wide.size() > 1 && (wide[1] == L':' || (wide[0] == L'\\' && wide[1] == L'\\'));
    return absolute ? wide : executableFolder() + wide;
}

// Goes to standard error rather than the log, and is flushed at once so that the text is out
// before the host goes on to exit.
void failViewController()
{
    std::fputs("Failed to create view controller.\n", stderr);
    std::fflush(stderr);
}

void paint(HDC dc, const RECT &area)
{
    HBRUSH background = CreateSolidBrush(RGB(0x2F, 0x6F, 0xEB));
    FillRect(dc, &area, background);
    DeleteObject(background);
}

// Client rectangles start at 0,0, so right and bottom are the width and height. The window
// rectangle is in screen coordinates and needs all four values.
void logWindowState(VeltrixViewController_ *controller, HWND root)
{
    RECT window{};
    GetWindowRect(root, &window);
    log(format("window.rect %ld %ld %ld %ld", window.left, window.top, window.right, window.bottom));
    RECT client{};
    GetClientRect(root, &client);
    log(format("window.client %ld %ld", client.right, client.bottom));
    RECT view{};
    GetClientRect(controller->view.window, &view);
    log(format("view.client %ld %ld", view.right, view.bottom));
    log(format("window.dpi %ld", static_cast<long>(VeltrixGetDpiForMonitor(
                                     reinterpret_cast<intptr_t>(MonitorFromWindow(root, MONITOR_DEFAULTTONEAREST))))));
    wchar_t title[128];
    GetWindowTextW(root, title, static_cast<int>(std::size(title)));
    log("window.title " + utf8(title));
    log(format("window.style %08lx", static_cast<long>(GetWindowLongW(root, GWL_STYLE))));
    log(format("window.icon %ld", GetClassLongPtrW(root, GCLP_HICON) != 0 ? 1 : 0));
    log(format("view.parent_is_window %ld", GetParent(controller->view.window) == root ? 1 : 0));
    log(format("view.focused %ld", GetFocus() == controller->view.window ? 1 : 0));
}

void afterFirstFrame(VeltrixViewController_ *controller, HWND root)
{
    logWindowState(controller, root);

    const std::wstring address = environment(L"VELTRIX_TEST_ENGINE_OPEN_URL");
    if (!address.empty()) {
        const std::string text = utf8(address);
        // Without captures the lambda converts to the plain function pointer the C interface
        // takes. Only a reply of exactly one byte is logged as a number.
        auto reply = [](const uint8_t *data, size_t size, void *) {
            log(data && size == 1 ? format("url.reply %ld", data[0]) : std::string("url.reply none"));
        };
        // With no handler registered the messenger calls the reply itself with no data and returns
        // true, so that case is logged by the lambda. This line covers a refused send, where the
        // reply is not called.
        if (!VeltrixMessengerSendWithReply(controller->engine->messenger, VELTRIX_URL_LAUNCHER_CHANNEL,
                                           reinterpret_cast<const uint8_t *>(text.data()), text.size(), reply, nullptr))
            log("url.reply none");
    }

    if (environment(L"VELTRIX_TEST_ENGINE_CLOSE") == L"1") {
        // SendMessageW returns only after the host's window procedure has finished, so each effect
        // can be logged straight away.
        log(format("engine_message.result %ld", static_cast<long>(SendMessageW(root, kEngineHandledMessage, 0, 0))));
        SendMessageW(root, WM_FONTCHANGE, 0, 0);
        // 120 DPI is 125 percent of 96. A host that follows the suggestion ends up at 100 120 800
        // 620, and its view must still fill the client area.
        RECT suggested{100, 120, 100 + 700, 120 + 500};
        SendMessageW(root, WM_DPICHANGED, MAKEWPARAM(120, 120), reinterpret_cast<LPARAM>(&suggested));
        RECT window{};
        GetWindowRect(root, &window);
        log(format("dpichanged.rect %ld %ld %ld %ld", window.left, window.top, window.right, window.bottom));
        RECT client{}, view{};
        GetClientRect(root, &client);
        GetClientRect(controller->view.window, &view);
        log(format("dpichanged.fills %ld", client.right == view.right && client.bottom == view.bottom ? 1 : 0));
        // Posted, not sent: the close is handled from the message loop, after this function and
        // renderFrame have stopped using the controller.
        PostMessageW(root, WM_CLOSE, 0, 0);
    }
}

// Draws a frame off screen as a rendering engine does, then reports it.
void renderFrame(VeltrixViewController_ *controller)
{
    HWND view = controller->view.window;
    RECT area{};
    GetClientRect(view, &area);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    // The size is raised to at least 1 by 1, so a view that has no area yet still gets a bitmap to
    // select.
    HBITMAP frame = CreateCompatibleBitmap(screen, area.right > 0 ? area.right : 1, area.bottom > 0 ? area.bottom : 1);
    HGDIOBJ previous = SelectObject(memory, frame);
    paint(memory, area);
    // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(memory, previous);
    DeleteObject(frame);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);

    ++controller->frames;
    HWND root = GetAncestor(view, GA_ROOT);
    // Logged before the callback and again after it, so a test can tell whether the callback is
    // what made the window visible.
    log(format("frame %ld root_visible %ld", controller->frames, IsWindowVisible(root) ? 1 : 0));
    if (VeltrixVoidCallback callback = controller->nextFrame) {
        void *data = controller->nextFrameData;
        // Cleared before the call, so a callback that registers another one from inside keeps it
        // for the next frame.
        controller->nextFrame = nullptr;
        callback(data);
        log(format("frame_callback root_visible %ld", IsWindowVisible(root) ? 1 : 0));
        // Reached only when a callback was waiting. Frame 2 counts as well, for a callback that
        // was set too late for frame 1.
        if (controller->frames == 1 || controller->frames == 2)
            afterFirstFrame(controller, root);
    }
    // The off-screen frame is not copied to the view; this asks for a WM_PAINT, which fills the
    // window with the same colour.
    InvalidateRect(view, nullptr, FALSE);
}

LRESULT CALLBACK viewProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // The controller arrives as the creation parameter and is stored with the window. Messages
    // that come before this one find no pointer and take the default path below.
    if (message == WM_NCCREATE) {
        auto *creation = reinterpret_cast<CREATESTRUCTW *>(lparam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
        return DefWindowProcW(window, message, wparam, lparam);
    }
    auto *controller = reinterpret_cast<VeltrixViewController_ *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!controller)
        return DefWindowProcW(window, message, wparam, lparam);
    switch (message) {
    case kRenderMessage:
        renderFrame(controller);
        return 0;
    // BeginPaint and EndPaint mark the area as valid; without them Windows would keep sending
    // WM_PAINT.
    case WM_PAINT: {
        PAINTSTRUCT paintStruct;
        HDC dc = BeginPaint(window, &paintStruct);
        RECT area{};
        GetClientRect(window, &area);
        paint(dc, area);
        EndPaint(window, &paintStruct);
        if (!controller->painted)
            log("view.painted");
        controller->painted = true;
        return 0;
    }
    // The last message of a window: dropping the pointer keeps the procedure from reaching the
    // controller afterwards.
    case WM_NCDESTROY:
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        break;
    default:
        break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// Finds the module that contains viewProc, which need not be the executable. The reference count
// is left alone, so the handle must not be freed.
HINSTANCE thisModule()
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&viewProc), &module);
    return module;
}

} // namespace

extern "C" {

VeltrixEngineRef VeltrixEngineCreate(const VeltrixEngineProject *project)
{
    if (!project)
        return nullptr;
    auto engine = std::make_unique<VeltrixEngine_>();
    // Null strings in the project become empty ones, since std::string cannot be built from a null
    // pointer.
    auto text = [](const char *value) { return std::string(value ? value : ""); };
    engine->assetsPath = text(project->assets_path);
    engine->icuDataPath = text(project->icu_data_path);
    engine->appCodePath = text(project->app_code_path);
    engine->entrypoint = text(project->entrypoint);
    for (int i = 0; i < project->entrypoint_argc; ++i)
        engine->arguments.push_back(text(project->entrypoint_argv[i]));
    // A second loop on purpose: growing arguments may move its strings, so pointers are taken only
    // once it is complete.
    for (const auto &argument : engine->arguments)
        engine->argv.push_back(argument.c_str());

    log("engine.assets " + engine->assetsPath);
    log("engine.icu_data " + engine->icuDataPath);
    log("engine.app_code " + engine->appCodePath);
    log("engine.entrypoint " + engine->entrypoint);
    log(format("engine.argc %ld", static_cast<long>(engine->arguments.size())));
    for (const auto &argument : engine->arguments)
        log("engine.arg " + argument);
    return engine.release();
}

// Only for an engine that was not handed to a view controller; VeltrixViewControllerCreate takes
// ownership, and deleting here as well would free it twice.
bool VeltrixEngineDestroy(VeltrixEngineRef engine)
{
    if (!engine)
        return false;
    delete engine;
    log("engine.destroyed");
    return true;
}

void VeltrixEngineReloadSystemFonts(VeltrixEngineRef engine)
{
    if (engine)
        log("engine.reload_fonts");
}

// A name that was asked for before returns the same registrar without a new log line, so the log
// lists plugins in the order of their first request. The pointer stays valid as the list grows
// because the list holds unique_ptrs.
VeltrixPluginRegistrarRef VeltrixEngineGetPluginRegistrar(VeltrixEngineRef engine, const char *pluginName)
{
    if (!engine || !pluginName)
        return nullptr;
    for (auto &registrar : engine->registrars)
        if (registrar->name == pluginName)
            return registrar.get();
    auto registrar = std::make_unique<VeltrixPluginRegistrar_>();
    registrar->name = pluginName;
    registrar->messenger = engine->messenger;
    engine->registrars.push_back(std::move(registrar));
    log(std::string("registrar ") + pluginName);
    return engine->registrars.back().get();
}

VeltrixMessengerRef VeltrixEngineGetMessenger(VeltrixEngineRef engine)
{
    return engine ? engine->messenger : nullptr;
}

// Takes the engine over from the first line: each failure path destroys it on return, so the
// caller must not use or destroy it after a null result. The application's entry point runs before
// the view window exists.
VeltrixViewControllerRef VeltrixViewControllerCreate(int width, int height, VeltrixEngineRef engine)
{
    std::unique_ptr<VeltrixEngine_> owned(engine);
    log(format("controller.create %ld %ld", width, height));
    if (!owned) {
        failViewController();
        return nullptr;
    }
    auto controller = std::make_unique<VeltrixViewController_>();
    controller->appCode = LoadLibraryW(resolve(owned->appCodePath).c_str());
    if (!controller->appCode) {
        log("app.load_failed");
        failViewController();
        return nullptr;
    }
    const std::string entryName = owned->entrypoint.empty() ? VELTRIX_APP_DEFAULT_ENTRYPOINT : owned->entrypoint;
    // The entry point is looked up by its exported name. A missing export and a null root view are
    // treated alike, as a failed start.
    auto entry = reinterpret_cast<VeltrixAppEntry>(
        reinterpret_cast<void *>(GetProcAddress(controller->appCode, entryName.c_str())));
    void *root = entry ? entry(owned.get(), static_cast<int>(owned->argv.size()), owned->argv.data()) : nullptr;
    if (!root) {
        log("app.entry_failed");
        FreeLibrary(controller->appCode);
        failViewController();
        return nullptr;
    }
    log("app.started");

    WNDCLASSW viewClass{};
    viewClass.lpfnWndProc = viewProc;
    viewClass.hInstance = thisModule();
    viewClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    viewClass.lpszClassName = kViewClass;
    RegisterClassW(&viewClass); // fails harmlessly when already registered

    controller->engine = std::move(owned);
    // Starts under the message-only parent, where it is not shown, until it gets a real parent;
    // logWindowState records whether that is the top-level window. The raw controller pointer
    // passed last is what viewProc stores.
    controller->view.window = CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height,
                                              HWND_MESSAGE, nullptr, thisModule(), controller.get());
    if (!controller->view.window) {
        FreeLibrary(controller->appCode);
        failViewController();
        return nullptr;
    }
    // The engine starts drawing as soon as it runs.
    PostMessageW(controller->view.window, kRenderMessage, 0, 0);
    return controller.release();
}

// The order is fixed: the window goes first because viewProc uses the controller, then the engine,
// whose destruction handlers may still run, and the application library last.
void VeltrixViewControllerDestroy(VeltrixViewControllerRef controller)
{
    if (!controller)
        return;
    log("controller.destroy");
    if (controller->view.window)
        DestroyWindow(controller->view.window);
    controller->engine.reset();
    FreeLibrary(controller->appCode);
    log("app.unloaded");
    delete controller;
}

VeltrixEngineRef VeltrixViewControllerGetEngine(VeltrixViewControllerRef controller)
{
    return controller ? controller->engine.get() : nullptr;
}

// The view is a member of the controller, so this pointer is valid only as long as the controller
// is.
VeltrixViewRef VeltrixViewControllerGetView(VeltrixViewControllerRef controller)
{
    return controller ? &controller->view : nullptr;
}

intptr_t VeltrixViewGetNativeWindow(VeltrixViewRef view)
{
    return view ? reinterpret_cast<intptr_t>(view->window) : 0;
}

// There is one slot: a new callback replaces a waiting one, and null cancels it.
void VeltrixViewControllerSetNextFrameCallback(VeltrixViewControllerRef controller, VeltrixVoidCallback callback, void *userData)
{
    if (!controller)
        return;
    controller->nextFrame = callback;
    controller->nextFrameData = userData;
}

// Only queues the frame; drawing happens when the message loop reaches it, so a callback set right
// after this call still catches that frame.
void VeltrixViewControllerForceRedraw(VeltrixViewControllerRef controller)
{
    if (controller)
        PostMessageW(controller->view.window, kRenderMessage, 0, 0);
}

// Claims a single message and leaves result untouched for the others, which the host then has to
// handle itself.
bool VeltrixViewControllerHandleTopLevelWindowProc(VeltrixViewControllerRef controller, intptr_t, uint32_t message,
                                                   uintptr_t, intptr_t, intptr_t *result)
{
    if (!controller || !result || message != kEngineHandledMessage)
        return false;
    *result = kEngineHandledResult;
    return true;
}

// Zero stands for the primary monitor. GetDpiForMonitor is looked up at run time, so a system
// without it still loads this library and falls back to the DPI of the whole screen.
uint32_t VeltrixGetDpiForMonitor(intptr_t monitor)
{
    HMONITOR handle = monitor ? reinterpret_cast<HMONITOR>(monitor) : MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY);
    if (HMODULE shcore = LoadLibraryW(L"shcore.dll")) {
        using GetDpiForMonitorFn = HRESULT(WINAPI *)(HMONITOR, int, UINT *, UINT *);
        auto get = reinterpret_cast<GetDpiForMonitorFn>(reinterpret_cast<void *>(GetProcAddress(shcore, "GetDpiForMonitor")));
        UINT x = 0, y = 0;
        const bool ok = get && SUCCEEDED(get(handle, 0 /* effective DPI */, &x, &y));
        FreeLibrary(shcore);
        if (ok)
            return x;
    }
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return static_cast<uint32_t>(dpi);
}

void VeltrixResyncOutputStreams(void)
{
    log("engine.resync_output");
}

VeltrixMessengerRef VeltrixPluginRegistrarGetMessenger(VeltrixPluginRegistrarRef registrar)
{
    return registrar ? registrar->messenger : nullptr;
}

void VeltrixPluginRegistrarSetDestructionHandler(VeltrixPluginRegistrarRef registrar, VeltrixVoidCallback callback,
                                                 void *userData)
{
    if (!registrar)
        return;
    registrar->onDestruction = callback;
    registrar->onDestructionData = userData;
}

// Returns false if nobody listens on the channel. The handler gets a null response handle, which
// VeltrixMessengerSendResponse accepts and ignores.
bool VeltrixMessengerSend(VeltrixMessengerRef messenger, const char *channel, const uint8_t *message, size_t size)
{
    if (!messenger || !channel || !messenger->available)
        return false;
    const auto handler = messenger->handlers.find(channel);
    if (handler == messenger->handlers.end())
        return false;
    const VeltrixMessage received{sizeof(VeltrixMessage), channel, message, size, nullptr};
    handler->second.callback(messenger, &received, handler->second.userData);
    return true;
}

bool VeltrixMessengerSendWithReply(VeltrixMessengerRef messenger, const char *channel, const uint8_t *message,
                                   size_t size, VeltrixBinaryReply reply, void *userData)
{
    if (!messenger || !channel || !messenger->available)
        return false;
    const auto handler = messenger->handlers.find(channel);
    if (handler == messenger->handlers.end()) {
        if (reply)
            reply(nullptr, 0, userData);
        return true;
    }
    // Allocated even when no reply is wanted, so the handler must answer in both cases for the
    // handle to be freed. The answer may come after this function has returned.
    auto *response = new VeltrixMessageResponseHandle_{reply, userData};
    const VeltrixMessage received{sizeof(VeltrixMessage), channel, message, size, response};
    handler->second.callback(messenger, &received, handler->second.userData);
    return true;
}

void VeltrixMessengerSendResponse(VeltrixMessengerRef, const VeltrixMessageResponseHandle *handle, const uint8_t *data,
                                  size_t size)
{
    if (!handle)
        return;
    if (handle->reply)
        handle->reply(data, size, handle->userData);
    delete handle;
}

// A null callback removes the handler. Both setting and removing write the same log line.
void VeltrixMessengerSetCallback(VeltrixMessengerRef messenger, const char *channel, VeltrixMessageCallback callback,
                                 void *userData)
{
    if (!messenger || !channel)
        return;
    if (callback)
        messenger->handlers[channel] = {callback, userData};
    else
        messenger->handlers.erase(channel);
    log(std::string("messenger.handler ") + channel);
}

VeltrixMessengerRef VeltrixMessengerAddRef(VeltrixMessengerRef messenger)
{
    if (messenger)
        ++messenger->references;
    return messenger;
}

// Deletes the messenger with the last reference. The count is a plain integer, which suffices
// while one thread does all the work.
void VeltrixMessengerRelease(VeltrixMessengerRef messenger)
{
    if (messenger && --messenger->references == 0)
        delete messenger;
}

bool VeltrixMessengerIsAvailable(VeltrixMessengerRef messenger)
{
    return messenger && messenger->available;
}

VeltrixMessengerRef VeltrixMessengerLock(VeltrixMessengerRef messenger)
{
    return messenger; // one thread: nothing can shut the engine down meanwhile
}

void VeltrixMessengerUnlock(VeltrixMessengerRef) { }

} // extern "C"
