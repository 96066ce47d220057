// Work a thread leaves to be done when it ends, whatever way its function returns.
#pragma once

namespace velmora {

using ThreadExitHook = void (*)(void* arg);

// Calls hook(arg) on the calling thread when it ends, after its function has
// returned; hooks run in the reverse order of their registration. The hook must not
// rely on the thread's own thread_local variables still holding their values: on
// some runtimes those are already gone then, which is why the argument is passed.
void RunAtThreadExit(ThreadExitHook hook, void* arg);

}  // namespace velmora
