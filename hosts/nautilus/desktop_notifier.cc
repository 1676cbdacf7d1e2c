/*
 * Runs a small queue between the posting thread and one worker, which holds the mutex except while
 * it sends. Both sides share State through a shared_ptr, and its one condition variable serves two
 * waits: the worker's for work or stopping, and the destructor's for finished.
 */
#include "hosts/nautilus/desktop_notifier.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

#include "platform/linux/desktop_notification.h"

namespace orvane::nautilus {

namespace {

// Off the main thread a slow service keeps nobody waiting, so it is given longer than
// a call on the main thread would be.
constexpr int serviceTimeoutMilliseconds = 5000;

}  // namespace

struct DesktopNotifier::State {
  explicit State(Send send) : send(std::move(send)) {}

  // Sends what is queued until stopping.
  void run() {
    std::unique_lock lock(mutex);
    while (true) {
      wake.wait(lock, [this] { return stopping || !waiting.empty(); });
      // Tested before the queue is read, so stopping wins over texts still waiting.
      if (stopping) break;
      auto [summary, body] = std::move(waiting.front());
      waiting.pop_front();
      // Unlocked for the send, so that post and the destructor can take the mutex while a service
      // is slow.
      lock.unlock();
      send(summary, body);
      lock.lock();
    }
    finished = true;
    wake.notify_all();
  }

  const Send send;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::pair<std::string, std::string>> waiting;
  bool stopping = false;
  bool finished = false;
};

DesktopNotifier::DesktopNotifier()
    : DesktopNotifier([](const std::string& summary, const std::string& body) {
        linux_platform::notifyDesktop(summary, body, serviceTimeoutMilliseconds);
      }) {}

DesktopNotifier::DesktopNotifier(Send send) : state_(std::make_shared<State>(std::move(send))) {}

DesktopNotifier::~DesktopNotifier() {
  // Without a post there is no thread, and nobody would set finished.
  if (!thread_.joinable()) return;
  bool finished = false;
  {
    std::unique_lock lock(state_->mutex);
    state_->stopping = true;
    state_->waiting.clear();
    state_->wake.notify_all();
    finished = state_->wake.wait_for(lock, finishing, [this] { return state_->finished; });
  }
  if (finished) {
    thread_.join();
  } else {
    thread_.detach();
  }
}

void DesktopNotifier::post(std::string summary, std::string body) {
  std::lock_guard lock(state_->mutex);
  // The text being sent has left the queue: with four waiting, five can be outstanding.
  if (state_->waiting.size() >= maximumWaiting) return;
  state_->waiting.emplace_back(std::move(summary), std::move(body));
  // The worker captures the state, not this, so it can go on after a detach.
  if (!thread_.joinable()) thread_ = std::thread([state = state_] { state->run(); });
  state_->wake.notify_one();
}

}  // namespace orvane::nautilus
