#pragma once

#include <functional>

// SIGTERM and SIGINT end the program through its own exit path (work saved or rolled back, ports and the
// connection closed) rather than through whatever a library installed for them. The two signals are blocked
// in every thread and read from a descriptor in the event loop, so no handler of the database engine runs
// and no engine thread is interrupted by them.
//
// BlockExitSignals() must run first in main(), before any thread starts (threads inherit the mask).
void BlockExitSignals();
// onSignal runs in the event loop of the calling thread for every SIGTERM or SIGINT received. A signal the
// event loop does not read at once (the program waits on the database: a row lock, a server that stopped)
// ends the database calls in progress, so that the wait gives way to the exit path within a second; nothing
// of the step that waited is written.
void InstallExitSignals(std::function<void()> onSignal);
// A signal to end the program came: waits on the server give up, and errors they leave are not shown.
bool ExitRequested();
// Blocks the two signals again in the calling thread when the program installed its exit path (a library may
// have changed the mask); does nothing otherwise.
void ReinstallExitSignals();
