#pragma once
// The message loop of the user-interface thread: it delivers the end of the program, power
// notices and timer ticks to the main window, each handled completely before the next.

#include "platform/HiddenWindow.h"

namespace platform {

// Prepares the calling thread to receive notices: from here on the end of the program
// (SIGTERM, SIGINT, SIGHUP on Linux) and the power notices (SIGUSR1 suspend, SIGUSR2 resume;
// systemd-logind's PrepareForSleep when a system bus is there) wait for the loop instead of
// acting at once. Call it first thing, before any other thread is started. Once per process.
void InitMessageQueue();

// Runs until the main window is destroyed, which the end of the program does. Returns the
// exit code.
int RunMessageLoop(HiddenWindow& mainWindow);

} // namespace platform
