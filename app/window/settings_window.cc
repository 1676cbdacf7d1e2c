/*
 * Shows the stored configuration and changes it through model_, with the widgets drawn from one
 * snapshot, shown_. A control's signal or a "settings" action calls a method of model_; the
 * outcome goes to apply, which notes a refusal and has refresh draw everything from a new
 * snapshot. The preference folder monitor calls refresh too, so changes made elsewhere appear.
 * While refresh sets the widgets, updating_ is true and the handlers of the switch, the language
 * buttons and the terminal list ignore the signals this causes. The object lives until its
 * window's "destroy" signal, and its destructor first withdraws what could still call back into
 * it.
 */
#include "app/window/settings_window.h"

#include <set>

#include "app/configuration_setup.h"
#include "app/terminal_launcher.h"
#include "app/window/application_chooser.h"
#include "app/window/gtk_support.h"
#include "platform/linux/file_preferences.h"
#include "shared/configuration/finder_context_menu_settings.h"
#include "shared/configuration/finder_context_menu_store.h"

namespace orvane::window {

namespace {

using app::WindowText;

// Under this key each favourite's row carries a copy of its identifier, so handlers that get only
// a widget can tell which favourite it shows.
constexpr const char* favoriteKey = "orvane-favorite";

// Null for a row that shows no favourite. The text belongs to the row and goes with it, so copy it
// before anything that may rebuild the rows.
const char* favoriteOf(GtkWidget* row) {
  return static_cast<const char*>(g_object_get_data(G_OBJECT(row), favoriteKey));
}

// The button needs no click handler: GTK activates the named action with identifier as its string
// parameter, which brings it to onAction. As only an icon is visible, label serves as both tooltip
// and accessible name.
GtkWidget* iconButton(const char* iconName, const std::string& label, const char* action,
                      const std::string& identifier) {
  GtkWidget* button = gtk_button_new_from_icon_name(iconName);
  gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
  gtk_widget_add_css_class(button, "flat");
  gtk_widget_set_tooltip_text(button, label.c_str());
  gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 label.c_str(), -1);
  gtk_actionable_set_action_name(GTK_ACTIONABLE(button), action);
  gtk_actionable_set_action_target(GTK_ACTIONABLE(button), "s", identifier.c_str());
  return button;
}

// A path inside the home folder as "~/…", the way the person knows it.
std::string homeAbbreviated(const std::string& path) {
  std::string home = g_get_home_dir();
  while (home.size() > 1 && home.ends_with('/')) home.pop_back();
  // With the home "/home/a", "/home/a/x" becomes "~/x". The "/" in the test keeps "/home/ab/x" as
  // it is, and a home of just "/" shortens nothing.
  if (home.size() > 1 && path.starts_with(home + "/")) return "~" + path.substr(home.size());
  return path;
}

void setTitle(GtkBuilder* builder, const char* id, const std::string& title) {
  adw_preferences_row_set_title(built<AdwPreferencesRow>(builder, id), title.c_str());
}

void setGroup(GtkBuilder* builder, const char* id, const std::string& title,
              const std::string& description = "") {
  auto* group = built<AdwPreferencesGroup>(builder, id);
  adw_preferences_group_set_title(group, title.c_str());
  // Null rather than an empty text, so that a group without a description has none.
  adw_preferences_group_set_description(group, description.empty() ? nullptr : description.c_str());
}

}  // namespace

GtkWindow* SettingsWindow::present(GtkApplication* application, Preferences& preferences) {
  // Owned by its window, which deletes it when destroyed.
  auto* settings = new SettingsWindow(application, preferences);
  gtk_window_present(settings->window_);
  return settings->window_;
}

