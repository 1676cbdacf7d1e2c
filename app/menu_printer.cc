/*
 * Walks a menu and its submenus by recursion in three ways: as indented lines, as JSON, and as a
 * flat list in which findMenuItem looks up a selector. The tags that the first two show are the
 * ones the lookup accepts. The menu keeps ownership of its items, so a found MenuItem pointer is
 * good only while the menu lives and keeps that item.
 */
#include "app/menu_printer.h"

#include <json-glib/json-glib.h>

#include <charconv>
#include <functional>

#include "app/printable.h"
#include "platform/foundation/text.h"

namespace orvane::app {

namespace {

// A kind is an index into this table, so the order is part of its meaning: kind 2 is "sidebar".
// Reordering would change both the printed names and the kinds that names are read as.
constexpr std::string_view kindNames[] = {"items", "container", "sidebar", "toolbar"};

void printItems(const Menu& menu, std::ostream& out, int depth) {
  const std::string indent(static_cast<std::size_t>(depth) * 4, ' ');
  for (const auto& item : menu.items()) {
    if (item->isSeparatorItem()) {
      out << indent << "--------\n";
      continue;
    }
    out << indent;
    // The tag is shown only where it can be used: findMenuItem ignores the tag of an item without
    // an action.
    if (item->action()) out << '[' << item->tag() << "] ";
    // Escaping keeps a title with a line feed on its own single line.
    out << printable(item->title()) << '\n';
    if (item->submenu()) printItems(*item->submenu(), out, depth + 1);
  }
}

// Declared ahead because addItem and addMenu call each other.
void addMenu(JsonBuilder* builder, const Menu& menu);

// The builder needs a member name before each value and an end for each begin, so the early return
// for a separator closes its object itself. Members an item lacks are left out, not written as
// null.
void addItem(JsonBuilder* builder, const MenuItem& item) {
  json_builder_begin_object(builder);
  if (item.isSeparatorItem()) {
    json_builder_set_member_name(builder, "separator");
    json_builder_add_boolean_value(builder, TRUE);
    json_builder_end_object(builder);
    return;
  }
  json_builder_set_member_name(builder, "title");
  json_builder_add_string_value(builder, item.title().c_str());
  if (item.action()) {
    json_builder_set_member_name(builder, "tag");
    json_builder_add_int_value(builder, item.tag());
    json_builder_set_member_name(builder, "action");
    json_builder_add_string_value(builder, item.action()->c_str());
  }
  if (item.image()) {
    json_builder_set_member_name(builder, "image");
    json_builder_begin_object(builder);
    json_builder_set_member_name(builder, "source");
    json_builder_add_string_value(builder, item.image()->source().c_str());
    json_builder_set_member_name(builder, "width");
    json_builder_add_double_value(builder, item.image()->size().width);
    json_builder_set_member_name(builder, "height");
    json_builder_add_double_value(builder, item.image()->size().height);
    json_builder_end_object(builder);
  }
  if (item.submenu()) {
    json_builder_set_member_name(builder, "submenu");
    addMenu(builder, *item.submenu());
  }
  json_builder_end_object(builder);
}

void addMenu(JsonBuilder* builder, const Menu& menu) {
  json_builder_begin_object(builder);
  json_builder_set_member_name(builder, "title");
  json_builder_add_string_value(builder, menu.title().c_str());
  json_builder_set_member_name(builder, "items");
  json_builder_begin_array(builder);
  for (const auto& item : menu.items()) addItem(builder, *item);
  json_builder_end_array(builder);
  json_builder_end_object(builder);
}

// A title as a person may type it: "..." for "…", and letters in any case.
std::string looseTitle(std::string_view title) {
  std::string text;
  for (std::size_t i = 0; i < title.size(); ++i) {
    if (title.substr(i, 3) == "...") {
      text += "…";
      // With the loop's own step this passes all three dots. Dots are taken from the left, so
      // "Open...." becomes "Open….".
      i += 2;
    } else {
      text += title[i];
    }
  }
  // g_utf8_casefold needs valid UTF-8, which a title typed on a command line need not be. Other
  // bytes get only their ASCII letters lowered.
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
    return text::asciiLowercase(text);
  gchar* folded = g_utf8_casefold(text.data(), static_cast<gssize>(text.size()));
  std::string result = text::canonicalKey(folded);
  g_free(folded);
  return result;
}

// A holder comes before the items of its submenu, so the list has the order of the printed tree.
void collectItems(const Menu& menu, std::vector<MenuItem*>& into) {
  for (const auto& item : menu.items()) {
    into.push_back(item.get());
    if (item->submenu()) collectItems(*item->submenu(), into);
  }
}

}  // namespace

std::string menuKindName(MenuKind kind) {
  if (kind < std::size(kindNames)) return std::string(kindNames[kind]);
  return std::to_string(kind);
}

// Reads back the names only, not the numbers menuKindName gives for other kinds: 7 is written as
// "7", but "7" is no name here.
std::optional<MenuKind> menuKindNamed(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kindNames); ++i)
    if (kindNames[i] == name) return static_cast<MenuKind>(i);
  return std::nullopt;
}

