// ApplicationChooser: a searchable list of the installed desktop applications, from
// which one is chosen as a favourite (by a double click, Enter, or selecting it and
// pressing Add).
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/installed_applications.h"

namespace orvane::window {

class ApplicationChooser {
 public:
  using Chosen = std::function<void(const std::string& identifier)>;

  // Shows the chooser over parent, without the applications in excluded; chosen is
  // called with the desktop entry ID of the one picked. The chooser closes and deletes
  // itself.
  static void show(GtkWindow* parent, bool chinese, const std::set<std::string>& excluded,
                   Chosen chosen);

 private:
  ApplicationChooser(GtkWindow* parent, bool chinese, const std::set<std::string>& excluded,
                     Chosen chosen);
  ~ApplicationChooser();

  void choose(GtkListBoxRow* row);

  static gboolean matches(gpointer item, gpointer self);
  static GtkWidget* makeRow(gpointer item, gpointer self);
  static void onSearchChanged(GtkSearchEntry* entry, gpointer self);
  static void onSelected(GtkListBox* list, GtkListBoxRow* row, gpointer self);
  static void onActivated(GtkListBox* list, GtkListBoxRow* row, gpointer self);
  static void onAdd(GtkButton* button, gpointer self);
  static void onSearchActivated(GtkSearchEntry* entry, gpointer self);
  static void onDestroy(GtkWidget* window, gpointer self);

  GtkBuilder* builder_;
  GtkWindow* window_;
  GtkListBox* list_;
  GtkSearchEntry* search_;
  GtkWidget* add_;
  GtkFilter* filter_ = nullptr;
  GListModel* shown_ = nullptr;  // the applications the search leaves
  std::vector<app::InstalledApplication> applications_;
  Chosen chosen_;
};

}  // namespace orvane::window