SettingsWindow::SettingsWindow(GtkApplication* application, Preferences& preferences)
    : model_(preferences),
      builder_(gtk_builder_new_from_resource(
          (std::string(resourcePrefix) + "settings_window.ui").c_str())),
      window_(built<GtkWindow>(builder_, "window")),
      actions_(g_simple_action_group_new()) {
  gtk_window_set_application(window_, application);

  // All actions share onAction, which tells them apart by name. Those with "s" take the identifier
  // of a favourite; a new action needs both an entry here and a branch there.
  static const GActionEntry entries[] = {
      {"add-application", onAction, nullptr, nullptr, nullptr, {}},
      {"add-bundle", onAction, nullptr, nullptr, nullptr, {}},
      {"move-up", onAction, "s", nullptr, nullptr, {}},
      {"move-down", onAction, "s", nullptr, nullptr, {}},
      {"remove", onAction, "s", nullptr, nullptr, {}},
      {"reset", onAction, nullptr, nullptr, nullptr, {}},
      {"dismiss", onAction, nullptr, nullptr, nullptr, {}},
  };
  g_action_map_add_action_entries(G_ACTION_MAP(actions_), entries, G_N_ELEMENTS(entries), this);
  gtk_widget_insert_action_group(GTK_WIDGET(window_), "settings", G_ACTION_GROUP(actions_));

  // These signals also fire when the program sets a widget, not just when a person does, which is
  // why their handlers look at updating_.
  g_signal_connect(built<GObject>(builder_, "menu_switch"), "notify::active", G_CALLBACK(onSwitch),
                   this);
  g_signal_connect(built<GObject>(builder_, "english_button"), "toggled", G_CALLBACK(onLanguage),
                   this);
  g_signal_connect(built<GObject>(builder_, "chinese_button"), "toggled", G_CALLBACK(onLanguage),
                   this);
  g_signal_connect(built<GObject>(builder_, "terminal_row"), "notify::selected",
                   G_CALLBACK(onTerminalSelected), this);
  // "apply" comes when the entry's text is confirmed, not at each key, so half-typed program names
  // are not stored.
  g_signal_connect(built<GObject>(builder_, "terminal_entry"), "apply",
                   G_CALLBACK(onTerminalApplied), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(onDestroy), this);

  // Alt+Up and Alt+Down move the focused favourite, Delete removes it.
  GtkEventController* shortcuts = gtk_shortcut_controller_new();
  // The three shortcuts share one callback; the key word travels as the shortcut's argument and
  // tells onShortcut which one was pressed.
  for (const char* key : {"up", "down", "remove"}) {
    const char* trigger = std::string_view(key) == "up"     ? "<Alt>Up"
                          : std::string_view(key) == "down" ? "<Alt>Down"
                                                            : "Delete";
    GtkShortcut* shortcut = gtk_shortcut_new(gtk_shortcut_trigger_parse_string(trigger),
                                             gtk_callback_action_new(onShortcut, this, nullptr));
    gtk_shortcut_set_arguments(shortcut, g_variant_new_string(key));
    gtk_shortcut_controller_add_shortcut(GTK_SHORTCUT_CONTROLLER(shortcuts), shortcut);
  }
  // On the list rather than the window, so Delete pressed in the terminal entry edits its text and
  // removes no favourite.
  gtk_widget_add_controller(built<GtkWidget>(builder_, "favorites_list"), shortcuts);

  // Comes last, as it needs the builder's widgets and also starts the watch on the preferences.
  // The handlers are connected by now, but updating_ keeps this first filling from being stored as
  // a change.
  refresh(true);
}

// Called at each refresh: it does nothing while a watch is running and otherwise tries again with
// a new monitor. Only the files of the two preference domains are of interest, the menu's
// configuration and the terminal's.
void SettingsWindow::watchPreferences() {
  if (monitor_ && monitor_->watching()) return;
  monitor_ = std::make_unique<app::PreferenceFolderMonitor>(
      FilePreferences::userFolder(),
      std::set<std::string>{std::string(FinderContextMenuStore::preferenceDomain) + ".plist",
                            std::string(app::TerminalPreference::preferenceDomain) + ".plist"},
      [this] { refresh(); });
}

