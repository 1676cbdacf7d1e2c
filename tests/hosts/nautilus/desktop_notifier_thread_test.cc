// The GNOME Files module's notification thread, with a send of the test's own that can
// be held in the middle of a notification.
#include "hosts/nautilus/desktop_notifier.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvane::nautilus {
namespace {

// Records what is sent; holds every send until released.
struct HeldSend {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> sent;  // "summary: body"
  std::vector<std::thread::id> threads;
  bool released = false;

  DesktopNotifier::Send send() {
    return [this](const std::string& summary, const std::string& body) {
      std::unique_lock lock(mutex);
      sent.push_back(summary + ": " + body);
      threads.push_back(std::this_thread::get_id());
      changed.notify_all();
      changed.wait(lock, [this] { return released; });
    };
  }

  // Waits, generously, until count notifications have been sent.
  bool awaitSent(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(60), [&] { return sent.size() >= count; });
  }

  void release() {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
};

TEST(DesktopNotifierTest, SendsInOrderOffTheCallersThreadAndDropsWhatWouldFlood) {
  HeldSend held;
  auto notifier = std::make_unique<DesktopNotifier>(held.send());
  notifier->post("Orvane", "first");
  ASSERT_TRUE(held.awaitSent(1));
  // While the first is being sent, a few may wait their turn; the rest are dropped.
  for (std::size_t i = 0; i < DesktopNotifier::maximumWaiting + 2; ++i) {
    notifier->post("Orvane", "waiting " + std::to_string(i));
  }
  held.release();
  ASSERT_TRUE(held.awaitSent(1 + DesktopNotifier::maximumWaiting));
  notifier.reset();

  std::vector<std::string> expected = {"Orvane: first"};
  for (std::size_t i = 0; i < DesktopNotifier::maximumWaiting; ++i) {
    expected.push_back("Orvane: waiting " + std::to_string(i));
  }
  std::lock_guard lock(held.mutex);
  EXPECT_EQ(held.sent, expected);
  for (const std::thread::id& thread : held.threads) {
    EXPECT_NE(thread, std::this_thread::get_id());
  }
}

}  // namespace
}  // namespace orvane::nautilus
