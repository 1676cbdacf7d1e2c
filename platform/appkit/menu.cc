#include "platform/appkit/menu.h"

#include <mutex>
#include <set>

namespace orvane {

namespace {

// Orders interned names by their text, and finds one by a view of it.
struct ByName {
  using is_transparent = void;
  static std::string_view view(const std::optional<std::string>& name) { return *name; }
  static std::string_view view(std::string_view name) { return name; }
  template <typename A, typename B>
  bool operator()(const A& a, const B& b) const {
    return view(a) < view(b);
  }
};

// The one copy of a text for the life of the process: selector names and constant
// titles. Never destroyed: items made by static objects may still read them at exit.
// The set's nodes do not move, so a text once interned stays where it is.
const std::optional<std::string>& interned(std::string_view text) {
  static auto* const mutex = new std::mutex;
  static auto* const texts = new std::set<std::optional<std::string>, ByName>;
  std::lock_guard lock(*mutex);
  auto it = texts->find(text);
  if (it == texts->end()) it = texts->emplace(std::string(text)).first;
  return *it;
}

}  // namespace

const std::optional<std::string>& Selector::intern(std::string_view name) { return interned(name); }

MenuTitle MenuTitle::constant(std::string_view text) {
  return MenuTitle(Interned{}, *interned(text));
}

}  // namespace orvane
