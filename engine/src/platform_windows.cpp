#include "platform.h"

#include <QWidget>
#include <QWindow>

#include <windows.h>

#include <cstdio>
#include <iostream>
#include <string>

namespace platform {

namespace {

constexpr const wchar_t *kHolderClass = L"VELTRIX_ENGINE_VIEW_HOLDER";

std::string utf8(const std::wstring &text)
{
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                          nullptr);
    std::string narrow(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), bytes, nullptr, nullptr);
    return narrow;
}

HINSTANCE thisModule()
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&executableFolder), &module);
    return module;
}

struct Holder {
    QWidget *view = nullptr;
    QWindow *foreign = nullptr; // Qt's handle on the holder window, the view's parent
};

// The native child the host embeds: a plain window of our own that the host
// re-parents and sizes; the view is a Qt child window inside it and follows
// its size and focus.
LRESULT CALLBACK holderProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto *holder = reinterpret_cast<Holder *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (holder && holder->view) {
        switch (message) {
        case WM_SIZE: {
            const qreal ratio = holder->view->devicePixelRatioF();
            holder->view->setGeometry(0, 0, qRound(LOWORD(lparam) / ratio), qRound(HIWORD(lparam) / ratio));
            return 0;
        }
        case WM_SETFOCUS:
            if (QWindow *handle = holder->view->windowHandle())
                handle->requestActivate();
            holder->view->setFocus(Qt::ActiveWindowFocusReason);
            return 0;
        default:
            break;
        }
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

} // namespace

std::string executableFolder()
{
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length);
    return utf8(path.substr(0, path.find_last_of(L"\\/") + 1));
}

std::string resolveBesideExecutable(const std::string &path)
{
    const bool absolute = path.size() > 2
                          && ((path[1] == ':' && (path[2] == '\\' || path[2] == '/'))
                              || (path[0] == '\\' && path[1] == '\\'));
    return absolute ? path : executableFolder() + path;
}

bool windowSystemReachable()
{
    return true;
}

uint32_t dpiForMonitor(intptr_t monitor)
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

intptr_t attachNativeWindow(QWidget *view, int width, int height)
{
    WNDCLASSW holderClass{};
    holderClass.lpfnWndProc = holderProc;
    holderClass.hInstance = thisModule();
    holderClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    holderClass.lpszClassName = kHolderClass;
    RegisterClassW(&holderClass); // fails harmlessly when already registered

    // Parked under the message-only window until the host re-parents it.
    HWND window = CreateWindowExW(0, kHolderClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, width, height,
                                  HWND_MESSAGE, nullptr, thisModule(), nullptr);
    if (!window)
        return 0;
    auto *holder = new Holder{view, QWindow::fromWinId(reinterpret_cast<WId>(window))};
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(holder));

    // Frameless from the start: a native window made with a frame keeps its
    // frame margins once it becomes a child, and would sit that far up and
    // left inside the holder (seen under wine: the top bar cut off).
    view->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    view->winId(); // a native Qt window, so that it can live inside a foreign one
    view->windowHandle()->setParent(holder->foreign);
    const qreal ratio = view->devicePixelRatioF();
    view->setGeometry(0, 0, qRound(width / ratio), qRound(height / ratio));
    view->show(); // on screen only once the host shows its own window
    return reinterpret_cast<intptr_t>(window);
}

void releaseNativeWindow(intptr_t handle)
{
    auto window = reinterpret_cast<HWND>(handle);
    if (!window)
        return;
    auto *holder = reinterpret_cast<Holder *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    if (holder)
        delete holder->foreign;
    delete holder;
    DestroyWindow(window);
}

bool viewIsTopLevelWindow()
{
    return false;
}

bool isCloseRequest(uint32_t message)
{
    return message == WM_CLOSE;
}

void resyncOutputStreams()
{
    // The host reopened stdout and stderr on its new console; the C++ streams
    // of this module follow the C ones again.
    std::ios::sync_with_stdio(true);
    std::cout.clear();
    std::cerr.clear();
    std::clog.clear();
}

} // namespace platform