// Runs from onDestroy. The pending move, the chooser's handler and the monitor's callback each
// hold a plain pointer to this object, so they are ended here before its members go.
SettingsWindow::~SettingsWindow() {
  // Removing the source also frees its Move, through the destroy function given with it.
  if (pendingMove_) g_source_remove(pendingMove_);
  if (bundleChooser_) {
    // Disconnected first, so that taking the chooser down cannot bring a response to an object
    // that is being deleted.
    g_signal_handlers_disconnect_by_data(bundleChooser_, this);
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(bundleChooser_));
    g_object_unref(bundleChooser_);
  }
  monitor_.reset();
  g_object_unref(actions_);
  g_object_unref(builder_);
}

// Uses the language of the last refresh, so chinese_ must be set before texts are asked for.
std::string SettingsWindow::text(WindowText id) const {
  return std::string(app::windowText(id, chinese_));
}

// Draws the window from a new snapshot. Without force, a snapshot equal to the one shown changes
// nothing; with force the widgets are set even then, which puts a switch or list back to the
// stored value after a refused change.
void SettingsWindow::refresh(bool force) {
  auto snapshot = model_.snapshot();
  // The preference folder exists once a configuration is stored.
  watchPreferences();
  if (shownOnce_ && !force && snapshot == shown_) return;
  // When the configuration has a problem, its language code is not used and the locale decides.
  const bool chinese =
      app::chineseTexts(snapshot.problem ? app::localeLanguageCode() : snapshot.languageCode);
  // Worked out before shown_ and chinese_ are overwritten, as it compares old with new. The rows
  // hold translated tooltips, so a change of language rebuilds them too; otherwise they stay, and
  // with them the focus in the list.
  const bool rebuildRows =
      !shownOnce_ || chinese != chinese_ || snapshot.favorites != shown_.favorites;
  shown_ = std::move(snapshot);
  shownOnce_ = true;
  chinese_ = chinese;

  // From here to the end of the method the widgets change by program. An early return in between
  // would leave updating_ true, and the person's later changes would be ignored.
  updating_ = true;
  showTexts();
  showMessage();
  gtk_switch_set_active(built<GtkSwitch>(builder_, "menu_switch"), shown_.isEnabled);
  gtk_toggle_button_set_active(
      built<GtkToggleButton>(builder_, chinese_ ? "chinese_button" : "english_button"), TRUE);
  if (rebuildRows) showFavorites();
  showTerminal();
  // With a problem there is nothing sound to edit, so the groups that change the configuration are
  // greyed out until a snapshot without one arrives.
  const bool usable = !shown_.problem;
  for (const char* group : {"menu_group", "favorites_group", "terminal_group"})
    gtk_widget_set_sensitive(built<GtkWidget>(builder_, group), usable);
  updating_ = false;
}

// Sets all fixed texts again at each drawing, since the language may have changed. It reads shown_
// as well, for the count of favourites and the two file paths, so refresh stores the snapshot
// first.
void SettingsWindow::showTexts() {
  gtk_window_set_title(window_, text(WindowText::settingsTitle).c_str());
  setGroup(builder_, "menu_group", text(WindowText::menuGroup));
  setTitle(builder_, "menu_row", text(WindowText::menuSwitch));
  adw_action_row_set_subtitle(built<AdwActionRow>(builder_, "menu_row"),
                              text(WindowText::menuSwitchSubtitle).c_str());
  setTitle(builder_, "language_row", text(WindowText::languageGroup));
  adw_action_row_set_subtitle(built<AdwActionRow>(builder_, "language_row"),
                              text(WindowText::languageDescription).c_str());
  gtk_button_set_label(built<GtkButton>(builder_, "english_button"),
                       text(WindowText::english).c_str());
  gtk_button_set_label(built<GtkButton>(builder_, "chinese_button"),
                       text(WindowText::chinese).c_str());
  // The description takes two numbers in this order: how many favourites there are and how many
  // there may be.
  setGroup(builder_, "favorites_group", text(WindowText::favoritesGroup),
           app::fillText(text(WindowText::favoritesDescription),
                         {std::to_string(shown_.favorites.size()),
                          std::to_string(FinderContextMenuSettings::maximumFavorites)}));
  gtk_button_set_label(built<GtkButton>(builder_, "add_application_button"),
                       text(WindowText::addApplication).c_str());
  gtk_button_set_label(built<GtkButton>(builder_, "add_bundle_button"),
                       text(WindowText::addBundle).c_str());
  gtk_label_set_text(built<GtkLabel>(builder_, "no_favorites_label"),
                     text(WindowText::noFavorites).c_str());
  gtk_accessible_update_property(built<GtkAccessible>(builder_, "favorites_list"),
                                 GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 text(WindowText::favoritesGroup).c_str(), -1);
  setGroup(builder_, "terminal_group", text(WindowText::terminalGroup),
           text(WindowText::terminalDescription));
  setTitle(builder_, "terminal_row", text(WindowText::terminalRow));
  setTitle(builder_, "terminal_entry", text(WindowText::terminalOther));
  setGroup(builder_, "storage_group", text(WindowText::storageGroup));
  setTitle(builder_, "configuration_row", text(WindowText::configurationRow));
  adw_action_row_set_subtitle(built<AdwActionRow>(builder_, "configuration_row"),
                              homeAbbreviated(shown_.configurationFile).c_str());
  setTitle(builder_, "app_settings_row", text(WindowText::appSettingsRow));
  adw_action_row_set_subtitle(built<AdwActionRow>(builder_, "app_settings_row"),
                              homeAbbreviated(shown_.appSettingsFile).c_str());
  gtk_button_set_label(built<GtkButton>(builder_, "reset_button"), text(WindowText::reset).c_str());
}

