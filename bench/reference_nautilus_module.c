/* The reference for the GNOME Files figure: a libnautilus-extension-4 module that
 * offers the background menu of the benchmark's configuration (a "Favorite Apps"
 * submenu of 16 applications with their icons, then five actions: 22 items) as
 * constants, built the plain way a module in C builds its items. What it costs per
 * right-click is what the host's item API costs, the floor of any module. */
#include <glib-object.h>
#include <nautilus-extension.h>
#include <stdio.h>

#define FAVORITES 16

static GType reference_provider_type = 0;
/* libnautilus-extension 43 keeps a reference to every item appended to a menu after
 * the menu goes; such a menu drops the references itself, as any module must. */
static gboolean menus_keep_their_items = FALSE;

static gboolean probe_menus_keep_their_items(void) {
  NautilusMenu* menu = nautilus_menu_new();
  NautilusMenuItem* item = nautilus_menu_item_new("Reference::probe", "", NULL, NULL);
  gpointer alive = item;
  g_object_add_weak_pointer(G_OBJECT(item), &alive);
  nautilus_menu_append_item(menu, item);
  g_object_unref(item);
  g_object_unref(menu);
  if (alive == NULL) return FALSE;
  g_object_remove_weak_pointer(G_OBJECT(item), &alive);
  g_object_unref(item);
  return TRUE;
}

static void drop_kept_items(gpointer list) { g_list_free_full(list, g_object_unref); }

static void on_activate(NautilusMenuItem* item, gpointer data) {
  (void)item;
  (void)data;
}

static NautilusMenuItem* new_item(const char* name, const char* label, const char* icon) {
  NautilusMenuItem* item = nautilus_menu_item_new(name, label, NULL, icon);
  g_signal_connect(item, "activate", G_CALLBACK(on_activate), NULL);
  return item;
}

static GList* get_background_items(NautilusMenuProvider* provider, NautilusFileInfo* folder) {
  static const char* const actions[] = {"Copy File Path", "Go to Folder\u2026", "Open in Terminal",
                                        "Hide Hidden Files", "Show Hidden Files"};
  (void)provider;
  (void)folder;
  NautilusMenu* favorites = nautilus_menu_new();
  GList* kept = NULL;
  char name[32];
  char label[32];
  for (int i = 1; i <= FAVORITES; ++i) {
    snprintf(name, sizeof name, "Reference::tag-%d", i);
    snprintf(label, sizeof label, "Bench App %d", i);
    NautilusMenuItem* item = new_item(name, label, "utilities-terminal");
    nautilus_menu_append_item(favorites, item);
    if (menus_keep_their_items) kept = g_list_prepend(kept, item);
    g_object_unref(item);
  }
  if (kept)
    g_object_set_data_full(G_OBJECT(favorites), "reference-kept-items", kept, drop_kept_items);
  NautilusMenuItem* parent =
      nautilus_menu_item_new("Reference::menu-1", "Favorite Apps", NULL, NULL);
  nautilus_menu_item_set_submenu(parent, favorites);
  g_object_unref(favorites);
  GList* items = g_list_prepend(NULL, parent);
  for (size_t i = 0; i < G_N_ELEMENTS(actions); ++i) {
    snprintf(name, sizeof name, "Reference::tag-%zu", FAVORITES + 1 + i);
    items = g_list_prepend(items, new_item(name, actions[i], NULL));
  }
  return g_list_reverse(items);
}

static GList* get_file_items(NautilusMenuProvider* provider, GList* files) {
  (void)provider;
  (void)files;
  return NULL;
}

static void provider_iface_init(gpointer interface, gpointer data) {
  NautilusMenuProviderInterface* iface = interface;
  (void)data;
  iface->get_background_items = get_background_items;
  iface->get_file_items = get_file_items;
}

static void reference_class_init(gpointer klass, gpointer data) {
  (void)klass;
  (void)data;
}

static void reference_instance_init(GTypeInstance* instance, gpointer klass) {
  (void)instance;
  (void)klass;
}

void nautilus_module_initialize(GTypeModule* module) {
  static const GTypeInfo info = {
      sizeof(GObjectClass),    NULL, NULL, reference_class_init, NULL, NULL, sizeof(GObject), 0,
      reference_instance_init, NULL};
  static const GInterfaceInfo provider = {provider_iface_init, NULL, NULL};
  reference_provider_type =
      g_type_module_register_type(module, G_TYPE_OBJECT, "OrvaneReferenceProvider", &info, 0);
  g_type_module_add_interface(module, reference_provider_type, NAUTILUS_TYPE_MENU_PROVIDER,
                              &provider);
  menus_keep_their_items = probe_menus_keep_their_items();
}

void nautilus_module_shutdown(void) {}

void nautilus_module_list_types(const GType** types, int* count) {
  *types = &reference_provider_type;
  *count = 1;
}
