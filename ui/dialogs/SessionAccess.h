#pragma once
// How a dialog reaches the session. The desktop program keeps the session on
// its own engine thread; the window sets OnSessionThread to run a piece of
// work there and wait for it. Unset, the work runs on the calling thread.

#include <functional>

namespace qm {

struct TSessionAccess {
    std::function<void(const std::function<void()>& Work)> OnSessionThread;

    void OnSession(const std::function<void()>& Work) const {
        if (OnSessionThread)
            OnSessionThread(Work);
        else
            Work();
    }
};

}  // namespace qm
