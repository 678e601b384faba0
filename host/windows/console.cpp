#include "console.h"

#include "engine_library.h"

#include <windows.h>

#include <cstdio>
#include <io.h>
#include <iostream>

namespace {

// A GUI program starts without usable standard streams unless its parent
// redirected them; a redirected stream is left alone.
bool streamIsUsable(FILE *stream)
{
    const int descriptor = _fileno(stream);
    return descriptor >= 0 && _get_osfhandle(descriptor) >= 0;
}

void reopenOnConsole(FILE *stream)
{
    FILE *reopened = nullptr;
    if (freopen_s(&reopened, "CONOUT$", "w", stream) != 0) {
        // Fall back to whatever standard output became (a negative descriptor
        // would end the program in the C runtime's parameter check).
        const int out = _fileno(stdout);
        const int target = _fileno(stream);
        if (out >= 0 && target >= 0)
            _dup2(out, target);
    }
}

void resyncEngineOutput()
{
    if (const EngineLibrary *engine = engineLibrary())
        engine->resyncOutputStreams();
}

void createAndAttachConsole()
{
    if (!AllocConsole())
        return;
    reopenOnConsole(stdout);
    reopenOnConsole(stderr);
    std::ios::sync_with_stdio();
    resyncEngineOutput();
}

} // namespace

void attachConsole()
{
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        const bool outUsable = streamIsUsable(stdout);
        const bool errUsable = streamIsUsable(stderr);
        if (outUsable && errUsable)
            return;
        if (!outUsable)
            reopenOnConsole(stdout);
        if (!errUsable)
            reopenOnConsole(stderr);
        std::ios::sync_with_stdio();
        resyncEngineOutput();
        return;
    }
    if (IsDebuggerPresent())
        createAndAttachConsole();
}
