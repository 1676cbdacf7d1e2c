// A stand-in for the programs that `orvane` starts (terminals, clipboard tools, the
// folder prompt, desktop applications, the containing app itself). Installed under
// their names, it records how it was started into a folder of its own under
// $ORVANE_FAKE_RECORDS/<name>-<pid>/: "argv" and "environ" (NUL-separated), "cmdline"
// (/proc/self/cmdline), "cwd", "stdin" and "descriptors" (the numbers of the descriptors
// it was started with, one a line). The folder appears whole (renamed into place).
// When $ORVANE_FAKE_REPLIES/<name>.out exists it is copied to standard output, and
// <name>.exit gives the exit code.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

extern char** environ;

namespace {

std::string readAll(std::istream& in) {
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write(const std::filesystem::path& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

// The descriptors open when the program started, without the one that lists them.
std::string openDescriptors() {
  std::set<int> found;
  if (DIR* listing = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(listing)) {
      if (entry->d_name[0] == '.') continue;
      const int fd = std::atoi(entry->d_name);
      if (fd != ::dirfd(listing)) found.insert(fd);
    }
    ::closedir(listing);
  }
  std::string text;
  for (const int fd : found) text += std::to_string(fd) + "\n";
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string descriptors = openDescriptors();
  const std::string name = std::filesystem::path(argv[0]).filename().string();
  const char* records = std::getenv("ORVANE_FAKE_RECORDS");
  if (records) {
    const auto final = std::filesystem::path(records) / (name + "-" + std::to_string(getpid()));
    auto partial = final;
    partial += ".partial";
    std::filesystem::create_directories(partial);
    std::string arguments;
    for (int i = 0; i < argc; ++i) arguments.append(argv[i]).push_back('\0');
    write(partial / "argv", arguments);
    std::string environment;
    for (char** variable = environ; *variable; ++variable)
      environment.append(*variable).push_back('\0');
    write(partial / "environ", environment);
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    write(partial / "cmdline", readAll(cmdline));
    write(partial / "cwd", std::filesystem::current_path().string());
    std::ostringstream input;
    input << std::cin.rdbuf();
    write(partial / "stdin", input.str());
    write(partial / "descriptors", descriptors);
    std::filesystem::rename(partial, final);
  }
  int code = 0;
  if (const char* replies = std::getenv("ORVANE_FAKE_REPLIES")) {
    const auto base = std::filesystem::path(replies) / name;
    std::ifstream output(base.string() + ".out", std::ios::binary);
    if (output) std::cout << readAll(output) << std::flush;
    std::ifstream exitCode(base.string() + ".exit");
    if (exitCode) exitCode >> code;
  }
  return code;
}
