// A harness for end-to-end tests of the `orvane` command: every test runs the real
// binary in a sandbox of its own (temporary HOME, XDG folders, a PATH holding only
// fake programs that record how they were started), and can read back what was
// stored through the real preference files.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shared/configuration/finder_context_menu_configuration.h"
#include "shared/configuration/finder_context_menu_settings.h"

namespace orvane::testing {

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// How one fake program was started.
struct Record {
  std::vector<std::string> argv;
  std::vector<std::string> environ;
  std::vector<std::string> cmdline;
  std::string cwd;
  std::string stdinText;
  std::vector<int> descriptors;  // open when it started, in increasing order
};

class OrvaneTest : public ::testing::Test {
 protected:
  OrvaneTest();
  ~OrvaneTest() override;

  // Runs orvane with args; standard input gets input. Checks that no output ever shows
  // the stored token.
  RunResult run(const std::vector<std::string>& args, const std::string& input = "");
  // Runs any program (an executable path) in the sandbox's environment.
  RunResult runProgram(const std::string& executable, const std::vector<std::string>& args,
                       const std::string& input = "");
  // Starts one orvane for each command line at once, each with empty standard input,
  // and gives their results in the same order once all have ended. No output may show
  // the token stored at the end.
  std::vector<RunResult> runAtOnce(const std::vector<std::vector<std::string>>& commands);

  // Installs the fake program under name in the sandbox's PATH; removes it.
  void addFake(const std::string& name);
  void removeFake(const std::string& name);
  // What the fake program name prints and exits with when started.
  void setReply(const std::string& name, const std::string& output, int exitCode = 0);
  // Writes a desktop entry <id>.desktop into $XDG_DATA_HOME/applications starting the
  // fake program `program` with the given extra Exec arguments.
  void addDesktopEntry(const std::string& id, const std::string& name, const std::string& program,
                       const std::string& execArguments = "", const std::string& extraLines = "");

  // The records of fake program name, oldest first.
  std::vector<Record> records(const std::string& name) const;
  // Waits (for a program started in the background) until name has count records.
  std::vector<Record> waitForRecords(const std::string& name, std::size_t count = 1) const;
  // Every record of every fake program.
  std::size_t recordCount() const;

  // The stored configuration, read as the extension reads it.
  std::optional<FinderContextMenuConfiguration> storedConfiguration() const;
  // Saves a configuration as the app would (a new token if none is stored).
  void storeConfiguration(const FinderContextMenuSettings& settings, const std::string& language);
  // The preference folder and a domain's file there.
  std::filesystem::path preferencesFolder() const;
  std::filesystem::path preferenceFile(const std::string& domain) const;

  void setEnv(const std::string& name, const std::string& value) { env_[name] = value; }
  // The folder programs start in (the sandbox's home unless set), as given: a path
  // through a symbolic link stays one.
  void setWorkingDirectory(const std::filesystem::path& folder) { cwd_ = folder; }
  void unsetEnv(const std::string& name) { env_.erase(name); }

  std::filesystem::path root() const { return root_; }
  // A folder made under the sandbox's root.
  std::filesystem::path makeFolder(const std::string& relative) const;

  static std::filesystem::path orvaneExecutable();
  static std::filesystem::path builtExtension();
  static std::filesystem::path fakeProgram();

 private:
  // A started program: its pid and the read ends of its standard output and error.
  struct Started {
    pid_t pid = -1;
    int out = -1;
    int err = -1;
  };
  // Starts executable with args; inputFd becomes its standard input. pid -1 when it
  // could not be started (the failure is recorded).
  Started start(const std::string& executable, const std::vector<std::string>& args, int inputFd);
  // Reads the outputs of every started program until all have closed them, then waits
  // for each; results in the same order.
  static std::vector<RunResult> collect(const std::vector<Started>& started);
  void expectNoToken(const std::vector<RunResult>& results) const;

  std::filesystem::path root_;
  std::filesystem::path cwd_;
  std::map<std::string, std::string> env_;
};

// Text of a file.
std::string readFile(const std::filesystem::path& path);

}  // namespace orvane::testing
