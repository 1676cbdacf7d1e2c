// DesktopNotifier: shows the person at the desktop what went wrong with an action
// picked in GNOME Files, through desktop notifications sent one after another on a
// thread of its own, so that a notification service slow to answer never holds up
// Nautilus's main thread.
//
// The thread starts with the first notification. A few notifications may wait their
// turn; more than that are dropped, so that a burst of failures cannot flood the screen.
// Destruction drops what still waits and gives the one being sent a few seconds to
// finish; a send that takes longer (a session bus that does not answer) is left to end
// on its own, with everything it uses.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace orvane::nautilus {

class DesktopNotifier {
 public:
  // Shows one notification. A notification that cannot be shown is given up: the
  // failure it reports has been logged already.
  using Send = std::function<void(const std::string& summary, const std::string& body)>;

  // Sends through linux_platform::notifyDesktop.
  DesktopNotifier();
  explicit DesktopNotifier(Send send);
  ~DesktopNotifier();
  DesktopNotifier(const DesktopNotifier&) = delete;
  DesktopNotifier& operator=(const DesktopNotifier&) = delete;

  // Queues a notification; neither text may carry a secret.
  void post(std::string summary, std::string body);

  static constexpr std::size_t maximumWaiting = 4;
  // How long destruction waits for the notification being sent.
  static constexpr std::chrono::seconds finishing{6};

 private:
  struct State;

  std::shared_ptr<State> state_;  // shared with the thread, which may outlive this
  std::thread thread_;
};

}  // namespace orvane::nautilus
