#pragma once

#include <functional>

// SIGTERM and SIGINT end the program through its own exit path (work saved or rolled back, ports and the
// connection closed) rather than through whatever handler a library installed. The handler only writes to a
// pipe; onSignal runs later in the event loop of the thread that installed it.
void InstallExitSignals(std::function<void()> onSignal);
// Sets the program's handlers again when they were installed (the embedded engine replaces them when it
// starts); does nothing otherwise.
void ReinstallExitSignals();
