// Device gone, device back. When the device behind the open port goes away (an
// adapter unplugged, the far end of a pseudo-terminal closed), the window says so
// in one line of the terminal and on the status bar, and closes the port. With
// auto-reconnect on (the default; "Software\Velmora\Reconnect", value "Auto") it
// then waits for the same COM number to name a device again and reopens it with
// the settings the com port still holds, and says so.
//
// Waiting costs nothing while nothing happens: the platform's device watch (on
// Linux inotify on /dev, /dev/serial/by-id, the dosdevices folder and the folder of
// the lost device) wakes it, and a look once a second catches what that misses.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/DeviceWatch.h"
#include "platform/Timer.h"

namespace velmora {

class TPortReconnector {
  public:
    struct THooks {
        // The com port's number now, and whether it is open.
        std::function<int()> ComNumber;
        std::function<bool()> PortOpen;
        // Closes the port; nothing the terminal has received is lost by it.
        std::function<void()> ClosePort;
        // Opens the port again with the settings it had; false when it failed or, for
        // a port that connects in the background, is still connecting (Reopened()
        // then tells the success; a failure is looked at again later).
        std::function<bool()> ReopenPort;
        // A short text for the status bar, and one line for the terminal.
        std::function<void(const std::string&)> ShowStatus;
        std::function<void(const std::string&)> ShowNote;
        // Called whenever Waiting() changes, and after the port was reopened.
        std::function<void()> StateChanged;
    };

    explicit TPortReconnector(THooks hooks);
    ~TPortReconnector();
    TPortReconnector(const TPortReconnector&) = delete;
    TPortReconnector& operator=(const TPortReconnector&) = delete;

    // The com port reported the loss of its device (system error number). Handled
    // once control is back in the event loop, so the port is never closed from
    // inside its own notification. A loss reported again (by the port's event and by
    // a failed write, say) once the port is closed is the same loss: said once.
    void DeviceLost(std::uint32_t errorCode);
    // Stops waiting (the user chose another port, or closed it).
    void Stop();
    // A reopen that connected in the background has succeeded: said as a reopen is.
    void Reopened();
    bool Waiting() const { return waitingFor_ != 0; }
    int WaitingFor() const { return waitingFor_; }

    bool AutoReconnect() const { return auto_; }
    // Stored in the settings store.
    void SetAutoReconnect(bool on);

    // How often the device was looked at while waiting (tests count wake-ups).
    int Looks() const { return looks_; }

  private:
    void HandleLoss(int com, std::uint32_t errorCode);
    void Look();
    void SetWaiting(int com);

    THooks hooks_;
    bool auto_ = true;
    int waitingFor_ = 0;
    int looks_ = 0;
    // The loss is handled from here, once the port's notification has returned.
    TTimer lossTimer_;
    std::vector<std::pair<int, std::uint32_t>> losses_;
    std::unique_ptr<TDeviceWatch> watch_;
    TTimer poll_;
};

}  // namespace velmora
