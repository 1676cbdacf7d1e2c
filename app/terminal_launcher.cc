/*
 * Chooses a terminal program and builds the command that opens it in a folder. terminalLaunch
 * takes the configured terminal or walks fallbackTerminals in order, and launchFor adds the
 * options that the program understands. terminalDescription makes the same choice but only puts it
 * into words, so a change to the order or the rules in one has to be made in the other.
 * TerminalPreference reads and writes the configured name that both take as an argument.
 */
#include "app/terminal_launcher.h"

#include <filesystem>
#include <variant>

#include "app/printable.h"

namespace orvane::app {

namespace {

constexpr std::string_view terminalKey = "terminal";

// How a terminal is told its starting folder, besides its working directory.
std::vector<std::string> directoryArguments(std::string_view program,
                                            const std::string& directory) {
  // Only the file name is compared, so "/usr/bin/kitty" gets the same option as "kitty".
  const std::string name = std::filesystem::path(program).filename().string();
  // The spelling differs by program: some take one argument joined with "=", others the option and
  // the folder as two. For /home/ann, foot gets "--working-directory=/home/ann", while alacritty
  // gets "--working-directory" and "/home/ann".
  if (name == "xdg-terminal-exec") return {"--dir=" + directory};
  if (name == "gnome-terminal" || name == "xfce4-terminal" || name == "foot" ||
      name == "mate-terminal" || name == "tilix" || name == "terminator")
    return {"--working-directory=" + directory};
  if (name == "alacritty") return {"--working-directory", directory};
  if (name == "konsole") return {"--workdir", directory};
  if (name == "kitty") return {"--directory=" + directory};
  // The start subcommand has to come first, since --cwd belongs to it.
  if (name == "wezterm") return {"start", "--cwd", directory};
  // xterm, x-terminal-emulator (whatever it points to) and unknown programs: the
  // working directory alone.
  return {};
}

ProgramLaunch launchFor(const std::string& executable, std::string_view name,
                        const std::string& directory) {
  // argv[0] is the bare name, while executable holds the path that was found. For konsole in
  // /home/ann, argv becomes "konsole", "--workdir", "/home/ann", and the folder is also set as the
  // working directory, which is all that programs without a known option get.
  ProgramLaunch launch{executable, {std::string(name)}, directory};
  for (auto& argument : directoryArguments(name, directory))
    launch.argv.push_back(std::move(argument));
  return launch;
}

}  // namespace

const std::vector<std::string_view>& fallbackTerminals() {
  // The order is the priority. The settings window and terminalDescription use this list too, so
  // an entry added here also appears there; one that needs a folder option also needs a case in
  // directoryArguments.
  static const std::vector<std::string_view> terminals = {"xdg-terminal-exec",
                                                          "x-terminal-emulator",
                                                          "gnome-terminal",
                                                          "konsole",
                                                          "xfce4-terminal",
                                                          "kitty",
                                                          "alacritty",
                                                          "wezterm",
                                                          "foot",
                                                          "xterm"};
  return terminals;
}

std::variant<ProgramLaunch, std::string> terminalLaunch(
    const std::optional<std::string>& configured, const std::string& directory,
    const ProgramFinder& find) {
  // A configured terminal that is not found ends the search with a failure; the fallbacks are not
  // tried in its place.
  if (configured) {
    const auto executable = find(*configured);
    if (!executable)
      return "the configured terminal \"" + *configured +
             "\" is not installed (not found on PATH); choose another with `orvane terminal "
             "NAME`, or `orvane terminal --reset` to use the default one";
    // A configured path is cut to its file name for argv[0], so "/opt/bin/kitty" is started as
    // "kitty".
    return launchFor(*executable, std::filesystem::path(*configured).filename().string(),
                     directory);
  }
  for (const std::string_view name : fallbackTerminals()) {
    if (const auto executable = find(name)) return launchFor(*executable, name, directory);
  }
  return std::string(
      "no terminal program was found on PATH; install one (for example `sudo apt install "
      "gnome-terminal` or xterm) or name yours with `orvane terminal NAME`");
}

std::string terminalDescription(const std::optional<std::string>& configured,
                                const ProgramFinder& find) {
  // The list is joined once, as "xdg-terminal-exec, x-terminal-emulator, …", because each message
  // below except that of an installed configured terminal quotes it.
  std::string fallbacks;
  for (const std::string_view name : fallbackTerminals()) {
    if (!fallbacks.empty()) fallbacks += ", ";
    fallbacks += name;
  }
  if (configured) {
    if (const auto executable = find(*configured))
      return printable(*configured) + " (" + printable(*executable) + ")";
    return printable(*configured) +
           ", which is not installed (not found on PATH), so Open in Terminal fails; choose "
           "another with `orvane terminal NAME`, or `orvane terminal --reset` to use the "
           "first installed of " +
           fallbacks;
  }
  // The first hit here is the program that terminalLaunch would start, provided that find gives
  // the same answers.
  for (const std::string_view name : fallbackTerminals()) {
    if (const auto executable = find(name))
      return "none chosen; " + std::string(name) + " is used (" + printable(*executable) +
             ", the first one installed of " + fallbacks + ")";
  }
  return "none found: none of " + fallbacks +
         " is installed. Install one (for example `sudo apt install xterm`) or name yours with "
         "`orvane terminal NAME`";
}

namespace TerminalPreference {

std::optional<std::string> configured(Preferences& preferences) {
  preferences.synchronize(preferenceDomain);
  const auto value = preferences.copyValue(terminalKey, preferenceDomain);
  // A missing value, one that is not a string and an empty string all count as no choice, so
  // callers never get an empty program name.
  if (!value || !value->string() || value->string()->empty()) return std::nullopt;
  return *value->string();
}

bool setConfigured(const std::optional<std::string>& terminal, Preferences& preferences) {
  preferences.setValue(terminalKey,
                       terminal ? std::optional<plist::Value>(*terminal) : std::nullopt,
                       preferenceDomain);
  // The result is that of synchronize alone; setValue reports nothing here.
  return preferences.synchronize(preferenceDomain);
}

}  // namespace TerminalPreference

}  // namespace orvane::app
