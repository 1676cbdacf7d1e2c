/*
 * Puts text on the clipboard by running a command-line tool and writing the text to its standard
 * input. setString takes the command from toolCommand, starts it on the read end of a pipe,
 * writes, closes the pipe and then judges the tool by its exit status. Writing and waiting share
 * one deadline, so a slow write leaves less time for the wait.
 */
#include "platform/linux/pasteboard_command_line.h"

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <variant>

#include "platform/linux/process.h"

namespace orvane::linux_platform {

namespace {

// A variable that is set but empty counts as unset.
bool isSet(const char* name) {
  const char* value = std::getenv(name);
  return value && value[0] != '\0';
}

constexpr const char* noToolProblem =
    "Copy File Path needs a clipboard tool: install wl-clipboard (Wayland) or xclip (X11).";

}  // namespace

// Advances the count only: no tool runs, so the desktop's clipboard is not touched here.
std::int64_t CommandLinePasteboard::clearContents() { return ++changeCount_; }

// Fills problem only when it returns none. With both displays set, wl-copy is preferred, then
// xclip, then xsel.
std::optional<std::vector<std::string>> CommandLinePasteboard::toolCommand(std::string& problem) {
  const bool wayland = isSet("WAYLAND_DISPLAY");
  const bool x11 = isSet("DISPLAY");
  if (!wayland && !x11) {
    problem =
        "Copy File Path needs a graphical session with a clipboard: neither WAYLAND_DISPLAY nor "
        "DISPLAY is set.";
    return std::nullopt;
  }
  if (wayland) {
    if (auto program = process::findProgram("wl-copy")) {
      return std::vector<std::string>{*program, "--type", "text/plain;charset=utf-8"};
    }
  }
  // An X display also serves Wayland sessions that run Xwayland.
  if (x11) {
    if (auto program = process::findProgram("xclip")) {
      return std::vector<std::string>{*program, "-selection", "clipboard", "-in"};
    }
    if (auto program = process::findProgram("xsel")) {
      return std::vector<std::string>{*program, "--clipboard", "--input"};
    }
  }
  // Also reached with xclip installed when only WAYLAND_DISPLAY is set, since the X tools are
  // tried only with DISPLAY.
  problem = noToolProblem;
  return std::nullopt;
}

bool CommandLinePasteboard::setString(std::string_view string, std::string_view type) {
  // Another type is refused without adding a problem.
  if (type != pasteboardTypeString) return false;
  std::string problem;
  const std::optional<std::vector<std::string>> command = toolCommand(problem);
  if (!command) {
    problems_.add(problem);
    return false;
  }
  const std::string& tool = command->front();
  process::Descriptor readEnd;
  process::Descriptor writeEnd;
  if (!process::makePipe(readEnd, writeEnd)) {
    problems_.add("Copy File Path could not hand the text to " + tool +
                  ": no pipe could be made (too many open files?).");
    return false;
  }
  process::SpawnOptions options;
  options.standardInput = readEnd.get();
  auto started = process::spawn(*command, options);
  // Once this copy is closed, the pipe has no reader left after the tool ends, so a write to it
  // fails instead of waiting for room.
  readEnd.reset();
  if (auto* error = std::get_if<std::string>(&started)) {
    problems_.add("Copy File Path failed: " + *error + ".");
    return false;
  }
  const pid_t pid = std::get<pid_t>(started);
  const auto deadline = std::chrono::steady_clock::now() + toolTimeout;
  const bool written = process::writeAll(writeEnd.get(), string, deadline);
  // Must come before the wait: the tool reads until the end of its input, which it sees only when
  // the write end is closed.
  writeEnd.reset();
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  // A write that used up the time makes left negative, hence the floor of zero. With a 2000 ms
  // limit, a write of 400 ms leaves 1600 ms here.
  const std::optional<int> status =
      process::waitFor(pid, std::max(left, std::chrono::milliseconds(0)));
  if (!status) {
    // Still running without having taken the text: it is stuck, so end it.
    ::kill(pid, SIGTERM);
    process::reapInBackground(pid);
    problems_.add("Copy File Path failed: " + tool + " did not take the text within " +
                  std::to_string(toolTimeout.count() / 1000) + " seconds.");
    return false;
  }
  if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
    const std::string how = WIFEXITED(*status)
                                ? "exit status " + std::to_string(WEXITSTATUS(*status))
                                : "it was ended by a signal";
    problems_.add("Copy File Path failed: " + tool + " could not set the clipboard (" + how +
                  "); check that the graphical session is reachable.");
    return false;
  }
  // Tested last, because a tool that hung or failed explains a short write better; what is left is
  // one that reported success without reading everything.
  if (!written) {
    problems_.add("Copy File Path failed: " + tool + " ended before it took the whole text.");
    return false;
  }
  ++changeCount_;
  return true;
}

}  // namespace orvane::linux_platform
