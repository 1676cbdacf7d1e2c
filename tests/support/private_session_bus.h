// A private D-Bus session bus for one test: a dbus-daemon of its own, listening in a
// temporary folder, whose services folder the test fills with .service files, so
// that D-Bus activation starts the test's own programs. The real session is never
// touched; the daemon is ended (by its pid) when the bus goes out of scope, and the
// services it started end with it, as they lose their bus.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace orvane::testing {

class PrivateSessionBus {
 public:
  // Starts the daemon with its socket and services folder under folder (which must
  // exist). A test fails when the daemon does not start.
  explicit PrivateSessionBus(const std::filesystem::path& folder);
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  // The address for DBUS_SESSION_BUS_ADDRESS; empty when the daemon did not start.
  const std::string& address() const { return address_; }

  // Makes name D-Bus activatable: <services>/<name>.service starting exec (argv, each
  // entry free of blanks and quotes).
  void addService(const std::string& name, const std::vector<std::string>& exec) const;

  // Starts the service that owns name and waits until it has claimed the name; false
  // when it did not start.
  bool startService(const std::string& name) const;

  // The test program that plays services on the bus (fake_bus_service.cc).
  static std::filesystem::path fakeService();

 private:
  std::filesystem::path services_;
  std::string address_;
  pid_t pid_ = -1;
};

// What the fake bus service recorded for name in folder: one entry per call, oldest
// first, each the method's name followed by its recorded arguments.
std::vector<std::vector<std::string>> busRecords(const std::filesystem::path& folder,
                                                 const std::string& name);
// The records, once there are at least count of them (waiting generously for a
// service that answers late or not at all).
std::vector<std::vector<std::string>> waitForBusRecords(const std::filesystem::path& folder,
                                                        const std::string& name, std::size_t count);

}  // namespace orvane::testing
