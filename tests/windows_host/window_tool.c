/* veltrix-window: what a user does to the Veltrix window, for tests under wine.
 *     veltrix-window close   asks the window to close, as its close button does
 *     veltrix-window shown   exits 0 when the window is shown, 1 when hidden
 * Exits 3 when no Veltrix window exists. */
#include <windows.h>

#include <stdio.h>
#include <string.h>

int main(int argc, char **argv)
{
    HWND window = FindWindowW(L"VELTRIX_HOST_WINDOW", NULL);
    if (argc != 2) {
        fputs("usage: veltrix-window close|shown\n", stderr);
        return 2;
    }
    if (!window) {
        fputs("no Veltrix window\n", stderr);
        return 3;
    }
    if (strcmp(argv[1], "close") == 0)
        return PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0) ? 0 : 1;
    if (strcmp(argv[1], "wmclose") == 0)
        return PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
    if (strcmp(argv[1], "shown") == 0)
        return IsWindowVisible(window) ? 0 : 1;
    fputs("usage: veltrix-window close|shown\n", stderr);
    return 2;
}
