#include "console.h"

#include <veltrix_engine.h>

#include <windows.h>

#include <cstdio>
#include <io.h>
#include <iostream>

namespace {

// A GUI program starts without usable standard streams unless its parent
// redirected them; a redirected stream is left alone.
bool streamIsUsable(FILE* stream)
{
    const int descriptor = _fileno(stream);
    return descriptor >= 0 && _get_osfhandle(descriptor) >= 0;
}

void reopenOnConsole(FILE* stream)
{
    FILE* reopened = nullptr;
    if (freopen_s(&reopened, "CONOUT$", "w", stream) != 0) {
        // Fall back to whatever standard output became.
        _dup2(_fileno(stdout), _fileno(stream));
    }
}

void createAndAttachConsole()
{
    if (!AllocConsole()) return;
    reopenOnConsole(stdout);
    reopenOnConsole(stderr);
    std::ios::sync_with_stdio();
    VeltrixResyncOutputStreams();
}

} // namespace

void attachConsole()
{
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        const bool outUsable = streamIsUsable(stdout);
        const bool errUsable = streamIsUsable(stderr);
        if (outUsable && errUsable) return;
        if (!outUsable) reopenOnConsole(stdout);
        if (!errUsable) reopenOnConsole(stderr);
        std::ios::sync_with_stdio();
        VeltrixResyncOutputStreams();
        return;
    }
    if (IsDebuggerPresent()) createAndAttachConsole();
}
