#pragma once

// A few threads that render software images for the message thread: the
// blank faceplates a first paint at a new display scale needs, drawn side by
// side. Only drawing that touches no font and no unlocked cache may run
// here (see drawPanelBlank and prepareTextures).

#include <functional>

namespace ovn
{

// Runs job (0) .. job (count - 1), spread over the workers and the calling
// thread, and returns when all are done. One at a time on the calling thread
// when there is one job or no worker.
void runInParallel (int count, const std::function<void (int)>& job);

} // namespace ovn
