// Menu and MenuItem: play AppKit's NSMenu and NSMenuItem. ActionTarget plays the
// receiver of an item's action, and MenuFactory the AppKit classes that make them.
//
// Menus and items are reference-counted (std::shared_ptr) and handed to the host that
// shows them. An item names its target (not owned) and its action by a Selector; the
// host delivers a pick with deliverAction().
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/appkit/image.h"

namespace orvane {

class MenuItem;

// Plays SEL: the name of an action. Names are interned, as the Objective-C runtime
// interns selectors: every Selector of one name refers to the same copy of it, which
// lives as long as the process, so items share their action's name instead of each
// holding a copy. Making a Selector takes a process-wide lock; copying one is free.
class Selector {
 public:
  explicit Selector(std::string_view name) : name_(&intern(name)) {}

  const std::string& name() const { return **name_; }
  friend bool operator==(const Selector& a, const Selector& b) { return a.name_ == b.name_; }

 private:
  friend class MenuItem;
  // The interned copy of name, made the first time the name is seen.
  static const std::optional<std::string>& intern(std::string_view name);
  const std::optional<std::string>* name_;
};

// The title an item is made with: text the item copies, or a constant title that it
// refers to instead. Constant titles are interned, as selector names are: every
// constant of one text refers to the same copy of it, which lives as long as the
// process, so the fixed titles of a menu cost its items no copy. Making a constant
// takes a process-wide lock; copying a MenuTitle is free.
class MenuTitle {
 public:
  // Any text converts: the item copies it, so it need only outlive the making.
  MenuTitle(std::string_view text) : text_(text) {}
  MenuTitle(const char* text) : text_(text) {}
  MenuTitle(const std::string& text) : text_(text) {}
  static MenuTitle constant(std::string_view text);

  std::string_view text() const { return text_; }
  // The interned copy of a constant title; null for text to be copied.
  const std::string* constant() const { return constant_; }

 private:
  struct Interned {};
  MenuTitle(Interned, const std::string& interned) : text_(interned), constant_(&interned) {}
  std::string_view text_;
  const std::string* constant_ = nullptr;
};

// An object that receives actions by selector name ("performMenuAction:").
class ActionTarget {
 public:
  virtual ~ActionTarget() = default;
  virtual bool respondsToSelector(std::string_view selector) const = 0;
  // Performs the action named by selector with the item that sent it.
  virtual void perform(std::string_view selector, MenuItem& sender) = 0;
};

class Menu {
 public:
  Menu() = default;                                               // "init": no title
  explicit Menu(std::string title) : title_(std::move(title)) {}  // "initWithTitle:"

  const std::string& title() const { return title_; }
  bool autoenablesItems() const { return autoenablesItems_; }
  void setAutoenablesItems(bool value) { autoenablesItems_ = value; }
  void addItem(std::shared_ptr<MenuItem> item) { items_.push_back(std::move(item)); }
  // Makes room for count items in all, for a menu whose size is known in advance.
  void reserveItems(std::size_t count) { items_.reserve(count); }
  const std::vector<std::shared_ptr<MenuItem>>& items() const { return items_; }

 private:
  std::string title_;
  bool autoenablesItems_ = true;
  std::vector<std::shared_ptr<MenuItem>> items_;
};

class MenuItem {
 public:
  // The key of the one integer property items of this platform have.
  static constexpr std::string_view preferredImageVisibilityKey = "preferredImageVisibility";

  // "initWithTitle:action:keyEquivalent:"; an absent action is a nil selector. A
  // constant title is referred to, any other copied.
  MenuItem(MenuTitle title, std::optional<Selector> action, std::string_view keyEquivalent)
      : constantTitle_(title.constant()),
        // A constant title leaves title_ empty.
        title_(title.constant() != nullptr ? std::string_view() : title.text()),
        action_(action ? action->name_ : &noAction),
        keyEquivalent_(keyEquivalent) {}
  virtual ~MenuItem() = default;

