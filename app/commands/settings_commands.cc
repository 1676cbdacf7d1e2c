// `orvane enable`, `orvane disable`, `orvane language CODE`.
#include <glib.h>

#include "app/commands/commands.h"
#include "app/configuration_setup.h"
#include "app/printable.h"

namespace orvane::app {

namespace {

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
  if (!g_utf8_validate(code.data(), static_cast<gssize>(code.size()), nullptr)) {
    context.fail("the language code is not valid UTF-8 text; use a code such as en or zh",
                 exitUsage);
    return;
  }
  const auto configuration = loadOrSetUp(context);
  if (!configuration) return;
  if (!saveConfiguration(context, configuration->settings(), code)) return;
  context.out << "Language set to \"" << printable(code) << "\": the menu shows "
              << titleLanguage(code) << " titles.\n";
}

}  // namespace

void addSettingsCommands(CLI::App& app, AppContext& context) {
  app.add_subcommand("enable", "Switch the context menu on")->callback([&context] {
    setEnabled(context, true);
  });
  app.add_subcommand("disable", "Switch the context menu off")->callback([&context] {
    setEnabled(context, false);
  });
  auto* language = app.add_subcommand(
      "language",
      "Set the language of the menu titles (a code starting with zh gives Chinese "
      "titles, any other English ones)");
  auto code = std::make_shared<std::string>();
  language->add_option("CODE", *code, "The language code, for example en or zh-Hans")->required();
  language->callback([&context, code] { setLanguage(context, *code); });
}

}  // namespace orvane::app
