/*
 * Runs a small window in which a folder's path is typed, completed and opened. A change of the
 * text clears the last message and lets complete refill a one-column list store, from which the
 * entry's completion picks its matches. Enter and the "go" action both end in go, which checks the
 * text, hands the folder to openFolder and gets the answer in a callback. The object is deleted on
 * its window's "destroy" signal, so that callback reaches it only through the shared cell alive_.
 */
#include "app/window/go_to_folder_window.h"

#include <iostream>
#include <memory>

#include "app/folder_lookup.h"
#include "app/folder_opening.h"
#include "app/window/gtk_support.h"
#include "app/window_texts.h"

namespace orvane::window {

namespace {

using app::WindowText;

// The typed text up to and including its last "/" (empty without one), and a "." when
// the name after it starts with one, so that hidden folders are listed only then.
std::string completionKey(std::string_view typed) {
  // "~/Do" gives "~/", "~/.co" gives "~/." and "Do" gives an empty key. The "." is part of the
  // key, so that beginning a hidden name after "~/" counts as a change and has the list made anew.
  const auto slash = typed.rfind('/');
  std::string key(slash == std::string_view::npos ? std::string_view()
                                                  : typed.substr(0, slash + 1));
  const auto name = slash == std::string_view::npos ? typed : typed.substr(slash + 1);
  if (name.starts_with('.')) key += '.';
  return key;
}

// GtkEntryCompletion offers the listed folders whose text starts with what is typed,
// in the letter case typed, as the list itself was made.
gboolean startsWithTyped(GtkEntryCompletion* completion, const char*, GtkTreeIter* iter, gpointer) {
  // The key that GTK passes (the unnamed parameter) is normalised and case-folded, so the entry's
  // own text is read to compare the letters as typed.
  GtkWidget* entry = gtk_entry_completion_get_entry(completion);
  const char* typed = gtk_editable_get_text(GTK_EDITABLE(entry));
  char* candidate = nullptr;
  gtk_tree_model_get(gtk_entry_completion_get_model(completion), iter, 0, &candidate, -1);
  // With "~/Do" typed, "~/Documents/" is offered and "~/documents/" is not. A candidate equal to
  // the whole text is left out too, as it would add nothing.
  const bool matches = candidate && typed && std::string_view(candidate).starts_with(typed) &&
                       std::string_view(candidate) != typed;
  g_free(candidate);
  return matches;
}

}  // namespace

GtkWindow* GoToFolderWindow::present(GtkApplication* application, bool chinese, std::string home) {
  // Owned by its window, which deletes it when destroyed.
  auto* window = new GoToFolderWindow(application, chinese, std::move(home));
  gtk_window_present(window->window_);
  return window->window_;
}

GoToFolderWindow::GoToFolderWindow(GtkApplication* application, bool chinese, std::string home)
    : builder_(gtk_builder_new_from_resource(
          (std::string(resourcePrefix) + "go_to_folder_window.ui").c_str())),
      window_(built<GtkWindow>(builder_, "window")),
      entry_(built<GtkEntry>(builder_, "path_entry")),
      completions_(gtk_list_store_new(1, G_TYPE_STRING)),
      actions_(g_simple_action_group_new()),
      chinese_(chinese),
      home_(std::move(home)),
      alive_(std::make_shared<GoToFolderWindow*>(this)) {
  gtk_window_set_application(window_, application);
  auto text = [this](WindowText id) { return std::string(app::windowText(id, chinese_)); };
  const std::string title = text(WindowText::goToFolderTitle);
  gtk_window_set_title(window_, title.c_str());
  adw_window_title_set_title(built<AdwWindowTitle>(builder_, "title"), title.c_str());
  gtk_button_set_label(built<GtkButton>(builder_, "cancel_button"),
                       text(WindowText::cancel).c_str());
  gtk_button_set_label(built<GtkButton>(builder_, "go_button"), text(WindowText::go).c_str());
  gtk_entry_set_placeholder_text(entry_, text(WindowText::goToFolderPlaceholder).c_str());
  gtk_accessible_update_property(GTK_ACCESSIBLE(entry_), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 title.c_str(), -1);

  // Inserted under the prefix "folder" below, so widgets name it "folder.go".
  static const GActionEntry entries[] = {{"go", onGo, nullptr, nullptr, nullptr, {}}};
  g_action_map_add_action_entries(G_ACTION_MAP(actions_), entries, G_N_ELEMENTS(entries), this);
  gtk_widget_insert_action_group(GTK_WIDGET(window_), "folder", G_ACTION_GROUP(actions_));

  GtkEntryCompletion* completion = gtk_entry_completion_new();
  gtk_entry_completion_set_model(completion, GTK_TREE_MODEL(completions_));
  gtk_entry_completion_set_text_column(completion, 0);
  gtk_entry_completion_set_match_func(completion, startsWithTyped, nullptr, nullptr);
  gtk_entry_completion_set_inline_completion(completion, TRUE);
  gtk_entry_completion_set_popup_single_match(completion, TRUE);
  gtk_entry_completion_set_minimum_key_length(completion, 1);
  gtk_entry_set_completion(entry_, completion);
  // The entry now holds the completion, and the completion holds the list store; completions_
  // remains this object's own reference, given back in the destructor.
  g_object_unref(completion);

  GtkEventController* shortcuts = gtk_shortcut_controller_new();
  // Global scope lets Escape work wherever the focus is in the window. "window.close" is an action
  // GTK gives every window.
  gtk_shortcut_controller_set_scope(GTK_SHORTCUT_CONTROLLER(shortcuts), GTK_SHORTCUT_SCOPE_GLOBAL);
  gtk_shortcut_controller_add_shortcut(
      GTK_SHORTCUT_CONTROLLER(shortcuts),
      gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_Escape, GdkModifierType(0)),
                       gtk_named_action_new("window.close")));
  gtk_widget_add_controller(GTK_WIDGET(window_), shortcuts);

  g_signal_connect(entry_, "changed", G_CALLBACK(onChanged), this);
  g_signal_connect(entry_, "activate", G_CALLBACK(onActivate), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(onDestroy), this);
  // Typing goes to the path at once; the header bar's buttons come first otherwise.
  gtk_window_set_focus(window_, GTK_WIDGET(entry_));
}

