// Thread-end hooks under MinGW-w64. A thread_local object with a destructor is not
// safe there: thread_local variables live in emulated storage that the thread's
// key clean-up may free before the C++ runtime calls their destructors. The hooks
// therefore live on the heap, reached through a thread key whose destructor is given
// the list itself and reads nothing thread-local.
#include <pthread.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/ThreadExit.h"

namespace velmora {

namespace {

using HookList = std::vector<std::pair<ThreadExitHook, void*>>;

void RunHooks(void* value) {
    auto* hooks = static_cast<HookList*>(value);
    // A hook may register another one on this thread: the key then holds a fresh
    // list, which the runtime's next clean-up round runs.
    while (!hooks->empty()) {
        auto [hook, arg] = hooks->back();
        hooks->pop_back();
        hook(arg);
    }
    delete hooks;
}

pthread_key_t HooksKey() {
    static const pthread_key_t key = [] {
        pthread_key_t k;
        if (pthread_key_create(&k, RunHooks) != 0) std::abort();
        return k;
    }();
    return key;
}

}  // namespace

void RunAtThreadExit(ThreadExitHook hook, void* arg) {
    const pthread_key_t key = HooksKey();
    auto* hooks = static_cast<HookList*>(pthread_getspecific(key));
    if (!hooks) {
        hooks = new HookList;
        pthread_setspecific(key, hooks);
    }
    hooks->emplace_back(hook, arg);
}

}  // namespace velmora
