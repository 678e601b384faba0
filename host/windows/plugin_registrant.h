#pragma once

#include "engine_library.h"

// Registers, in a fixed order, each plugin library found beside the executable,
// through its one registration function and the registrar under its own name.
// A plugin that is not shipped is skipped; one that cannot be registered is
// reported on standard error and skipped.
void registerPlugins(const EngineLibrary &library, VeltrixEngineRef engine);
