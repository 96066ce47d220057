// Device watching on Linux (DeviceWatch.h): the inotify descriptor of TPortWatcher,
// waited on by a thread that owns it, which posts one message to a hidden window
// of the owner thread per burst of relevant events.
#include "platform/DeviceWatch.h"

#include <atomic>
#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "platform/Messages.h"
#include "platform/PortInfo.h"

namespace velmora {

namespace {
constexpr char kWindowClass[] = "TDeviceWatchWindow";
constexpr UINT kChangedMessage = WM_USER + 1;
}  // namespace

struct TDeviceWatch::Impl {
    std::function<void()> changed;
    TPortWatcher watcher;  // the thread's alone once it runs
    HWND window = 0;
    int stop[2] = {-1, -1};
    // A message is on its way; set by the thread, cleared by the owner.
    std::atomic<bool> pending{false};
    std::thread thread;

    void Run() {
        pollfd fds[2] = {{watcher.Fd(), POLLIN, 0}, {stop[0], POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents != 0) return;
            if (fds[0].revents & (POLLERR | POLLNVAL)) return;
            if (watcher.Drain() && !pending.exchange(true))
                PostMessage(window, kChangedMessage, 0, 0);
        }
    }
};

TDeviceWatch::TDeviceWatch(std::function<void()> changed,
                           const std::vector<std::string>& alsoFoldersOf)
    : impl_(std::make_unique<Impl>()) {
    impl_->changed = std::move(changed);
    for (const std::string& path : alsoFoldersOf)
        if (!path.empty()) impl_->watcher.WatchFolderOf(path);
    if (impl_->watcher.Fd() < 0 || ::pipe2(impl_->stop, O_CLOEXEC) != 0) return;
    RegisterWindowClass(kWindowClass);
    Impl* impl = impl_.get();
    impl_->window = CreateWindow(kWindowClass, [impl](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
        if (msg != kChangedMessage) return 0;
        impl->pending = false;
        // A copy: what it calls may free this watch (a device back ends the wait).
        const std::function<void()> changed = impl->changed;
        if (changed) changed();
        return 0;
    });
    // The thread takes none of the process's signals: they stay with the threads
    // that handle them (the GUI thread's termination pipe, say).
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    impl_->thread = std::thread([impl] { impl->Run(); });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

TDeviceWatch::~TDeviceWatch() {
    if (impl_->thread.joinable()) {
        const char stop = 1;
        while (::write(impl_->stop[1], &stop, 1) < 0 && errno == EINTR) {
        }
        impl_->thread.join();
    }
    // A message still queued goes with the window.
    if (impl_->window != 0) DestroyWindow(impl_->window);
    for (int fd : impl_->stop)
        if (fd >= 0) ::close(fd);
}

bool TDeviceWatch::Active() const {
    return impl_->thread.joinable();
}

}  // namespace velmora
