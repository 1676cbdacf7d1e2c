// orvane-settings: the containing app's windows, a program of their own beside
// `orvane` in Orvane.app/Contents/MacOS, so that the command line never loads GTK.
//
//   orvane-settings                 the settings window (one per session: starting it
//                                   again shows the open one)
//   orvane-settings --go-to-folder  the Go to Folder… window; prints the opened folder
#include <adwaita.h>

#include <cstring>
#include <iostream>
#include <string>

#include "app/configuration_setup.h"
#include "app/window/go_to_folder_window.h"
#include "app/window/settings_window.h"
#include "app/window_program.h"
#include "app/window_texts.h"
#include "shared/configuration/finder_context_menu_store.h"

namespace {

constexpr const char* settingsApplicationId = "com.orvane.app.Settings";
constexpr const char* goToFolderApplicationId = "com.orvane.app.GoToFolder";

void showSettings(GtkApplication* application, gpointer) {
  if (GtkWindow* open = gtk_application_get_active_window(application)) {
    gtk_window_present(open);
    return;
  }
  orvane::window::SettingsWindow::present(application, orvane::Preferences::standard());
}

void showGoToFolder(GtkApplication* application, gpointer) {
  // The window speaks the menu's language; it never sets up a configuration itself.
  const auto configuration = orvane::FinderContextMenuStore::load(
      orvane::FinderContextMenuStore::preferenceDomain, orvane::Preferences::standard());
  const std::string language =
      configuration ? configuration->languageCode() : orvane::app::localeLanguageCode();
  orvane::window::GoToFolderWindow::present(application, orvane::app::chineseTexts(language),
                                            g_get_home_dir());
}

int usage() {
  std::cerr << "usage: orvane-settings [--go-to-folder]\n";
  return orvane::app::windowExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  bool goToFolder = false;
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == orvane::app::goToFolderOption) {
      goToFolder = true;
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::cout << "usage: orvane-settings [--go-to-folder]\n";
      return 0;
    } else {
      return usage();
    }
  }
  if (!gtk_init_check()) {
    std::cerr << "orvane-settings: cannot open a window: no display could be reached (set "
                 "DISPLAY or WAYLAND_DISPLAY, or run it inside your desktop session)\n";
    return orvane::app::windowExitNoDisplay;
  }
  // Only the settings window is one per session; each Go to Folder… is its own.
  AdwApplication* application =
      adw_application_new(goToFolder ? goToFolderApplicationId : settingsApplicationId,
                          goToFolder ? G_APPLICATION_NON_UNIQUE : G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(application, "activate",
                   goToFolder ? G_CALLBACK(showGoToFolder) : G_CALLBACK(showSettings), nullptr);
  char* arguments[] = {argv[0], nullptr};
  const int status = g_application_run(G_APPLICATION(application), 1, arguments);
  g_object_unref(application);
  return status;
}
