/*
 * Shows a window in which the person searches the installed applications and picks one. The
 * constructor copies the applications into applications_ once; from then on the list's model, the
 * filter and the rows refer to them by index, so that vector must not be reordered or shortened
 * while the window is open. Double-clicking, the Add button and Enter in the search field all end
 * in choose, which closes the window and then calls the callback. The object lives as long as its
 * window: the destroy signal deletes it.
 */
#include "app/window/application_chooser.h"

#include <adwaita.h>

#include <string>

#include "app/window/gtk_support.h"
#include "app/window_texts.h"

namespace orvane::window {

namespace {

constexpr const char* indexKey = "orvane-application-index";

std::size_t indexOf(GtkListBoxRow* row) {
  // A row without this data would read as index 0, so only rows made by makeRow may be passed in.
  return GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(row), indexKey));
}

// The index into the applications that an item of the list's model stands for.
std::size_t indexOf(gpointer item) {
  // The strings are written by std::to_string in the constructor, so stoul always finds a number.
  return std::stoul(gtk_string_object_get_string(GTK_STRING_OBJECT(item)));
}

}  // namespace

void ApplicationChooser::show(GtkWindow* parent, bool chinese,
                              const std::set<std::string>& excluded, Chosen chosen) {
  // Owned by its window, which deletes it when destroyed.
  new ApplicationChooser(parent, chinese, excluded, std::move(chosen));
}

ApplicationChooser::ApplicationChooser(GtkWindow* parent, bool chinese,
                                       const std::set<std::string>& excluded, Chosen chosen)
    : builder_(gtk_builder_new_from_resource(
          (std::string(resourcePrefix) + "application_chooser.ui").c_str())),
      window_(built<GtkWindow>(builder_, "window")),
      list_(built<GtkListBox>(builder_, "list")),
      search_(built<GtkSearchEntry>(builder_, "search_entry")),
      add_(built<GtkWidget>(builder_, "add_button")),
      chosen_(std::move(chosen)) {
  // Each text becomes a std::string so that c_str() is null-terminated; the temporary lasts until
  // the end of the GTK call it is passed to.
  auto text = [chinese](app::WindowText id) { return std::string(app::windowText(id, chinese)); };
  const std::string title = text(app::WindowText::chooserTitle);
  gtk_window_set_title(window_, title.c_str());
  adw_window_title_set_title(built<AdwWindowTitle>(builder_, "title"), title.c_str());
  gtk_button_set_label(built<GtkButton>(builder_, "cancel_button"),
                       text(app::WindowText::cancel).c_str());
  gtk_button_set_label(GTK_BUTTON(add_), text(app::WindowText::add).c_str());
  g_object_set(search_, "placeholder-text", text(app::WindowText::chooserSearch).c_str(), nullptr);
  gtk_label_set_text(built<GtkLabel>(builder_, "empty_label"),
                     text(app::WindowText::chooserEmpty).c_str());
  gtk_accessible_update_property(GTK_ACCESSIBLE(search_), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 text(app::WindowText::chooserSearch).c_str(), -1);

  // The list shows a filtered model, so that what the search hides is not in the list
  // at all, for assistive technology either.
  GtkStringList* identifiers = gtk_string_list_new(nullptr);
  for (auto& application : app::installedApplications()) {
    // Excluded applications are skipped before they get a number, so the indices have no gaps: if
    // the second of three is excluded, the others become "0" and "1".
    if (excluded.contains(application.identifier)) continue;
    // The size before push_back is the index that the application is about to get, so these two
    // lines must stay in this order.
    gtk_string_list_append(identifiers, std::to_string(applications_.size()).c_str());
    applications_.push_back(std::move(application));
  }
  filter_ = GTK_FILTER(gtk_custom_filter_new(matches, this, nullptr));
  // The filter model takes over the reference to identifiers as well, which is why that one is not
  // released anywhere here.
  shown_ = G_LIST_MODEL(gtk_filter_list_model_new(G_LIST_MODEL(identifiers), filter_));
  g_object_ref(filter_);  // the filter model took the first reference
  // Binding creates rows through makeRow straight away, so applications_ and the filter must be
  // ready by now.
  gtk_list_box_bind_model(list_, shown_, makeRow, this, nullptr);

  g_signal_connect(search_, "search-changed", G_CALLBACK(onSearchChanged), this);
  g_signal_connect(search_, "activate", G_CALLBACK(onSearchActivated), this);
  g_signal_connect(list_, "row-selected", G_CALLBACK(onSelected), this);
  g_signal_connect(list_, "row-activated", G_CALLBACK(onActivated), this);
  g_signal_connect(add_, "clicked", G_CALLBACK(onAdd), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(onDestroy), this);
  // Typing anywhere in the window goes to the search field, without clicking on it first.
  gtk_search_entry_set_key_capture_widget(search_, GTK_WIDGET(window_));

  gtk_window_set_transient_for(window_, parent);
  // If the parent is destroyed first, this window goes with it, and its destroy signal still frees
  // the chooser.
  gtk_window_set_destroy_with_parent(window_, TRUE);
  gtk_window_present(window_);
}

