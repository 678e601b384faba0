#pragma once

// Started from a command prompt, the program writes to that prompt; under a
// debugger without one it opens its own console; started from Explorer it has
// none.
void attachConsole();
