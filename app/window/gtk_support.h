// Small helpers for the app's GTK windows: objects of a GtkBuilder file by their ID,
// ownership of GObject references, and applications' icons.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>

namespace orvane::window {

// The object with id in builder, as the widget or object type T.
template <typename T>
T* built(GtkBuilder* builder, const char* id) {
  return reinterpret_cast<T*>(gtk_builder_get_object(builder, id));
}

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
// Owns one reference of a GObject.
template <typename T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

// An application's icon (a GIcon's text form) at the size of a list row, or the
// generic application icon when the text names none.
inline GtkWidget* applicationIcon(const std::string& icon) {
  GIcon* gicon = g_icon_new_for_string(icon.c_str(), nullptr);
  GtkWidget* image = gicon ? gtk_image_new_from_gicon(gicon)
                           : gtk_image_new_from_icon_name("application-x-executable");
  if (gicon) g_object_unref(gicon);
  gtk_image_set_icon_size(GTK_IMAGE(image), GTK_ICON_SIZE_LARGE);
  return image;
}

// The resource path of one of the windows' GtkBuilder files.
inline constexpr const char* resourcePrefix = "/com/orvane/app/window/";

}  // namespace orvane::window
