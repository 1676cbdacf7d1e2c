// Desktop notifications, shown through a fake notification service on a private
// session bus.
#include "platform/linux/desktop_notification.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "tests/platform/linux/linux_test_support.h"
#include "tests/support/private_session_bus.h"

namespace orvane::linux_platform {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::PrivateSessionBus;

constexpr const char* notifications = "org.freedesktop.Notifications";

class DesktopNotificationTest : public ::testing::Test {
 protected:
  DesktopNotificationTest() : bus_(folder_.path()) {
    const char* previous = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (previous) previous_ = previous;
    useBus(bus_.address());
  }
  ~DesktopNotificationTest() override {
    if (previous_) {
      ::setenv("DBUS_SESSION_BUS_ADDRESS", previous_->c_str(), 1);
    } else {
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
  }

  static void useBus(const std::string& address) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  }
  // The notification service, started by the bus when first called.
  void addNotificationService(const std::string& option = "") {
    std::vector<std::string> exec = {PrivateSessionBus::fakeService().string(), "notifications",
                                     folder_.path()};
    if (!option.empty()) exec.push_back(option);
    bus_.addService(notifications, exec);
  }
  std::vector<std::vector<std::string>> shown() const {
    return testing::busRecords(folder_.path(), notifications);
  }

  linux_test::TemporaryFolder folder_;
  PrivateSessionBus bus_;
  std::optional<std::string> previous_;
};

TEST_F(DesktopNotificationTest, TheServiceShowsTheSummaryAndBodyFromOrvane) {
  addNotificationService();
  ASSERT_TRUE(notifyDesktop("Could not open a terminal", "no such folder: /gone"));
  const auto records = shown();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_THAT(records[0],
              ElementsAre("Notify", "Orvane", "dialog-warning", "Could not open a terminal",
                          "no such folder: /gone", "hint:desktop-entry=com.orvane.app"));
}

TEST_F(DesktopNotificationTest, BodiesReachTheServiceAsItWillShowThem) {
  struct Row {
    std::string option;  // how the service shows bodies
    std::string body;
    std::string received;
  };
  const std::vector<Row> rows = {
      {"", "a <b>folder</b> & more", "a <b>folder</b> & more"},
      // A service that reads markup would otherwise show "folder" in bold, or nothing.
      {"markup", "a <b>folder</b> & more", "a &lt;b&gt;folder&lt;/b&gt; &amp; more"},
      // A folder name that is not UTF-8 cannot travel as a D-Bus string as it is.
      {"", "caf\xe9 \xff", "caf\xef\xbf\xbd \xef\xbf\xbd"},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    linux_test::TemporaryFolder folder;
    PrivateSessionBus bus(folder.path());
    useBus(bus.address());
    std::vector<std::string> exec = {PrivateSessionBus::fakeService().string(), "notifications",
                                     folder.path()};
    if (!rows[i].option.empty()) exec.push_back(rows[i].option);
    bus.addService(notifications, exec);
    ASSERT_TRUE(notifyDesktop("Summary", rows[i].body));
    const auto records = testing::busRecords(folder.path(), notifications);
    ASSERT_EQ(records.size(), 1u);
    ASSERT_GE(records[0].size(), 5u);
    EXPECT_EQ(records[0][4], rows[i].received);
  }
}

TEST_F(DesktopNotificationTest, NoBusNoServiceOrASilentServiceGivesFalseInBoundedTime) {
  // No notification service on the bus.
  EXPECT_FALSE(notifyDesktop("Summary", "Body"));
  EXPECT_THAT(shown(), IsEmpty());
  // A service that takes the call and never answers: the call gives up at its limit.
  addNotificationService("silent");
  ASSERT_TRUE(bus_.startService(notifications));
  EXPECT_FALSE(notifyDesktop("Summary", "Body", 500));
  EXPECT_EQ(testing::waitForBusRecords(folder_.path(), notifications, 1).size(), 1u);
  // No bus at all.
  useBus("unix:path=" + folder_ / "no-such-socket");
  EXPECT_FALSE(notifyDesktop("Summary", "Body"));
}

}  // namespace
}  // namespace orvane::linux_platform
