// `orvane enable`, `orvane disable`, `orvane language CODE`.
#include <glib.h>

#include "app/commands/commands.h"
#include "app/configuration_lock.h"
#include "app/configuration_setup.h"
#include "app/printable.h"

namespace orvane::app {

namespace {

// Changes the stored on/off switch and the stored language code. Both values are saved together,
// so a change to one reads the current configuration and writes the other back as it was. That
// read and the save run under one configuration lock; without it, two commands at once could each
// save a stale copy and undo the other's change. The on/off path takes the lock in its callback,
// the language path only after its argument checks.
bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Expects the caller to hold the configuration lock. A switch already in the wanted state is
// reported and nothing is saved.
void setEnabled(AppContext& context, bool enabled) {
  const auto configuration = loadOrSetUp(context);
  if (!configuration) return;
  const char* state = enabled ? "on" : "off";
  if (configuration->settings().isEnabled() == enabled) {
    context.out << "The Orvane menu is already " << state << ".\n";
    return;
  }
  auto settings = configuration->settings();
  settings.setEnabled(enabled);
  if (!saveConfiguration(context, settings, configuration->languageCode())) return;
  context.out << "The Orvane menu is now " << state << ".\n";
}

void setLanguage(AppContext& context, const std::string& code) {
  if (code.empty()) {
    context.fail("the language code is empty; give one such as en or zh");
    return;
  }
  if (!g_utf8_validate(code.data(), static_cast<gssize>(code.size()), nullptr)) {
    context.fail("the language code is not valid UTF-8 text; use a code such as en or zh");
    return;
  }
  // The code is stored as given, so a stray blank decides the titles.
  if (isBlank(code.front()) || isBlank(code.back())) {
    // Only leading blanks are trimmed, because the start of the code decides the titles. " zh"
    // gives English titles while "zh" gives Chinese, so the warning adds that; "zh " still starts
    // with zh and " en" is English either way, so for those it mentions only the spaces.
    std::string_view trimmed = code;
    while (!trimmed.empty() && isBlank(trimmed.front())) trimmed.remove_prefix(1);
    const bool titlesChange = titleLanguage(trimmed) != titleLanguage(code);
    context.note("warning: the language code \"" + printable(code) +
                 "\" has spaces around it; it is stored as given" +
                 (titlesChange ? ", so the menu shows English titles" : std::string()));
  }
  withConfigurationLock(context, [&] {
    const auto configuration = loadOrSetUp(context);
    if (!configuration) return;
    if (!saveConfiguration(context, configuration->settings(), code)) return;
    context.out << "Language set to \"" << printable(code) << "\": the menu shows "
                << titleLanguage(code) << " titles.\n";
  });
}

}  // namespace

void addSettingsCommands(CLI::App& app, AppContext& context) {
  app.add_subcommand("enable", "Switch the context menu on")->callback([&context] {
    withConfigurationLock(context, [&context] { setEnabled(context, true); });
  });
  app.add_subcommand("disable", "Switch the context menu off")->callback([&context] {
    withConfigurationLock(context, [&context] { setEnabled(context, false); });
  });
  auto* language = app.add_subcommand(
      "language",
      "Set the language of the menu titles (a code starting with zh gives Chinese "
      "titles, any other English ones)");
  // The callback runs during parsing, after this function has returned, so the shared pointer it
  // captures keeps the option's target alive.
  auto code = std::make_shared<std::string>();
  language->add_option("CODE", *code, "The language code, for example en or zh-Hans")->required();
  language->callback([&context, code] { setLanguage(context, *code); });
}

}  // namespace orvane::app
