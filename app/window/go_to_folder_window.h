// GoToFolderWindow: the small window of Go to Folder…: a path entry that completes
// folder names as one types ("~" stands for the home folder), Enter or Go opens the
// folder with the file manager, Escape or Cancel closes the window. A path that is no
// folder, or a file manager that does not answer, is said in the window, which stays
// open for another try.
//
// When a folder has been opened, its path is written on standard output, one line,
// and the window closes; a cancelled window writes nothing.
#pragma once

#include <adwaita.h>

#include <memory>
#include <string>

namespace orvane::window {

class GoToFolderWindow {
 public:
  // Builds the window for application in the stored language and shows it. It deletes
  // itself when closed.
  static GtkWindow* present(GtkApplication* application, bool chinese, std::string home);

 private:
  GoToFolderWindow(GtkApplication* application, bool chinese, std::string home);
  ~GoToFolderWindow();

  void go();
  void showProblem(const std::string& problem);
  void complete();

  static void onChanged(GtkEditable* entry, gpointer self);
  static void onActivate(GtkEntry* entry, gpointer self);
  static void onGo(GSimpleAction* action, GVariant* parameter, gpointer self);
  static void onDestroy(GtkWidget* window, gpointer self);

  GtkBuilder* builder_;
  GtkWindow* window_;
  GtkEntry* entry_;
  GtkListStore* completions_;
  GSimpleActionGroup* actions_;
  bool chinese_;
  std::string home_;
  // What the completions were made for, so that typing within one name reuses them.
  std::string completedFolder_;
  // Cleared when the window goes, so that a late answer of the file manager finds it gone.
  std::shared_ptr<GoToFolderWindow*> alive_;
};

}  // namespace orvane::window
