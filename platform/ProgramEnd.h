#pragma once
// Whether the program has been told to end while the calling thread is busy with something
// else: a bounded wait on the controller gives up at once then, so that the end is not held
// back by a peer that does not answer.

namespace platform {

// True when an end notice (SIGTERM, SIGINT, SIGHUP; a posted WM_CLOSE or WM_QUIT for the
// calling thread) is waiting for the message loop. Takes nothing out of the queue.
bool EndOfProgramWaiting();

} // namespace platform
