/*
 * Wraps a top-level window in an object that derived classes extend through onCreate(),
 * onDestroy() and handleMessage(). create() passes the object to CreateWindowW; windowProc stores
 * it in the window's user data at WM_NCCREATE and routes later messages to its handleMessage().
 * Closing can start from either side: destroy() ends the window, and WM_DESTROY calls destroy() in
 * turn. A process-wide count of objects decides when the shared window class is unregistered.
 */
#include "win32_window.h"

#include <dwmapi.h>

#include "engine_library.h"

namespace {

constexpr const wchar_t *kWindowClassName = L"VELTRIX_HOST_WINDOW";

// Not in older SDK headers; the attribute number is fixed since Windows 10 20H1.
constexpr DWORD kDwmUseImmersiveDarkMode = 20;

constexpr const wchar_t *kPersonalizeKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr const wchar_t *kAppsUseLightTheme = L"AppsUseLightTheme";

// Window objects alive in the process; the class goes when the last one does.
int liveWindowCount = 0;
bool windowClassRegistered = false;

int scaled(unsigned int logical, double scale)
{
    return static_cast<int>(logical * scale);
}

// Caption and frame follow the DPI on Windows 10 1607 and later; looked up by
// name because older systems do not have it.
void enableNonClientDpiScaling(HWND window)
{
    HMODULE user32 = LoadLibraryW(L"User32.dll");
    if (!user32)
        return;
    using EnableNonClientDpiScalingFn = BOOL(WINAPI *)(HWND);
    auto enable = reinterpret_cast<EnableNonClientDpiScalingFn>(
        reinterpret_cast<void *>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (enable)
        enable(window);
    FreeLibrary(user32);
}

} // namespace

Win32Window::Win32Window()
{
    ++liveWindowCount;
}

Win32Window::~Win32Window()
{
    // Lowered before destroy(), which unregisters the class only when it reads a count of zero.
    --liveWindowCount;
    destroy();
}

bool Win32Window::create(const std::wstring &title, const Point &origin, const Size &size)
{
    // A second create() replaces the old window. This object is still counted, so the class stays
    // registered.
    destroy();

    if (!windowClassRegistered) {
        WNDCLASSW windowClass{};
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.lpfnWndProc = Win32Window::windowProc;
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(101));
        windowClass.lpszClassName = kWindowClassName;
        if (!RegisterClassW(&windowClass))
            return false;
        windowClassRegistered = true;
    }

    const POINT target{static_cast<LONG>(origin.x), static_cast<LONG>(origin.y)};
    HMONITOR monitor = MonitorFromPoint(target, MONITOR_DEFAULTTONEAREST);
    const EngineLibrary *engine = engineLibrary();
    const UINT dpi = engine ? engine->getDpiForMonitor(reinterpret_cast<intptr_t>(monitor)) : 96;
    // 96 DPI is scale 1, also used when the DPI is unknown; at 144 the scale is 1.5 and a width of
    // 1100 becomes 1650.
    const double scale = (dpi ? dpi : 96) / 96.0;

    // The last argument reaches windowProc as lpCreateParams, so m_window is set before this call
    // returns. The style lacks WS_VISIBLE: the window stays hidden until show().
    HWND window = CreateWindowW(kWindowClassName, title.c_str(), WS_OVERLAPPEDWINDOW, scaled(origin.x, scale),
                                scaled(origin.y, scale), scaled(size.width, scale), scaled(size.height, scale), nullptr,
                                nullptr, GetModuleHandleW(nullptr), this);
    if (!window)
        return false;

    applyTheme(window);
    // When onCreate() fails the hidden window still exists; destroy() or the destructor removes
    // it.
    return onCreate();
}

bool Win32Window::show()
{
    // ShowWindow returns the previous visibility, so showing a hidden window gives false.
    return ShowWindow(m_window, SW_SHOWNORMAL);
}

void Win32Window::destroy()
{
    // DestroyWindow sends WM_DESTROY before it returns, and that handler calls destroy() again, so
    // an onDestroy() override must tolerate repeated calls.
    onDestroy();
    if (m_window) {
        HWND window = m_window;
        m_window = nullptr;
        DestroyWindow(window);
    }
    if (liveWindowCount == 0 && windowClassRegistered) {
        UnregisterClassW(kWindowClassName, GetModuleHandleW(nullptr));
        windowClassRegistered = false;
    }
}

void Win32Window::setChildContent(HWND content)
{
    // Remembered so that WM_SIZE can refit the content and WM_ACTIVATE can return the keyboard
    // focus to it.
    m_childContent = content;
    SetParent(content, m_window);
    const RECT frame = clientArea();
    MoveWindow(content, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
    SetFocus(m_childContent);
}

void Win32Window::setQuitOnClose(bool quitOnClose)
{
    m_quitOnClose = quitOnClose;
}

RECT Win32Window::clientArea() const
{
    RECT frame{};
    GetClientRect(m_window, &frame);
    return frame;
}

void Win32Window::applyTheme(HWND window)
{
    DWORD light = 0;
    DWORD size = sizeof(light);
    const LSTATUS read = RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, kAppsUseLightTheme, RRF_RT_REG_DWORD, nullptr,
                                      &light, &size);
    if (read != ERROR_SUCCESS)
        return; // the system's default title bar stays
    const BOOL dark = light == 0 ? TRUE : FALSE;
    DwmSetWindowAttribute(window, kDwmUseImmersiveDarkMode, &dark, sizeof(dark));
}

LRESULT Win32Window::handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept
{
    switch (message) {
    case WM_DESTROY:
        // Cleared first so that destroy() does not call DestroyWindow on a window already being
        // destroyed.
        m_window = nullptr;
        destroy();
        if (m_quitOnClose)
            PostQuitMessage(0);
        return 0;

    case WM_DPICHANGED: {
        const auto *suggested = reinterpret_cast<const RECT *>(lparam);
        // Windows supplies a rectangle suited to the new DPI. The resize brings a WM_SIZE, which
        // refits the child.
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }

    case WM_SIZE:
        if (m_childContent) {
            const RECT frame = clientArea();
            MoveWindow(m_childContent, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
        }
        return 0;

    case WM_ACTIVATE:
        // Default handling would put the focus on the frame, and the content would get no key
        // presses.
        if (m_childContent)
            SetFocus(m_childContent);
        return 0;

    case WM_DWMCOLORIZATIONCOLORCHANGED:
        applyTheme(window);
        return 0;

    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

bool Win32Window::onCreate()
{
    return true;
}

void Win32Window::onDestroy() { }

Win32Window *Win32Window::fromHandle(HWND window)
{
    return reinterpret_cast<Win32Window *>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

LRESULT CALLBACK Win32Window::windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept
{
    // Messages sent before this one, such as WM_GETMINMAXINFO, find no object in the user data and
    // get default handling below.
    if (message == WM_NCCREATE) {
        const auto *creation = reinterpret_cast<const CREATESTRUCTW *>(lparam);
        auto *self = static_cast<Win32Window *>(creation->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->m_window = window;
        enableNonClientDpiScaling(window);
        return DefWindowProcW(window, message, wparam, lparam);
    }

    Win32Window *self = fromHandle(window);
    if (!self)
        return DefWindowProcW(window, message, wparam, lparam);

    const LRESULT result = self->handleMessage(window, message, wparam, lparam);
    // The object may outlive its window (or the other way round): no message
    // after the last one may reach it.
    if (message == WM_NCDESTROY)
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    return result;
}
