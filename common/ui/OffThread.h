// Work that may wait on a disc or a slow file (an engine analysis, a
// session's Prepare) runs on a thread of its own while the calling window's
// thread goes on painting and ticking its timers. The caller gets control
// back only when the work is done, as with a plain call, so handlers keep
// their shape; user input that arrives meanwhile waits until then, so no
// handler runs twice under itself.
#pragma once

#include <functional>

namespace ui {

void WaitOffThread(const std::function<void()>& work);

} // namespace ui
