#pragma once

// Qt's own messages while the engine starts (a missing runtime folder, say)
// are held back: when the start fails, the host's one line on standard error
// must be the only trace. When it succeeds they are passed on as they came.
namespace startup_messages {

void holdBack();
// Passes the held messages on (or drops them) and lets later ones through.
void release(bool passOn);

} // namespace startup_messages
