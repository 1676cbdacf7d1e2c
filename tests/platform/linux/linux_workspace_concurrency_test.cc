#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/linux_workspace.h"
#include "xdg_applications_fixture.h"

#if defined(__SANITIZE_THREAD__)
// GLib guards its own state with futex-based locks that ThreadSanitizer cannot see, so
// GIO's worker thread (file monitors of the desktop entry folders) looks as if it raced
// with every desktop entry lookup. Reports from inside GLib are not ours to judge.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libglib-2.0.so.0\n"
         "called_from_lib:libgio-2.0.so.0\n"
         "called_from_lib:libgobject-2.0.so.0\n"
         "race:libglib-2.0.so.0\n"
         "race:libgio-2.0.so.0\n"
         "race:libgobject-2.0.so.0\n";
}
#endif

namespace orvane::linux_platform {
namespace {

class WorkspaceConcurrencyTest : public linux_test::XdgApplications {
 protected:
  ProblemLog problems_;
};

// Moves a file's modification time on without changing what it holds.
void touch(const std::string& path, int step) {
  timespec times[2] = {{0, UTIME_OMIT}, {1700000000 + step, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

TEST_F(WorkspaceConcurrencyTest, LookupsStayRightWhileTheCacheIsRefreshed) {
  writeDesktopEntry("org.example.One", "/bin/true", "accessories-text-editor");
  writeDesktopEntry("org.example.Two", "/bin/true", "applications-graphics");
  const std::string one = writeWrapper(userApplications(), "org.example.One", "org.example.One");
  const std::string two = writeWrapper(userApplications(), "org.example.Two", "org.example.Two");
  const std::string three = writeAppBundle(systemApplications(), "Three.app", "org.example.Three");
  WorkspaceOptions options;
  options.fileCheckInterval = std::chrono::milliseconds(0);
  LinuxWorkspace workspace(problems_, options);

  struct Expected {
    std::string id;
    std::optional<URL> url;
  };
  const std::vector<Expected> expected = {{"org.example.One", directoryURL(one)},
                                          {"org.example.Two", directoryURL(two)},
                                          {"org.example.Three", directoryURL(three)},
                                          {"org.example.Missing", std::nullopt}};
  std::atomic<int> wrong{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int t = 0; t < 8; ++t) {
    readers.emplace_back([&] {
      for (int i = 0; i < 300; ++i) {
        for (const Expected& e : expected) {
          if (workspace.urlForApplication(e.id) != e.url) ++wrong;
        }
        if (workspace.iconForFile(one)->source() != "accessories-text-editor") ++wrong;
        if (workspace.iconForFile(two)->source() != "applications-graphics") ++wrong;
      }
    });
  }
  std::thread refresher([&] {
    for (int step = 0; !stop; ++step) {
      workspace.invalidateCaches();
      touch(two + "/Contents/Info.plist", step);
      touch(userApplications(), step);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  for (std::thread& reader : readers) reader.join();
  stop = true;
  refresher.join();
  EXPECT_EQ(wrong, 0);
}

// Asked as a menu asks (each favourite's application, then the icon of its location),
// with answers kept for an hour: most requests are answered from each thread's memo of
// the cache, which every re-lookup forced by the refresher empties.
TEST_F(WorkspaceConcurrencyTest, MenuRequestsStayRightWhileAnswersAreDropped) {
  writeDesktopEntry("org.example.One", "/bin/true", "accessories-text-editor");
  writeDesktopEntry("org.example.Two", "/bin/true", "applications-graphics");
  const std::string one = writeWrapper(userApplications(), "org.example.One", "org.example.One");
  const std::string two = writeWrapper(userApplications(), "org.example.Two", "org.example.Two");
  WorkspaceOptions options;
  options.fileCheckInterval = std::chrono::hours(1);
  LinuxWorkspace workspace(problems_, options);

  struct Favourite {
    std::string id;
    std::string path;
    std::string icon;
  };
  const std::vector<Favourite> favourites = {{"org.example.One", one, "accessories-text-editor"},
                                             {"org.example.Two", two, "applications-graphics"},
                                             {"org.example.Missing", two, "applications-graphics"}};
  std::atomic<int> wrong{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int t = 0; t < 8; ++t) {
    readers.emplace_back([&] {
      URL location = *directoryURL(one);
      for (int i = 0; i < 500; ++i) {
        for (const Favourite& f : favourites) {
          const bool found = workspace.assignURLForApplication(f.id, location);
          if (found != (f.id != "org.example.Missing")) ++wrong;
          if (found && location != directoryURL(f.path)) ++wrong;
          if (workspace.iconForFile(f.path)->source() != f.icon) ++wrong;
        }
      }
    });
  }
  std::thread refresher([&] {
    while (!stop) {
      workspace.invalidateCaches();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  for (std::thread& reader : readers) reader.join();
  stop = true;
  refresher.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace orvane::linux_platform