// One message at a time: a problem of the configuration goes before a refused change. For a
// damaged configuration the problem becomes the subtitle under a general title; any other problem
// is the title itself. An empty title hides the whole group.
void SettingsWindow::showMessage() {
  auto* group = built<GtkWidget>(builder_, "message_group");
  auto* row = built<AdwActionRow>(builder_, "message_row");
  std::string title;
  std::string subtitle;
  if (shown_.problem && shown_.damaged) {
    title = text(WindowText::damagedTitle);
    subtitle = *shown_.problem;
  } else if (shown_.problem) {
    title = *shown_.problem;
  } else if (refusal_) {
    title = *refusal_;
  }
  gtk_widget_set_visible(group, !title.empty());
  adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row), title.c_str());
  adw_action_row_set_subtitle(row, subtitle.c_str());
  gtk_widget_set_visible(built<GtkWidget>(builder_, "reset_button"), shown_.damaged);
  // Only a refusal can be dismissed. A problem comes from the snapshot and would be back at the
  // next refresh.
  gtk_widget_set_visible(built<GtkWidget>(builder_, "dismiss_button"), !shown_.problem && refusal_);
}

void SettingsWindow::showFavorites() {
  auto* list = built<GtkListBox>(builder_, "favorites_list");
  // Removing a row moves the others up, so the first one is taken until none is left.
  while (GtkListBoxRow* row = gtk_list_box_get_row_at_index(list, 0))
    gtk_list_box_remove(list, GTK_WIDGET(row));
  GtkWidget* focus = nullptr;
  for (std::size_t i = 0; i < shown_.favorites.size(); ++i) {
    GtkWidget* row = favoriteRow(shown_.favorites[i], i, shown_.favorites.size());
    gtk_list_box_append(list, row);
    // The old rows are gone, and the focus with them; after a move the favourite's new row is
    // found by identifier, not by position.
    if (focusAfterRefresh_ && *focusAfterRefresh_ == shown_.favorites[i].identifier) focus = row;
  }
  // Cleared even if no row matched, so that a later rebuild does not take the focus from where the
  // person is.
  focusAfterRefresh_.reset();
  if (focus) gtk_widget_grab_focus(focus);
}

