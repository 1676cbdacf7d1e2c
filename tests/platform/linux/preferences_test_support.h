// Test support for the file preference store: a temporary folder, file bytes,
// and a system-call seam that fails one chosen call.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/file_preferences.h"

namespace orvane::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvane-prefs-XXXXXX");
    if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp: " << errno;
    path_ = pattern;
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  ~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The file's bytes, or none when it cannot be opened.
inline std::optional<std::string> fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The temporary files (".pending…") in folder: none once every writer has finished.
inline std::vector<std::string> temporaryFiles(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    const std::string name = entry.path().filename();
    if (name.starts_with(".pending")) names.push_back(name);
  }
  return names;
}

inline unsigned permissions(const std::filesystem::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return 0;
  return status.st_mode & 07777;
}

// Fails the `occurrence`-th call named `call` (counting from 1; 0 fails every one)
// whose path, or the path of whose descriptor, ends with pathSuffix (any path when
// empty), with errno `error`.
struct Fault {
  std::string call;
  int error = 0;
  std::string pathSuffix;
  int occurrence = 1;
};

class FaultyCalls : public FilePreferences::SystemCalls {
 public:
  explicit FaultyCalls(Fault fault) : fault_(std::move(fault)) {}

  int hits() const { return hits_; }

  int open(const char* path, int flags, mode_t mode) override {
    if (fails("open", path)) return -1;
    const int fd = SystemCalls::open(path, flags, mode);
    if (fd >= 0) paths_[fd] = path;
    return fd;
  }
  ssize_t read(int fd, void* buffer, std::size_t size) override {
    return fails("read", pathOf(fd)) ? -1 : SystemCalls::read(fd, buffer, size);
  }
  // Writes at most 64 KiB a call, so that a large file takes several.
  ssize_t write(int fd, const void* buffer, std::size_t size) override {
    return fails("write", pathOf(fd))
               ? -1
               : SystemCalls::write(fd, buffer, std::min<std::size_t>(size, 65536));
  }
  int fstat(int fd, struct stat* status) override {
    return fails("fstat", pathOf(fd)) ? -1 : SystemCalls::fstat(fd, status);
  }
  int fchmod(int fd, mode_t mode) override {
    return fails("fchmod", pathOf(fd)) ? -1 : SystemCalls::fchmod(fd, mode);
  }
  int fsync(int fd) override { return fails("fsync", pathOf(fd)) ? -1 : SystemCalls::fsync(fd); }
  int close(int fd) override {
    const std::string path = pathOf(fd);
    paths_.erase(fd);
    const int result = SystemCalls::close(fd);
    // The descriptor is released either way, as Linux does.
    return fails("close", path) ? -1 : result;
  }
  int flock(int fd, int operation) override {
    return fails("flock", pathOf(fd)) ? -1 : SystemCalls::flock(fd, operation);
  }
  int rename(const char* from, const char* to) override {
    return fails("rename", to) ? -1 : SystemCalls::rename(from, to);
  }
  int unlink(const char* path) override {
    return fails("unlink", path) ? -1 : SystemCalls::unlink(path);
  }
  int mkdir(const char* path, mode_t mode) override {
    return fails("mkdir", path) ? -1 : SystemCalls::mkdir(path, mode);
  }

 private:
  std::string pathOf(int fd) const {
    auto entry = paths_.find(fd);
    return entry == paths_.end() ? std::string() : entry->second;
  }
  bool fails(std::string_view call, std::string_view path) {
    if (call != fault_.call) return false;
    if (!fault_.pathSuffix.empty() && !path.ends_with(fault_.pathSuffix)) return false;
    ++seen_;
    if (fault_.occurrence != 0 && seen_ != fault_.occurrence) return false;
    ++hits_;
    errno = fault_.error;
    return true;
  }

  Fault fault_;
  std::map<int, std::string> paths_;
  int seen_ = 0;
  int hits_ = 0;
};

// The real calls, except that fsync returns at once. A killed process loses nothing
// that fsync would have kept (only a crash of the machine does), so the tests of many
// processes saving at once use it to spend their time on the saves' contention.
class NoSyncCalls : public FilePreferences::SystemCalls {
 public:
  int fsync(int) override { return 0; }
};

// Forks `count` children that start together, once all of them exist; child i runs
// body(i) and exits with what it returns. False when the pipe or a child could not be
// made.
inline bool startTogether(int count, const std::function<int(int)>& body) {
  int go[2];
  if (pipe(go) != 0) return false;
  bool forked = true;
  for (int i = 0; i < count && forked; ++i) {
    const pid_t child = fork();
    if (child == 0) {
      close(go[1]);
      char byte;
      if (read(go[0], &byte, 1) != 0) _exit(2);  // released together when the pipe closes
      _exit(body(i));
    }
    forked = child > 0;
  }
  close(go[0]);
  close(go[1]);
  return forked;
}

// Runs check() over and over, pausing briefly to leave the CPU to the children, until
// `children` forked processes have ended; then expects each to have exited with 0.
inline void checkWhileChildrenRun(int children, const std::function<void()>& check) {
  std::vector<int> statuses;
  while (children > 0) {
    check();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    int status = 0;
    while (const pid_t done = waitpid(-1, &status, WNOHANG)) {
      if (done < 0) break;
      statuses.push_back(status);
      --children;
    }
  }
  for (int status : statuses) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  }
}

}  // namespace orvane::testing
