/*
 * Checks how menu items hold their titles and extra keys. A title given as plain text is copied
 * into the item, while MenuTitle::constant yields one shared copy per text, which the item refers
 * to.
 */
#include "platform/appkit/menu.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace orvane {
namespace {

TEST(MenuTitleTest, ItemsKeepTheirTitleWhicheverWayItIsGiven) {
  MenuFactory factory;
  std::string text = "A title longer than fifteen bytes";
  const std::shared_ptr<MenuItem> copied = factory.makeItem(text, std::nullopt, "");
  const std::shared_ptr<MenuItem> constant =
      factory.makeItem(MenuTitle::constant(text), std::nullopt, "");
  // The copy does not depend on the text it was made from.
  text.assign("changed");
  EXPECT_EQ(copied->title(), "A title longer than fifteen bytes");
  EXPECT_EQ(constant->title(), "A title longer than fifteen bytes");
  EXPECT_EQ(factory.makeItem("", std::nullopt, "")->title(), "");
  EXPECT_EQ(factory.makeItem(MenuTitle::constant(""), std::nullopt, "")->title(), "");
}

TEST(MenuTitleTest, ConstantsOfOneTextShareOneCopyThatOutlivesEveryItem) {
  const MenuTitle first = MenuTitle::constant(std::string("Open in Terminal"));
  const MenuTitle second = MenuTitle::constant("Open in Terminal");
  ASSERT_NE(first.constant(), nullptr);
  EXPECT_EQ(first.constant(), second.constant());
  // One trailing space makes another text, so it gets another copy.
  EXPECT_NE(first.constant(), MenuTitle::constant("Open in Terminal ").constant());
  EXPECT_EQ(MenuTitle("Open in Terminal").constant(), nullptr);

  MenuFactory factory;
  const std::string* shared = nullptr;
  {
    const std::shared_ptr<MenuItem> item = factory.makeItem(first, Selector("a:"), "");
    // Keeps the address beyond the item's life. The pointer comparison shows that title() returns
    // the shared copy itself, and the read after the block that this copy is still there.
    shared = &item->title();
    EXPECT_EQ(shared, first.constant());
  }
  EXPECT_EQ(*shared, "Open in Terminal");
}

TEST(MenuItemTest, KeysOtherThanTheKnownOneAreKeptByName) {
  MenuItem item("x", std::nullopt, "");
  EXPECT_EQ(item.valueForKey("other"), std::nullopt);
  // The known key also reads as nullopt until it is set, not as zero.
  EXPECT_EQ(item.valueForKey(MenuItem::preferredImageVisibilityKey), std::nullopt);
  item.setValueForKey("other", 3);
  // A second value under the same key replaces the first.
  item.setValueForKey("other", 4);
  item.setValueForKey(MenuItem::preferredImageVisibilityKey, 1);
  EXPECT_EQ(item.valueForKey("other"), 4);
  EXPECT_EQ(item.valueForKey("another"), std::nullopt);
  EXPECT_EQ(item.valueForKey(MenuItem::preferredImageVisibilityKey), 1);
}

}  // namespace
}  // namespace orvane
