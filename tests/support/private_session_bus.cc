/*
 * Runs a dbus-daemon as a child process with a generated configuration, and reads back the record
 * files that services leave in a folder. The constructor writes the configuration, spawns the
 * daemon and takes its address from a pipe on its standard output; startService later connects to
 * that address, while addService only writes into the services folder the configuration names. The
 * destructor uses the pid kept from the spawn. The two record functions need no bus object, only a
 * folder and a name.
 */
#include "tests/support/private_session_bus.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>

#include "tests/platform/linux/linux_test_support.h"

extern char** environ;

namespace orvane::testing {

namespace {

constexpr const char* daemonProgram = "/usr/bin/dbus-daemon";

// Reads the first line the daemon prints (its address), waiting generously.
std::string readAddress(int fd) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Polling in slices of 100 ms brings the loop back to the deadline even when the daemon stays
  // quiet; a timed-out or interrupted poll just tries again.
  while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 100) <= 0) continue;
    char buffer[512];
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    // Zero means end of file: the daemon has gone. This shows up only because the constructor
    // closes its own copy of the write end before reading.
    if (count <= 0) break;
    text.append(buffer, static_cast<std::size_t>(count));
  }
  const std::size_t end = text.find('\n');
  // A line cut short by the deadline or by end of file counts as no address.
  return end == std::string::npos ? std::string() : text.substr(0, end);
}

}  // namespace

std::filesystem::path PrivateSessionBus::fakeService() { return ORVANE_FAKE_BUS_SERVICE; }

PrivateSessionBus::PrivateSessionBus(const std::filesystem::path& folder)
    : services_(folder / "services") {
  std::filesystem::create_directories(services_);
  const auto configuration = folder / "bus.conf";
  // The temporary stream closes at the end of this statement, so the configuration is on disk
  // before the daemon starts.
  std::ofstream(configuration)
      << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig>\n"
         "  <type>session</type>\n"
         "  <listen>unix:path="
      << (folder / "socket").string()
      << "</listen>\n"
         "  <auth>EXTERNAL</auth>\n"
         "  <servicedir>"
      << services_.string()
      << "</servicedir>\n"
         "  <policy context=\"default\">\n"
         "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
         "    <allow eavesdrop=\"true\"/>\n"
         "    <allow own=\"*\"/>\n"
         "  </policy>\n"
         "</busconfig>\n";

  int output[2];
  // Close-on-exec keeps both pipe ends out of the daemon and its services; the daemon gets just
  // the duplicate on its standard output, since dup2 clears the flag.
  if (::pipe2(output, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "no pipe for dbus-daemon: " << std::strerror(errno);
    return;
  }
  const std::string configArgument = "--config-file=" + configuration.string();
  // Without --nofork the daemon would detach into another process, and pid_ would no longer name
  // it.
  std::vector<std::string> argv = {daemonProgram, configArgument, "--nofork", "--print-address=1"};
  std::vector<char*> arguments;
  // These pointers refer into argv's strings, so argv must stay unchanged until the spawn.
  for (auto& argument : argv) arguments.push_back(argument.data());
  arguments.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // What the daemon and the services it starts say goes to a log beside the socket.
  const std::string log = (folder / "dbus-daemon.log").string();
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0600);
  const int spawned =
      ::posix_spawn(&pid_, daemonProgram, &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(output[1]);
  if (spawned != 0) {
    // posix_spawn returns its error and may leave the pid unspecified; -1 makes the destructor do
    // nothing.
    pid_ = -1;
    ::close(output[0]);
    ADD_FAILURE() << "could not start " << daemonProgram << ": " << std::strerror(spawned)
                  << " (install dbus-daemon)";
    return;
  }
  address_ = readAddress(output[0]);
  ::close(output[0]);
  EXPECT_FALSE(address_.empty()) << "dbus-daemon printed no address";
}

PrivateSessionBus::~PrivateSessionBus() {
  // kill with -1 would signal every process the user may signal, and with 0 the test's own process
  // group.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // Reaps the daemon so that no zombie stays behind, waiting again if a signal interrupts.
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

void PrivateSessionBus::addService(const std::string& name,
                                   const std::vector<std::string>& exec) const {
  std::string line;
  for (const auto& argument : exec) {
    // Arguments are joined by single blanks without quoting, so one containing a blank would be
    // split: {"/bin/x", "exit"} becomes "Exec=/bin/x exit".
    EXPECT_EQ(argument.find_first_of(" \t\n'\"\\"), std::string::npos) << argument;
    if (!line.empty()) line += ' ';
    line += argument;
  }
  std::ofstream(services_ / (name + ".service"))
      << "[D-BUS Service]\nName=" << name << "\nExec=" << line << "\n";
}

bool PrivateSessionBus::startService(const std::string& name) const {
  // A connection of the test's own: the process's shared one would end the test
  // program when this bus goes away.
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address_.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  if (!bus) return false;
  // Any reply counts as success, including the one for a service already running.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "StartServiceByName", g_variant_new("(su)", name.c_str(), 0u), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

std::vector<std::vector<std::string>> waitForBusRecords(const std::filesystem::path& folder,
                                                        const std::string& name,
                                                        std::size_t count) {
  std::vector<std::vector<std::string>> found;
  // Each try rereads the whole folder, and found keeps the last reading, so callers should check
  // its size before indexing.
  linux_test::eventually([&] {
    found = busRecords(folder, name);
    return found.size() >= count;
  });
  return found;
}

std::vector<std::vector<std::string>> busRecords(const std::filesystem::path& folder,
                                                 const std::string& name) {
  std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>> files;
  std::error_code error;
  // With the error code passed, a folder that can't be opened gives an empty result instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string file = entry.path().filename().string();
    if (!file.starts_with(name + "-") || file.ends_with(".partial")) continue;
    files.emplace_back(entry.last_write_time(), entry.path());
  }
  // Pairs compare by write time first; the path settles equal times.
  std::sort(files.begin(), files.end());
  std::vector<std::vector<std::string>> result;
  for (const auto& [time, file] : files) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> fields;
    // Each field ends in NUL, so empty ones survive: "Notify\0app\0\0" reads as "Notify", "app"
    // and "", with no extra field at the end.
    for (std::string field; std::getline(in, field, '\0');) fields.push_back(field);
    result.push_back(std::move(fields));
  }
  return result;
}

}  // namespace orvane::testing
