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

}  // namespace

const std::optional<std::string>& Selector::intern(std::string_view name) {
  // Never destroyed: items made by static objects may still read their action at exit.
  // The set's nodes do not move, so a name once interned stays where it is.
  static auto* const mutex = new std::mutex;
  static auto* const names = new std::set<std::optional<std::string>, ByName>;
  std::lock_guard lock(*mutex);
  auto it = names->find(name);
  if (it == names->end()) it = names->emplace(std::string(name)).first;
  return *it;
}

MenuTitle MenuTitle::constant(std::string_view text) {
  // Never destroyed, as the selector names are; a set's nodes do not move.
  static auto* const mutex = new std::mutex;
  static auto* const titles = new std::set<std::string, std::less<>>;
  std::lock_guard lock(*mutex);
  auto it = titles->find(text);
  if (it == titles->end()) it = titles->emplace(text).first;
  return MenuTitle(Interned{}, *it);
}

}  // namespace orvane
