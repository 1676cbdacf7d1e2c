// SettingsWindow: the app's settings window (an AdwPreferencesWindow): the menu on or
// off, the language, the favourites, the terminal, and where the configuration is
// stored, with the way out for a damaged one.
//
// The window shows what the store holds and nothing else: every control runs one
// change through SettingsModel and then shows the stored state again, and a file
// monitor on the preference folder shows changes made elsewhere as they are saved.
// What a button does is an action of the "settings" group (add-application,
// add-bundle, move-up, move-down, remove, reset, dismiss), so that a button, a
// shortcut and assistive technology reach the same code.
#pragma once

#include <adwaita.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/preference_folder_monitor.h"
#include "app/settings_model.h"
#include "app/window_texts.h"

namespace orvane::window {

class SettingsWindow {
 public:
  // Builds the window for application and shows it. It deletes itself when closed.
  static GtkWindow* present(GtkApplication* application, Preferences& preferences);

 private:
  SettingsWindow(GtkApplication* application, Preferences& preferences);
  ~SettingsWindow();

  // Starts watching the preference folder, unless that is done or it does not exist.
  void watchPreferences();
  // Reads the stored state and shows it, unless it is what is shown already.
  void refresh(bool force = false);
  void showTexts();
  void showMessage();
  void showFavorites();
  void showTerminal();
  GtkWidget* favoriteRow(const app::FavoriteRow& favorite, std::size_t index, std::size_t count);

  // Shows a refusal, if any, and the stored state after the change.
  void apply(const app::ChangeOutcome& outcome);
  void moveFavorite(const std::string& identifier, std::size_t position);
  void addApplication();
  void addBundle();
  void confirmReset();
  std::optional<std::size_t> favoriteIndex(const std::string& identifier) const;
  // The favourite row that holds the keyboard focus, if any.
  std::optional<std::string> focusedFavorite() const;
  std::string text(app::WindowText id) const;

  static void onSwitch(GObject* control, GParamSpec* property, gpointer self);
  static void onLanguage(GtkToggleButton* button, gpointer self);
  static void onTerminalSelected(GObject* row, GParamSpec* property, gpointer self);
  static void onTerminalApplied(AdwEntryRow* row, gpointer self);
  static void onAction(GSimpleAction* action, GVariant* parameter, gpointer self);
  static gboolean onShortcut(GtkWidget* widget, GVariant* arguments, gpointer self);
  static GdkContentProvider* onDragPrepare(GtkDragSource* source, double x, double y,
                                           gpointer self);
  static void onDragBegin(GtkDragSource* source, GdkDrag* drag, gpointer self);
  static gboolean onDrop(GtkDropTarget* target, const GValue* value, double x, double y,
                         gpointer self);
  static void onBundleChosen(GtkNativeDialog* dialog, int response, gpointer self);
  static void onResetAnswered(AdwMessageDialog* dialog, const char* response, gpointer self);
  static void onDestroy(GtkWidget* window, gpointer self);

  app::SettingsModel model_;
  GtkBuilder* builder_;
  GtkWindow* window_;
  GSimpleActionGroup* actions_;
  std::unique_ptr<app::PreferenceFolderMonitor> monitor_;

  app::SettingsSnapshot shown_;
  bool shownOnce_ = false;
  bool chinese_ = false;
  // Set while the window itself sets its controls, whose signals then change nothing.
  bool updating_ = false;
  // The last refusal, shown until dismissed or until a change succeeds.
  std::optional<std::string> refusal_;
  // The favourite to give the keyboard focus once the list is shown again.
  std::optional<std::string> focusAfterRefresh_;
  // What each entry of the terminal row stands for: none is the automatic choice.
  std::vector<std::optional<std::string>> terminalChoices_;
  // The move a drop asked for, carried out once the drop is over.
  guint pendingMove_ = 0;
  GtkFileChooserNative* bundleChooser_ = nullptr;
};

}  // namespace orvane::window