ApplicationChooser::~ApplicationChooser() {
  // These are the chooser's own references. window_ is not released here, because this runs from
  // the window's destroy signal.
  g_object_unref(shown_);
  g_object_unref(filter_);
  g_object_unref(builder_);
}

void ApplicationChooser::choose(GtkListBoxRow* row) {
  // Nothing is selected, so the window simply stays open.
  if (!row) return;
  // The identifier is copied because applications_ is freed together with the chooser two steps
  // below.
  const std::string identifier = applications_[indexOf(row)].identifier;
  // The callback may change what the parent shows; the chooser is gone by then.
  Chosen chosen = std::move(chosen_);
  // This emits destroy, and onDestroy deletes this object, so from here on only the local
  // variables may be used.
  gtk_window_destroy(window_);
  chosen(identifier);
}

gboolean ApplicationChooser::matches(gpointer item, gpointer self) {
  auto* chooser = static_cast<ApplicationChooser*>(self);
  const char* query = gtk_editable_get_text(GTK_EDITABLE(chooser->search_));
  // The model item holds just an index, so the search works on the whole application record and
  // not on the item's text.
  return app::matchesSearch(chooser->applications_[indexOf(item)], query ? query : "");
}

GtkWidget* ApplicationChooser::makeRow(gpointer item, gpointer self) {
  auto* chooser = static_cast<ApplicationChooser*>(self);
  const std::size_t index = indexOf(item);
  const auto& application = chooser->applications_[index];
  GtkWidget* row = adw_action_row_new();
  // Set before the title, so that a name such as "Files & More" is shown as written and not parsed
  // as markup.
  adw_preferences_row_set_use_markup(ADW_PREFERENCES_ROW(row), FALSE);
  adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row), application.name.c_str());
  adw_action_row_set_subtitle(ADW_ACTION_ROW(row), application.description.c_str());
  adw_action_row_set_subtitle_lines(ADW_ACTION_ROW(row), 1);
  adw_action_row_add_prefix(ADW_ACTION_ROW(row), applicationIcon(application.icon));
  // The row's position cannot serve as the index: once the search hides entries, the first row may
  // stand for applications_[7].
  g_object_set_data(G_OBJECT(row), indexKey, GSIZE_TO_POINTER(index));
  return row;
}

void ApplicationChooser::onSearchChanged(GtkSearchEntry*, gpointer self) {
  // The new text may both reveal and hide entries, so the filter is told to check all of them
  // again, not only those shown or only those hidden.
  gtk_filter_changed(static_cast<ApplicationChooser*>(self)->filter_, GTK_FILTER_CHANGE_DIFFERENT);
}

void ApplicationChooser::onSelected(GtkListBox*, GtkListBoxRow* row, gpointer self) {
  // row is null when the selection is cleared; Add is then switched off, as choose would have
  // nothing to take.
  gtk_widget_set_sensitive(static_cast<ApplicationChooser*>(self)->add_, row != nullptr);
}

void ApplicationChooser::onActivated(GtkListBox*, GtkListBoxRow* row, gpointer self) {
  // The chooser may be deleted when choose returns, so no handler may touch it after that call.
  static_cast<ApplicationChooser*>(self)->choose(row);
}

void ApplicationChooser::onAdd(GtkButton*, gpointer self) {
  auto* chooser = static_cast<ApplicationChooser*>(self);
  chooser->choose(gtk_list_box_get_selected_row(chooser->list_));
}

// Enter in the search field takes the only application left, or the selected one.
void ApplicationChooser::onSearchActivated(GtkSearchEntry*, gpointer self) {
  auto* chooser = static_cast<ApplicationChooser*>(self);
  // The filtered model is counted, so row 0 is the single match even if it was never selected.
  // With no match or several, the selected row is used, and choose ignores a null one.
  if (g_list_model_get_n_items(chooser->shown_) == 1) {
    chooser->choose(gtk_list_box_get_row_at_index(chooser->list_, 0));
  } else {
    chooser->choose(gtk_list_box_get_selected_row(chooser->list_));
  }
}

void ApplicationChooser::onDestroy(GtkWidget*, gpointer self) {
  // This is the counterpart of the new in show, reached whether an application was chosen or the
  // window was closed without a choice.
  delete static_cast<ApplicationChooser*>(self);
}

}  // namespace orvane::window
