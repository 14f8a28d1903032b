// The process's memory: heap pages freed after a burst of work (a page
// built, a profile parsed) go back to the system instead of staying with
// the process for its whole life in the tray.
#pragma once

namespace orvik::platform {

// Returns the heap's free pages to the system. Cheap enough to call after
// each burst; never needed for correctness.
void ReturnFreeMemory();

}  // namespace orvik::platform
