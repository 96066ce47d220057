// Thread-end hooks on glibc: a thread_local object's destructor, which runs when the
// thread ends (and for the main thread at exit), before the thread's storage goes.
#include <utility>
#include <vector>

#include "platform/ThreadExit.h"

namespace velmora {

namespace {

class ThreadExitHooks {
  public:
    ~ThreadExitHooks() {
        while (!hooks_.empty()) {
            auto [hook, arg] = hooks_.back();
            hooks_.pop_back();
            hook(arg);
        }
    }
    void Add(ThreadExitHook hook, void* arg) { hooks_.emplace_back(hook, arg); }

  private:
    std::vector<std::pair<ThreadExitHook, void*>> hooks_;
};

thread_local ThreadExitHooks tlsHooks;

}  // namespace

void RunAtThreadExit(ThreadExitHook hook, void* arg) {
    tlsHooks.Add(hook, arg);
}

}  // namespace velmora