  const std::string& title() const { return constantTitle_ != nullptr ? *constantTitle_ : title_; }
  // The action's name; none for a nil selector.
  const std::optional<std::string>& action() const { return *action_; }
  const std::string& keyEquivalent() const { return keyEquivalent_; }
  bool isSeparatorItem() const { return separator_; }

  ActionTarget* target() const { return target_; }
  void setTarget(ActionTarget* target) { target_ = target; }
  std::int64_t tag() const { return tag_; }
  void setTag(std::int64_t tag) { tag_ = tag; }
  const std::shared_ptr<Image>& image() const { return image_; }
  void setImage(std::shared_ptr<Image> image) { image_ = std::move(image); }
  const std::shared_ptr<Menu>& submenu() const { return submenu_; }
  void setSubmenu(std::shared_ptr<Menu> submenu) { submenu_ = std::move(submenu); }

  // "respondsToSelector:"; items of this platform respond to
  // "setPreferredImageVisibility:".
  virtual bool respondsToSelector(std::string_view selector) const {
    return selector == "setPreferredImageVisibility:";
  }
  // Key-value coding ("setValue:forKey:") of the integer properties of an item;
  // "preferredImageVisibility" is the one this platform knows, and is kept in a field
  // of its own. Other keys are kept by name, in a table made when the first is set.
  virtual void setValueForKey(std::string_view key, std::int64_t value) {
    if (key == preferredImageVisibilityKey) {
      preferredImageVisibility_ = value;
    } else {
      if (!values_) values_ = std::make_unique<Values>();
      values_->insert_or_assign(std::string(key), value);
    }
  }
  std::optional<std::int64_t> valueForKey(std::string_view key) const {
    if (key == preferredImageVisibilityKey) return preferredImageVisibility_;
    if (!values_) return std::nullopt;
    auto it = values_->find(key);
    return it == values_->end() ? std::nullopt : std::optional(it->second);
  }

  // Delivers a pick: asks the target to perform the item's action with this item.
  // Does nothing without a target or an action, or when the target does not respond.
  void deliverAction() {
    const std::optional<std::string>& action = *action_;
    if (target_ && action && target_->respondsToSelector(*action)) target_->perform(*action, *this);
  }

 protected:
  struct SeparatorTag {};
  explicit MenuItem(SeparatorTag) : separator_(true) {}

 private:
  friend class MenuFactory;
  static constexpr std::optional<std::string> noAction{};

  using Values = std::map<std::string, std::int64_t, std::less<>>;

  const std::string* constantTitle_ = nullptr;  // interned; title_ is unused when set
  std::string title_;
  const std::optional<std::string>* action_ = &noAction;  // interned, or noAction
  std::string keyEquivalent_;
  bool separator_ = false;
  ActionTarget* target_ = nullptr;
  std::int64_t tag_ = 0;
  std::shared_ptr<Image> image_;
  std::shared_ptr<Menu> submenu_;
  std::optional<std::int64_t> preferredImageVisibility_;
  std::unique_ptr<Values> values_;  // null until a key other than the known one is set
};

// The AppKit classes: how the system makes menus and items, so that a platform (or a
// test double) can supply items of its own kind.
class MenuFactory {
 public:
  virtual ~MenuFactory() = default;
  virtual std::shared_ptr<Menu> makeMenu() { return std::make_shared<Menu>(); }
  virtual std::shared_ptr<Menu> makeMenu(std::string title) {
    return std::make_shared<Menu>(std::move(title));
  }
  virtual std::shared_ptr<MenuItem> makeItem(MenuTitle title, std::optional<Selector> action,
                                             std::string_view keyEquivalent) {
    return std::make_shared<MenuItem>(title, action, keyEquivalent);
  }
  // "separatorItem": a new separator on every call, as each menu owns its items.
  virtual std::shared_ptr<MenuItem> separatorItem() {
    struct Separator : MenuItem {
      Separator() : MenuItem(SeparatorTag{}) {}
    };
    return std::make_shared<Separator>();
  }
};

}  // namespace orvane
