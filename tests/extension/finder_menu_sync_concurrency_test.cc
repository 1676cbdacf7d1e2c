// Menus built on several threads while items are picked and volumes change on others:
// every tag is handed out once, in increasing order within each menu, and none is lost.
// Run under ThreadSanitizer to find data races.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <numeric>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "extension/finder_menu_sync.h"
#include "platform/testing/test_platform.h"
#include "tests/extension/finder_menu_sync_test_support.h"

namespace orvane {
namespace {

using testing::url;

// Runs four builders, three pickers and one thread posting volume notifications against a single
// FinderMenuSync. Builders publish their items in a list guarded by a mutex, pickers take items
// from it and deliver their actions, and an atomic count of unfinished builders tells the other
// threads when they may stop. The totals are checked only after every thread has been joined,
// which is why those reads need no lock.
TEST(FinderMenuSyncConcurrencyTest, MenusBuiltWhileItemsArePicked) {
  constexpr int builders = 4;
  constexpr int pickers = 3;
  constexpr int menusPerBuilder = 150;

  testing::TestPlatform test;
  const UUID token = testing::storeConfiguration(
      test.preferences, true, "en",
      {FinderFavoriteApp("com.apple.Safari", "Safari", url("file:///Applications/Safari.app/"))});
  test.controller.setTargetedURL(url("file:///Users/me/"));
  test.controller.setSelectedItemURLs(
      std::vector{url("file:///Users/me/a.txt"), url("file:///Users/me/b.txt")});
  FinderMenuSync sync(test.platform);
  FinderMenuSyncTestPeer peer(sync);

  std::mutex sharedMutex;
  std::vector<std::shared_ptr<MenuItem>> shared;  // items for the pickers
  // Sized before the threads start and never resized; each builder appends only to its own
  // element, so no lock is needed.
  std::vector<std::vector<std::int64_t>> tagsByBuilder(builders);
  std::atomic<int> buildersLeft = builders;
  std::atomic<int> picks = 0;

  std::vector<std::thread> threads;
  for (int b = 0; b < builders; ++b) {
    // The index is captured by value, since the loop changes it while the thread runs.
    threads.emplace_back([&, b] {
      for (int m = 0; m < menusPerBuilder; ++m) {
        const auto menu =
            sync.menu(b % 2 ? menuKindContextualMenuForItems : menuKindContextualMenuForContainer);
        if (!menu) {
          ADD_FAILURE() << "no menu";
          // Leaves the loop rather than the function, so the count below still drops; otherwise
          // the pickers and the notifier would wait forever.
          break;
        }
        const auto items = testing::registeredItems(*menu);
        for (std::size_t i = 1; i < items.size(); ++i) {
          EXPECT_LT(items[i - 1]->tag(), items[i]->tag()) << "tags follow menu order";
        }
        for (const auto& item : items) tagsByBuilder[b].push_back(item->tag());
        // Held to the end of the iteration, because the insertion may move the storage a picker is
        // reading.
        std::lock_guard lock(sharedMutex);
        shared.insert(shared.end(), items.begin(), items.end());
      }
      --buildersLeft;
    });
  }
  for (int p = 0; p < pickers; ++p) {
    threads.emplace_back([&, p] {
      // Pickers start at different items and wrap around: with five items shared, picker 1 takes
      // 1, 2, 3, 4, then 0.
      std::size_t next = static_cast<std::size_t>(p);
      int picked = 0;
      // Even if the builders finish early, each picker goes on to 200 picks.
      while (buildersLeft.load() > 0 || picked < 200) {
        std::shared_ptr<MenuItem> item;
        {
          std::lock_guard lock(sharedMutex);
          // Copying the pointer keeps the item alive after its menu is gone and lets the action
          // run outside the lock, alongside the builders.
          if (!shared.empty()) item = shared[next++ % shared.size()];
        }
        if (item) {
          item->deliverAction();
          ++picked;
          ++picks;
        } else {
          std::this_thread::yield();
        }
      }
    });
  }
  threads.emplace_back([&] {
    while (buildersLeft.load() > 0) {
      test.workspace.postNotification(workspaceDidMountNotification);
      std::this_thread::yield();
    }
  });
  for (auto& thread : threads) thread.join();

  std::vector<std::int64_t> all;
  for (const auto& tags : tagsByBuilder) {
    EXPECT_TRUE(std::is_sorted(tags.begin(), tags.end())) << "each thread sees increasing tags";
    all.insert(all.end(), tags.begin(), tags.end());
  }
  std::sort(all.begin(), all.end());
  std::vector<std::int64_t> expected(all.size());
  std::iota(expected.begin(), expected.end(), 1);
  // Comparing with 1 to n catches both faults at once: 1, 2, 2, 4 differs from 1, 2, 3, 4 by a
  // repeat and a gap.
  EXPECT_EQ(all, expected) << "every tag unique, none lost";
  // The counter holds the last tag handed out, not the next free one.
  EXPECT_EQ(peer.nextTag(), static_cast<std::int64_t>(all.size()));

  std::vector<std::int64_t> kept(256);
  // Only the newest 256 registrations stay: after 1000 tags, those from 745 to 1000.
  std::iota(kept.begin(), kept.end(), static_cast<std::int64_t>(all.size()) - 255);
  EXPECT_EQ(peer.registeredTags(), kept);

  // A pick ran the command its item was registered with, or nothing once evicted.
  const auto copies = test.pasteboard.strings();
  const auto requests = test.workspace.openRequests();
  // An upper bound only, since picking an evicted item leaves no record.
  EXPECT_LE(static_cast<int>(copies.size() + requests.size()), picks.load());
  for (const auto& copy : copies) {
    // Container menus copy the target's path, item menus the two selected paths joined by a line
    // break.
    EXPECT_TRUE(copy.string == "/Users/me" || copy.string == "/Users/me/a.txt\n/Users/me/b.txt")
        << copy.string;
  }
  for (const auto& request : requests) {
    ASSERT_EQ(request.urls.size(), 1u);
    EXPECT_TRUE(FinderContextMenuRequest::fromURL(request.urls[0], token).has_value());
  }
}

}  // namespace
}  // namespace orvane
