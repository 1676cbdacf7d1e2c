// Small helpers for the app's GTK windows: objects of a GtkBuilder file by their ID,
// and ownership of GObject references.
#pragma once

#include <gtk/gtk.h>

#include <memory>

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

// The resource path of one of the windows' GtkBuilder files.
inline constexpr const char* resourcePrefix = "/com/orvane/app/window/";

}  // namespace orvane::window