// index counts from 0 and, with count, decides which arrow buttons work. The row knows its
// favourite by identifier only, so its actions look the position up when they run.
GtkWidget* SettingsWindow::favoriteRow(const app::FavoriteRow& favorite, std::size_t index,
                                       std::size_t count) {
  GtkWidget* row = adw_action_row_new();
  auto* action = ADW_ACTION_ROW(row);
  // Names are shown as they are: with markup on, a name such as "A & B" would be read as broken
  // markup.
  adw_preferences_row_set_use_markup(ADW_PREFERENCES_ROW(row), FALSE);
  adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row), favorite.name.c_str());
  adw_action_row_set_subtitle(action, favorite.identifier.c_str());
  gtk_widget_set_tooltip_text(row, favorite.location.c_str());
  // The row owns this copy, and g_free releases it when the row is finalised.
  g_object_set_data_full(G_OBJECT(row), favoriteKey, g_strdup(favorite.identifier.c_str()), g_free);

  // Each prefix goes before the ones added earlier.
  adw_action_row_add_prefix(action, applicationIcon(favorite.icon));
  GtkWidget* handle = gtk_image_new_from_icon_name("list-drag-handle-symbolic");
  gtk_widget_set_tooltip_text(handle, text(WindowText::dragHandle).c_str());
  gtk_widget_add_css_class(handle, "dim-label");
  adw_action_row_add_prefix(action, handle);

  GtkWidget* up = iconButton("go-up-symbolic", text(WindowText::moveUp), "settings.move-up",
                             favorite.identifier);
  gtk_widget_set_sensitive(up, index > 0);
  GtkWidget* down = iconButton("go-down-symbolic", text(WindowText::moveDown), "settings.move-down",
                               favorite.identifier);
  // With three favourites, index 2 gives 3 < 3, so the last row cannot go down. A single favourite
  // has both arrows off.
  gtk_widget_set_sensitive(down, index + 1 < count);
  adw_action_row_add_suffix(action, up);
  adw_action_row_add_suffix(action, down);
  adw_action_row_add_suffix(action, iconButton("user-trash-symbolic", text(WindowText::remove),
                                               "settings.remove", favorite.identifier));

  // Every row is both a source and a target: the drag carries the favourite's identifier as a
  // string, and the row it is dropped on gives the new position.
  GtkDragSource* source = gtk_drag_source_new();
  gtk_drag_source_set_actions(source, GDK_ACTION_MOVE);
  g_signal_connect(source, "prepare", G_CALLBACK(onDragPrepare), this);
  g_signal_connect(source, "drag-begin", G_CALLBACK(onDragBegin), this);
  gtk_widget_add_controller(row, GTK_EVENT_CONTROLLER(source));
  GtkDropTarget* target = gtk_drop_target_new(G_TYPE_STRING, GDK_ACTION_MOVE);
  g_signal_connect(target, "drop", G_CALLBACK(onDrop), this);
  gtk_widget_add_controller(row, GTK_EVENT_CONTROLLER(target));
  return row;
}

// Builds the list of terminals, with terminalChoices_ and labels in step: the item at position i
// of the list stands for terminalChoices_[i]. Position 0 is the automatic choice, kept as no
// value, and its label names the first installed terminal if there is one.
void SettingsWindow::showTerminal() {
  terminalChoices_.clear();
  std::vector<std::string> labels;
  terminalChoices_.emplace_back(std::nullopt);
  labels.push_back(shown_.installedTerminals.empty()
                       ? text(WindowText::terminalAutomaticNone)
                       : app::fillText(text(WindowText::terminalAutomatic),
                                       {shown_.installedTerminals.front()}));
  guint selected = 0;
  for (const auto& name : shown_.installedTerminals) {
    // The size before the append is the position this name is about to get: with "a" and "b"
    // installed and "b" stored, "b" is found at size 2, after the automatic choice and "a".
    if (shown_.terminal == name) selected = terminalChoices_.size();
    terminalChoices_.emplace_back(name);
    labels.push_back(name);
  }
  // Position 0 with a terminal stored means that it is not among the installed ones. It is added
  // at the end, so that the list shows the stored choice instead of claiming the automatic one.
  if (shown_.terminal && selected == 0) {
    selected = terminalChoices_.size();
    terminalChoices_.emplace_back(shown_.terminal);
    labels.push_back(*shown_.terminal);
  }
  // GTK wants an array that ends in null. The pointers lead into labels, which must stay unchanged
  // until the string list has copied the texts.
  std::vector<const char*> strings;
  strings.reserve(labels.size() + 1);
  for (const auto& label : labels) strings.push_back(label.c_str());
  strings.push_back(nullptr);
  auto* row = built<AdwComboRow>(builder_, "terminal_row");
  GtkStringList* model = gtk_string_list_new(strings.data());
  // A new model can itself change the selected item, so the stored one is selected afterwards.
  // Both may fire "notify::selected", so this method belongs inside refresh, where updating_ is
  // set.
  adw_combo_row_set_model(row, G_LIST_MODEL(model));
  g_object_unref(model);
  adw_combo_row_set_selected(row, selected);
}