void printMenuTree(const Menu& menu, std::ostream& out) { printItems(menu, out, 0); }

// A null menu still gives a whole object, with "menu" as null.
std::string menuJSON(const Menu* menu, MenuKind kind, const std::string& target,
                     const std::vector<std::string>& selection) {
  JsonBuilder* builder = json_builder_new();
  json_builder_begin_object(builder);
  json_builder_set_member_name(builder, "kind");
  json_builder_add_string_value(builder, menuKindName(kind).c_str());
  json_builder_set_member_name(builder, "target");
  json_builder_add_string_value(builder, target.c_str());
  json_builder_set_member_name(builder, "selection");
  json_builder_begin_array(builder);
  for (const auto& path : selection) json_builder_add_string_value(builder, path.c_str());
  json_builder_end_array(builder);
  json_builder_set_member_name(builder, "menu");
  if (menu) {
    addMenu(builder, *menu);
  } else {
    json_builder_add_null_value(builder);
  }
  json_builder_end_object(builder);

  // The root is a reference of the caller's own, hence the json_node_unref below besides the
  // release of the builder.
  JsonNode* root = json_builder_get_root(builder);
  JsonGenerator* generator = json_generator_new();
  json_generator_set_pretty(generator, TRUE);
  json_generator_set_root(generator, root);
  gchar* text = json_generator_to_data(generator, nullptr);
  std::string result(text);
  g_free(text);
  g_object_unref(generator);
  json_node_unref(root);
  g_object_unref(builder);
  return result;
}

std::variant<MenuItem*, std::string> findMenuItem(const Menu& menu, std::string_view selector) {
  std::vector<MenuItem*> items;
  collectItems(menu, items);
  std::int64_t tag = 0;
  const auto [end, error] =
      std::from_chars(selector.data(), selector.data() + selector.size(), tag);
  // The whole selector must be a number that fits: "12" is a tag, while "12a", "+12", an empty
  // text or a number too large for 64 bits is taken as a title.
  const bool isTag = error == std::errc() && end == selector.data() + selector.size();
  std::vector<MenuItem*> matches;
  for (MenuItem* item : items) {
    if (item->isSeparatorItem()) continue;
    // A numeric selector is never tried as a title, so an item titled "2024" has to be picked by
    // its tag.
    if (isTag ? (item->action() && item->tag() == tag) : item->title() == selector)
      matches.push_back(item);
  }
  // The loose comparison runs only when no title matches exactly. With items "Open" and "open",
  // the selector "open" picks the second, but "OPEN" fits both and is refused as ambiguous.
  if (!isTag && matches.empty()) {
    const std::string wanted = looseTitle(selector);
    for (MenuItem* item : items)
      if (!item->isSeparatorItem() && looseTitle(item->title()) == wanted) matches.push_back(item);
  }
  const std::string shown = "\"" + printable(selector) + "\"";
  if (matches.empty())
    return "the menu has no item " + std::string(isTag ? "with the tag " : "titled ") + shown;
  if (matches.size() > 1) return "several items are titled " + shown + "; pick one by its tag";
  // Only a title match can get here without an action, since a tag match requires one.
  if (!matches.front()->action()) return shown + " opens a submenu; pick one of its items instead";
  return matches.front();
}

}  // namespace orvane::app
