// Showing an extension's menu on the command line: as an indented tree with each
// item's tag, or as JSON; and finding the item that --pick names.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/appkit/menu.h"
#include "platform/findersync/finder_sync.h"

namespace orvane::app {

// "items", "container", "sidebar", "toolbar"; the number for any other kind.
std::string menuKindName(MenuKind kind);
// The kind named so, or none.
std::optional<MenuKind> menuKindNamed(std::string_view name);

// One line per item: "[tag] title" for items with an action, the title alone for
// others, "--------" for a separator; a submenu's items indented below its holder.
void printMenuTree(const Menu& menu, std::ostream& out);

// {"kind", "target", "selection", "menu": null or {"title", "items": [...]}}, each item
// {"title", "tag", "action", "image": {"source", "width", "height"}, "submenu"} or
// {"separator": true}.
std::string menuJSON(const Menu* menu, MenuKind kind, const std::string& target,
                     const std::vector<std::string>& selection);

// The item that selector names: its tag when selector is a number, else the item with
// exactly that title (submenus included), else the one whose title matches ignoring
// letter case and with "..." standing for "…". The text says why there is none to pick.
std::variant<MenuItem*, std::string> findMenuItem(const Menu& menu, std::string_view selector);

}  // namespace orvane::app