// Every change to the model ends here. A success clears the last refusal, a failure replaces it,
// and the forced refresh shows the message and sets the controls to what is really stored.
void SettingsWindow::apply(const app::ChangeOutcome& outcome) {
  if (outcome.ok) {
    refusal_.reset();
  } else {
    refusal_ = outcome.message;
  }
  refresh(true);
}

// Counts from 0 in the favourites last shown, whereas moveFavorite takes positions from 1. No
// value means that the identifier is not, or no longer, in the list.
std::optional<std::size_t> SettingsWindow::favoriteIndex(const std::string& identifier) const {
  for (std::size_t i = 0; i < shown_.favorites.size(); ++i)
    if (shown_.favorites[i].identifier == identifier) return i;
  return std::nullopt;
}

void SettingsWindow::moveFavorite(const std::string& identifier, std::size_t position) {
  // Of three favourites, moving the first up asks for position 0 and moving the last down for 4;
  // both end here without a change. The shortcuts can ask for this, as they do not look at the
  // arrow buttons.
  if (position < 1 || position > shown_.favorites.size()) return;
  // Set before apply, which rebuilds the rows and reads it there.
  focusAfterRefresh_ = identifier;
  apply(model_.moveFavorite(identifier, position));
}

// The focus may be on the row or on a button inside it, so the nearest list row around it is
// taken. Rows elsewhere in the window carry no identifier and give no value.
std::optional<std::string> SettingsWindow::focusedFavorite() const {
  GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window_));
  GtkWidget* row = focus ? gtk_widget_get_ancestor(focus, GTK_TYPE_LIST_BOX_ROW) : nullptr;
  if (!row || !favoriteOf(row)) return std::nullopt;
  return std::string(favoriteOf(row));
}

void SettingsWindow::addApplication() {
  // The favourites already shown are left out of the chooser, so none is offered twice.
  std::set<std::string> present;
  for (const auto& favorite : shown_.favorites) present.insert(favorite.identifier);
  ApplicationChooser::show(window_, chinese_, present, [this](const std::string& identifier) {
    apply(model_.addFavorite(identifier));
  });
}

void SettingsWindow::addBundle() {
  // One chooser at a time: bundleChooser_ is set from here until the response, and also holds the
  // reference, since a native dialog is not owned by its parent window.
  if (bundleChooser_) return;
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      text(WindowText::bundleChooserTitle).c_str(), window_, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
      text(WindowText::add).c_str(), text(WindowText::cancel).c_str());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  g_signal_connect(chooser, "response", G_CALLBACK(onBundleChosen), this);
  bundleChooser_ = chooser;
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void SettingsWindow::confirmReset() {
  GtkWidget* dialog = adw_message_dialog_new(window_, text(WindowText::resetHeading).c_str(),
                                             text(WindowText::resetBody).c_str());
  auto* message = ADW_MESSAGE_DIALOG(dialog);
  adw_message_dialog_add_response(message, "cancel", text(WindowText::cancel).c_str());
  std::string reset = text(WindowText::reset);
  // An ellipsis announces a further question, and this button is the answer to it. Sizes are in
  // bytes: "…" takes three in UTF-8, so "Reset…" goes from 8 to 5.
  if (reset.ends_with("…")) reset.erase(reset.size() - std::string_view("…").size());
  adw_message_dialog_add_response(message, "reset", reset.c_str());
  adw_message_dialog_set_response_appearance(message, "reset", ADW_RESPONSE_DESTRUCTIVE);
  // Closing the dialog counts as "cancel", so only a press of the reset button resets anything.
  adw_message_dialog_set_close_response(message, "cancel");
  // The response handler uses this object, so the dialog must not outlive the settings window.
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(onResetAnswered), this);
  gtk_window_present(GTK_WINDOW(dialog));
}

