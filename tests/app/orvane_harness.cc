/*
 * Runs the built app and helper programs in a throwaway folder with an environment of their own,
 * and gathers what they print and what the fake programs record. A test first puts links, replies
 * and desktop entries in place, then calls `run`, which passes through `start` to spawn the
 * process and `collect` to drain its pipes and reap it. Fakes leave one folder per start under
 * `records`, which is read back separately because they can outlive the command that started them.
 * The environment map and the root folder are shared by all of this, so changes to the map affect
 * later starts and not earlier ones.
 */
#include "tests/app/orvane_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "platform/linux/file_preferences.h"
#include "shared/configuration/finder_context_menu_store.h"

namespace orvane::testing {

namespace {

// Splits text whose items each end in a NUL, as argv and environment dumps do. Empty items in the
// middle are kept and a final NUL adds none: `a\0\0b\0` gives `a`, an empty string and `b`. A last
// item without its NUL is kept too, and empty text gives an empty list.
std::vector<std::string> splitNul(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\0', start);
    if (end == std::string::npos) {
      parts.push_back(text.substr(start));
      break;
    }
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string lowercase(std::string text) {
  // The parameter is unsigned char because tolower is undefined for negative values, which a plain
  // char can hold for non-ASCII bytes.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

// A file that cannot be opened reads as an empty string, the same as an empty file, so callers
// that care must check for existence themselves.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::filesystem::path OrvaneTest::orvaneExecutable() { return ORVANE_APP_EXECUTABLE; }
std::filesystem::path OrvaneTest::builtExtension() { return ORVANE_EXTENSION_BUNDLE; }
std::filesystem::path OrvaneTest::fakeProgram() { return ORVANE_FAKE_PROGRAM; }

OrvaneTest::OrvaneTest() {
  // mkdtemp overwrites the six X characters in place, so it needs this writable string and not a
  // literal.
  std::string pattern = (std::filesystem::temp_directory_path() / "orvane-app-XXXXXX").string();
  root_ = ::mkdtemp(pattern.data());
  for (const char* folder : {"home", "config", "data", "data/applications", "sysdata", "cache",
                             "bin", "records", "replies", "schemas"})
    std::filesystem::create_directories(root_ / folder);
  // This is the whole environment of the started programs; nothing of the test runner's own gets
  // in besides the sanitizer options below. PATH holds just the `bin` folder, so a program looked
  // up by name is found only if a test added it, and the bus address names a socket that is not
  // created here.
  env_ = {
      {"HOME", (root_ / "home").string()},
      {"XDG_CONFIG_HOME", (root_ / "config").string()},
      {"XDG_DATA_HOME", (root_ / "data").string()},
      {"XDG_DATA_DIRS", (root_ / "sysdata").string()},
      {"XDG_CACHE_HOME", (root_ / "cache").string()},
      {"PATH", (root_ / "bin").string()},
      {"LANG", "C.UTF-8"},
      {"GSETTINGS_BACKEND", "keyfile"},
      {"GSETTINGS_SCHEMA_DIR", (root_ / "schemas").string()},
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (root_ / "no-bus").string()},
      {"WAYLAND_DISPLAY", "wayland-orvane-test"},
      {"ORVANE_FAKE_RECORDS", (root_ / "records").string()},
      {"ORVANE_FAKE_REPLIES", (root_ / "replies").string()},
  };
  for (const char* passed : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"})
    if (const char* value = std::getenv(passed)) env_[passed] = value;
}

OrvaneTest::~OrvaneTest() {
  std::error_code error;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(root_, error);
}

std::filesystem::path OrvaneTest::makeFolder(const std::string& relative) const {
  auto path = root_ / relative;
  std::filesystem::create_directories(path);
  return path;
}

// The token is looked up after the program has ended, so one that this very command created is
// covered as well.
RunResult OrvaneTest::run(const std::vector<std::string>& args, const std::string& input) {
  RunResult result = runProgram(orvaneExecutable().string(), args, input);
  expectNoToken({result});
  return result;
}

// Starts all the commands before collecting any, so that they can overlap. They share one
// descriptor for `/dev/null`, which can be closed straight after the loop because each child has
// its own duplicate.
std::vector<RunResult> OrvaneTest::runAtOnce(
    const std::vector<std::vector<std::string>>& commands) {
  const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  EXPECT_GE(input, 0);
  std::vector<Started> started;
  started.reserve(commands.size());
  for (const auto& args : commands)
    started.push_back(start(orvaneExecutable().string(), args, input));
  ::close(input);
  auto results = collect(started);
  expectNoToken(results);
  return results;
}

// With no configuration stored there is no token to look for. Both sides are lowercased so that
// the UUID is found in whichever case it was printed.
void OrvaneTest::expectNoToken(const std::vector<RunResult>& results) const {
  const auto configuration = storedConfiguration();
  if (!configuration) return;
  const std::string token = lowercase(configuration->token().uuidString());
  for (const auto& result : results) {
    for (const std::string* text : {&result.out, &result.err})
      EXPECT_EQ(lowercase(*text).find(token), std::string::npos) << "the token shows in: " << *text;
  }
}

// Spawns the program and returns its pid with the read ends of its output pipes, which `collect`
// must later close. The caller keeps ownership of inputFd. If the spawn fails, the test is marked
// as failed and a default Started comes back, which callers recognise by its negative pid.
OrvaneTest::Started OrvaneTest::start(const std::string& executable,
                                      const std::vector<std::string>& args, int inputFd) {
  std::vector<std::string> argv = {executable};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> argp;
  argp.reserve(argv.size() + 1);
  // These pointers lead into the strings of argv, so that vector must stay unchanged until the
  // spawn; the same goes for envStrings below.
  for (auto& a : argv) argp.push_back(a.data());
  argp.push_back(nullptr);
  std::vector<std::string> envStrings;
  envStrings.reserve(env_.size());
  for (const auto& [name, value] : env_) {
    std::string entry = name;
    entry += '=';
    entry += value;
    envStrings.push_back(std::move(entry));
  }
  std::vector<char*> envp;
  envp.reserve(envStrings.size() + 1);
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out[2], err[2];
  // Close-on-exec keeps other programs started at the same time from inheriting these ends; a
  // stray copy of a write end would hold back the end of file that `collect` waits for. The dup2
  // actions below yield descriptors 0 to 2 without that flag.
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inputFd, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  const auto cwd = (cwd_.empty() ? root_ / "home" : cwd_).string();
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  Started started;
  // posix_spawn returns the error number instead of setting errno, and it takes the path as given
  // with no PATH search.
  const int spawned =
      posix_spawn(&started.pid, executable.c_str(), &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  if (spawned != 0) {
    ADD_FAILURE() << "could not start " << executable << ": " << std::strerror(spawned);
    ::close(out[0]);
    ::close(err[0]);
    return Started{};
  }
  started.out = out[0];
  started.err = err[0];
  return started;
}

// Reads all pipes of all programs through one poll loop, so that none can block on a full pipe
// while another is being read. Results keep the order of `started`; a program that never started
// keeps its default result.
std::vector<RunResult> OrvaneTest::collect(const std::vector<Started>& started) {
  std::vector<RunResult> results(started.size());
  std::vector<pollfd> fds;
  // Runs parallel to fds: entry i is the string that receives what is read from fds[i].
  std::vector<std::string*> texts;
  for (std::size_t i = 0; i < started.size(); ++i) {
    if (started[i].pid < 0) continue;
    fds.push_back({started[i].out, POLLIN, 0});
    texts.push_back(&results[i].out);
    fds.push_back({started[i].err, POLLIN, 0});
    texts.push_back(&results[i].err);
  }
  std::size_t open = fds.size();
  // A program that hangs fails the test instead of stalling the suite: a generous
  // bound, not a measurement.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The remaining time is held at zero or above because a negative timeout makes poll wait
    // forever.
    const int ready =
        ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(left.count(), 0)));
    // Killing the programs is what lets the waitpid calls below return. Each one still running
    // then reports 128 + 9 = 137 as its exit code.
    if (ready == 0) {
      ADD_FAILURE() << "a program did not finish within two minutes; stopped";
      for (const auto& program : started) {
        if (program.pid > 0) ::kill(program.pid, SIGKILL);
      }
      for (auto& fd : fds) {
        if (fd.fd >= 0) ::close(fd.fd);
      }
      break;
    }
    if (ready < 0) {
      // An interrupted poll is simply repeated; the deadline is a fixed point in time, so this
      // does not extend it.
      if (errno == EINTR) continue;
      break;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      // POLLHUP has to count too, since a pipe whose writers are gone may report that alone, and
      // the read that returns 0 is what closes it.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        texts[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        ::close(fds[i].fd);
        // poll skips negative descriptors, so the entry can stay where it is and the indexes still
        // match texts.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (std::size_t i = 0; i < started.size(); ++i) {
    if (started[i].pid < 0) continue;
    int status = 0;
    ::waitpid(started[i].pid, &status, 0);
    // Death by a signal is mapped as shells do it, so that it stays apart from small exit codes.
    results[i].exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return results;
}

RunResult OrvaneTest::runProgram(const std::string& executable,
                                 const std::vector<std::string>& args, const std::string& input) {
  int in[2];
  EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
  const Started started = start(executable, args, in[0]);
  ::close(in[0]);
  // This return comes before the writer thread exists, so the write end has to be closed here.
  if (started.pid < 0) {
    ::close(in[1]);
    return RunResult{};
  }
  // The input is small; the program's outputs are read while it runs.
  std::thread writer([fd = in[1], input] {
    std::size_t done = 0;
    while (done < input.size()) {
      const ssize_t n = ::write(fd, input.data() + done, input.size() - done);
      // If the program stops reading early, the rest of the input is dropped. Closing the
      // descriptor afterwards gives the program its end of file.
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  });
  // Collecting while the writer is still at work avoids a deadlock between a program waiting to
  // print and a test waiting to write.
  auto results = collect({started});
  writer.join();
  return results.front();
}

// Every fake is a link to the same executable under another name. A name that already exists makes
// create_symlink throw, so remove it before adding it again; addDesktopEntry adds its program
// through here as well.
void OrvaneTest::addFake(const std::string& name) {
  std::filesystem::create_symlink(fakeProgram(), root_ / "bin" / name);
}

void OrvaneTest::removeFake(const std::string& name) {
  std::filesystem::remove(root_ / "bin" / name);
}

void OrvaneTest::setReply(const std::string& name, const std::string& output, int exitCode) {
  std::ofstream(root_ / "replies" / (name + ".out"), std::ios::binary) << output;
  std::ofstream(root_ / "replies" / (name + ".exit")) << exitCode;
}

// Exec gets the absolute path of the fake, so starting it needs no PATH lookup. `extraLines` is
// written as it stands and must bring its own line breaks.
void OrvaneTest::addDesktopEntry(const std::string& id, const std::string& name,
                                 const std::string& program, const std::string& execArguments,
                                 const std::string& extraLines) {
  addFake(program);
  std::ofstream entry(root_ / "data" / "applications" / (id + ".desktop"));
  entry << "[Desktop Entry]\nType=Application\nName=" << name
        << "\nExec=" << (root_ / "bin" / program).string() << (execArguments.empty() ? "" : " ")
        << execArguments << "\n"
        << extraLines;
}

// Returns the finished records of one program, oldest first.
std::vector<Record> OrvaneTest::records(const std::string& name) const {
  std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>> folders;
  for (const auto& entry : std::filesystem::directory_iterator(root_ / "records")) {
    const std::string folder = entry.path().filename().string();
    if (folder.rfind(name + "-", 0) != 0 || folder.ends_with(".partial")) continue;
    // A further dash means that the folder belongs to a program with a longer name. Asked for
    // `gnome`, `gnome-terminal-42` passes the prefix test but has another dash at index 14 and is
    // skipped; asked for `gnome-terminal`, it is kept.
    if (folder.find('-', name.size() + 1) != std::string::npos) continue;
    folders.emplace_back(std::filesystem::last_write_time(entry.path() / "argv"), entry.path());
  }
  std::sort(folders.begin(), folders.end());
  std::vector<Record> result;
  for (const auto& [time, folder] : folders) {
    Record record;
    record.argv = splitNul(readFile(folder / "argv"));
    record.environ = splitNul(readFile(folder / "environ"));
    record.cmdline = splitNul(readFile(folder / "cmdline"));
    record.cwd = readFile(folder / "cwd");
    record.stdinText = readFile(folder / "stdin");
    std::istringstream descriptors(readFile(folder / "descriptors"));
    for (int fd = 0; descriptors >> fd;) record.descriptors.push_back(fd);
    result.push_back(std::move(record));
  }
  return result;
}

// Returns once there are at least `count` records, or with however many there are after the
// deadline. Running out of time is not reported here, so callers must check the size.
std::vector<Record> OrvaneTest::waitForRecords(const std::string& name, std::size_t count) const {
  // Programs started in the background: a generous bound, not a measurement.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (true) {
    auto found = records(name);
    if (found.size() >= count || std::chrono::steady_clock::now() > deadline) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::size_t OrvaneTest::recordCount() const {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(root_ / "records"))
    ++count;
  return count;
}

std::filesystem::path OrvaneTest::preferencesFolder() const {
  return root_ / "config" / "orvane" / "preferences";
}

std::filesystem::path OrvaneTest::preferenceFile(const std::string& domain) const {
  return preferencesFolder() / (domain + ".plist");
}

// Opens the preferences anew on each call, so that it sees what the app has written in the
// meantime.
std::optional<FinderContextMenuConfiguration> OrvaneTest::storedConfiguration() const {
  FilePreferences preferences(preferencesFolder());
  return FinderContextMenuStore::load(FinderContextMenuStore::preferenceDomain, preferences);
}

void OrvaneTest::storeConfiguration(const FinderContextMenuSettings& settings,
                                    const std::string& language) {
  FilePreferences preferences(preferencesFolder());
  ASSERT_TRUE(FinderContextMenuStore::save(settings, language,
                                           FinderContextMenuStore::preferenceDomain, preferences));
}

}  // namespace orvane::testing