GoToFolderWindow::~GoToFolderWindow() {
  *alive_ = nullptr;
  g_object_unref(actions_);
  g_object_unref(completions_);
  g_object_unref(builder_);
}

void GoToFolderWindow::complete() {
  const std::string typed = gtk_editable_get_text(GTK_EDITABLE(entry_));
  const std::string key = completionKey(typed);
  // Typing "~/D" and then "~/Do" keeps the key "~/", and so the rows. The row count matters as
  // well: "~" and "~x" both have an empty key, but the first leaves the list empty, so the second
  // must still look folders up.
  if (key == completedFolder_ &&
      gtk_tree_model_iter_n_children(GTK_TREE_MODEL(completions_), nullptr) > 0)
    return;
  completedFolder_ = key;
  gtk_list_store_clear(completions_);
  if (typed.empty() || typed == "~") return;
  for (const auto& completion : app::folderCompletions(key, home_)) {
    GtkTreeIter iter;
    gtk_list_store_insert_with_values(completions_, &iter, -1, 0, completion.c_str(), -1);
  }
}

// An empty problem hides the label, which is how an earlier message is cleared.
void GoToFolderWindow::showProblem(const std::string& problem) {
  auto* label = built<GtkLabel>(builder_, "problem_label");
  gtk_label_set_text(label, problem.c_str());
  gtk_widget_set_visible(GTK_WIDGET(label), !problem.empty());
}

void GoToFolderWindow::go() {
  const std::string typed = gtk_editable_get_text(GTK_EDITABLE(entry_));
  auto text = [this](WindowText id) { return std::string(app::windowText(id, chinese_)); };
  // Only FolderCheck::folder gets past this switch; the other results put their message in the
  // window and leave the typed text as it was.
  switch (app::checkFolder(typed, home_)) {
    case app::FolderCheck::empty:
      showProblem(text(WindowText::emptyPath));
      return;
    case app::FolderCheck::missing:
      showProblem(app::fillText(text(WindowText::noSuchFolder), {typed}));
      return;
    case app::FolderCheck::notAFolder:
      showProblem(app::fillText(text(WindowText::notAFolder), {typed}));
      return;
    case app::FolderCheck::folder:
      break;
  }
  showProblem("");
  // The folder that was checked, without the "/" that completion leaves at its end.
  std::string path = app::expandedPath(typed, home_);
  while (path.size() > 1 && path.ends_with('/')) path.pop_back();
  // Keeps a second Enter or click from starting another opening before the answer comes.
  gtk_widget_set_sensitive(GTK_WIDGET(window_), FALSE);
  // The callback holds its own copies of the path, the message text and alive_, so it needs
  // nothing from this object until it has looked into the cell.
  app::openFolder(path, [alive = alive_, path,
                         problem = text(WindowText::cannotOpen)](std::optional<std::string> error) {
    GoToFolderWindow* window = *alive;
    // Printed before the window is looked at: the folder did open, even if the window was closed
    // in the meantime.
    if (!error) std::cout << path << std::endl;
    if (!window) return;
    if (!error) {
      // This deletes the object through onDestroy, so window must not be used after it.
      gtk_window_destroy(window->window_);
      return;
    }
    gtk_widget_set_sensitive(GTK_WIDGET(window->window_), TRUE);
    window->showProblem(app::fillText(problem, {*error}));
  });
}

void GoToFolderWindow::onChanged(GtkEditable*, gpointer self) {
  auto* window = static_cast<GoToFolderWindow*>(self);
  window->showProblem("");
  window->complete();
}

void GoToFolderWindow::onActivate(GtkEntry*, gpointer self) {
  static_cast<GoToFolderWindow*>(self)->go();
}

void GoToFolderWindow::onGo(GSimpleAction*, GVariant*, gpointer self) {
  static_cast<GoToFolderWindow*>(self)->go();
}

void GoToFolderWindow::onDestroy(GtkWidget*, gpointer self) {
  delete static_cast<GoToFolderWindow*>(self);
}

}  // namespace orvane::window