void SettingsWindow::onSwitch(GObject* control, GParamSpec*, gpointer self) {
  auto* window = static_cast<SettingsWindow*>(self);
  if (window->updating_) return;
  window->apply(window->model_.setEnabled(gtk_switch_get_active(GTK_SWITCH(control))));
}

void SettingsWindow::onLanguage(GtkToggleButton* button, gpointer self) {
  auto* window = static_cast<SettingsWindow*>(self);
  // A change of language toggles one button off and the other on; only the one now active is acted
  // on, so the change is stored once.
  if (window->updating_ || !gtk_toggle_button_get_active(button)) return;
  const bool chinese = GTK_WIDGET(button) == built<GtkWidget>(window->builder_, "chinese_button");
  // A code already giving these texts stays as the person or a command stored it.
  if (chinese == app::chineseTexts(window->shown_.languageCode)) return;
  window->apply(window->model_.setLanguage(chinese ? "zh" : "en"));
}

void SettingsWindow::onTerminalSelected(GObject* row, GParamSpec*, gpointer self) {
  auto* window = static_cast<SettingsWindow*>(self);
  if (window->updating_) return;
  const guint selected = adw_combo_row_get_selected(ADW_COMBO_ROW(row));
  // With nothing selected GTK reports the largest guint, which this check catches as well.
  if (selected >= window->terminalChoices_.size()) return;
  // A copy, not a reference: apply leads to showTerminal, which clears terminalChoices_.
  const auto choice = window->terminalChoices_[selected];
  if (choice == window->shown_.terminal) return;
  window->apply(window->model_.setTerminal(choice));
}

// Stores a program typed by hand, for terminals the list does not offer. Empty text is ignored;
// going back to the automatic choice is done in the list.
void SettingsWindow::onTerminalApplied(AdwEntryRow* row, gpointer self) {
  auto* window = static_cast<SettingsWindow*>(self);
  const std::string program = gtk_editable_get_text(GTK_EDITABLE(row));
  if (program.empty()) return;
  const auto outcome = window->model_.setTerminal(program);
  // Cleared only on success, so that a refused name stays in the entry to be corrected.
  if (outcome.ok) gtk_editable_set_text(GTK_EDITABLE(row), "");
  window->apply(outcome);
}

// Handles the actions of buttons and shortcuts alike. Without a parameter identifier is empty, and
// the branches that need none come first. For the moves the index is looked up in shown_, and an
// unknown identifier does nothing; at index 1 of three, up asks for position 1 and down for
// position 3.
void SettingsWindow::onAction(GSimpleAction* action, GVariant* parameter, gpointer self) {
  auto* window = static_cast<SettingsWindow*>(self);
  const std::string_view name = g_action_get_name(G_ACTION(action));
  const std::string identifier = parameter ? g_variant_get_string(parameter, nullptr) : "";
  if (name == "add-application") {
    window->addApplication();
  } else if (name == "add-bundle") {
    window->addBundle();
  } else if (name == "reset") {
    window->confirmReset();
  } else if (name == "dismiss") {
    // Nothing stored changes, so only the message is drawn again.
    window->refusal_.reset();
    window->showMessage();
  } else if (name == "remove") {
    window->apply(window->model_.removeFavorite(identifier));
  } else if (const auto index = window->favoriteIndex(identifier)) {
    // Positions count from 1: the favourite at index goes to index (up) or index + 2.
    window->moveFavorite(identifier, name == "move-up" ? *index : *index + 2);
  }
}

gboolean SettingsWindow::onShortcut(GtkWidget*, GVariant* arguments, gpointer self) {
  auto* window = static_cast<SettingsWindow*>(self);
  const auto identifier = window->focusedFavorite();
  // FALSE leaves the key to other handlers when no favourite has the focus.
  if (!identifier) return FALSE;
  const std::string_view key = g_variant_get_string(arguments, nullptr);
  const char* action = key == "up" ? "move-up" : key == "down" ? "move-down" : "remove";
  // Activated on the group itself, hence without the "settings." prefix. From here the key takes
  // the same path as the row's buttons.
  g_action_group_activate_action(G_ACTION_GROUP(window->actions_), action,
                                 g_variant_new_string(identifier->c_str()));
  return TRUE;
}

// Offers the row's identifier as the dragged content; GTK takes over the provider returned.
GdkContentProvider* SettingsWindow::onDragPrepare(GtkDragSource* source, double, double, gpointer) {
  GtkWidget* row = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(source));
  return gdk_content_provider_new_typed(G_TYPE_STRING, favoriteOf(row));
}

// Shows the row itself under the pointer during the drag. The source keeps its own reference to
// the picture, so this one is given back.
void SettingsWindow::onDragBegin(GtkDragSource* source, GdkDrag*, gpointer) {
  GtkWidget* row = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(source));
  GdkPaintable* paintable = gtk_widget_paintable_new(row);
  gtk_drag_source_set_icon(source, paintable, 0, 0);
  g_object_unref(paintable);
}

// Takes a favourite dropped on another row and queues its move to that row's place. The target
// accepts any string, including text dragged from elsewhere, so one that names no favourite is
// turned down with FALSE.
gboolean SettingsWindow::onDrop(GtkDropTarget* target, const GValue* value, double, double,
                                gpointer self) {
  auto* window = static_cast<SettingsWindow*>(self);
  GtkWidget* row = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(target));
  const char* dragged = g_value_get_string(value);
  const auto to = window->favoriteIndex(favoriteOf(row));
  if (!dragged || !to || !window->favoriteIndex(dragged)) return FALSE;
  // The rows are built anew once the move is stored; that waits until the drop is over.
  struct Move {
    SettingsWindow* window;
    std::string identifier;
    std::size_t position;
  };
  // At most one move waits: a newer drop replaces it, and removing the old source frees its Move.
  if (window->pendingMove_) g_source_remove(window->pendingMove_);
  // The row's index counts from 0 and the position from 1, so a drop on the first row asks for
  // position 1. The identifier is copied into Move, since the dropped value is only lent for this
  // call.
  window->pendingMove_ = g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        auto* move = static_cast<Move*>(data);
        // Cleared before the move, because the source ends with this call and its ID must not be
        // removed again by a later drop or the destructor.
        move->window->pendingMove_ = 0;
        move->window->moveFavorite(move->identifier, move->position);
        return G_SOURCE_REMOVE;
      },
      new Move{window, dragged, *to + 1}, [](gpointer data) { delete static_cast<Move*>(data); });
  return TRUE;
}

void SettingsWindow::onBundleChosen(GtkNativeDialog* dialog, int response, gpointer self) {
  auto* window = static_cast<SettingsWindow*>(self);
  if (response == GTK_RESPONSE_ACCEPT) {
    GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
    // Null for a place without a local path; nothing is added then.
    char* path = file ? g_file_get_path(file) : nullptr;
    if (path) window->apply(window->model_.addFavorite(path));
    g_free(path);
    if (file) g_object_unref(file);
  }
  // Done for every response, cancel included: it lets addBundle open a new chooser and keeps the
  // destructor from releasing this one a second time.
  window->bundleChooser_ = nullptr;
  g_object_unref(dialog);
}

// Resets only on the answer "reset"; the result goes through apply, so a failure is shown like any
// other refusal.
void SettingsWindow::onResetAnswered(AdwMessageDialog*, const char* response, gpointer self) {
  auto* window = static_cast<SettingsWindow*>(self);
  if (std::string_view(response) == "reset") window->apply(window->model_.reset());
}

void SettingsWindow::onDestroy(GtkWidget*, gpointer self) {
  delete static_cast<SettingsWindow*>(self);
}

}  // namespace orvane::window
