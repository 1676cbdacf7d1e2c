// FinderContextMenuStore over the real file store: injected failures, the extension's
// read-only domain, and processes saving at once.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/url.h"
#include "platform/linux/file_preferences.h"
#include "shared/configuration/finder_context_menu_store.h"
#include "tests/platform/linux/preferences_test_support.h"

namespace orvane {
namespace {

namespace Store = FinderContextMenuStore;
using testing::checkWhileChildrenRun;
using testing::FaultyCalls;
using testing::fileBytes;
using testing::startTogether;
using testing::TemporaryFolder;

constexpr std::string_view domain = Store::preferenceDomain;

// The result depends on the arguments alone, so a test can call this again to build the value it
// expects. With the default of 2 the favorites are app.1 and app.2.
FinderContextMenuSettings settings(bool isEnabled, int favorites = 2) {
  std::vector<FinderFavoriteApp> apps;
  for (int n = 1; n <= favorites; ++n) {
    apps.emplace_back("app." + std::to_string(n), "App " + std::to_string(n),
                      *URL::parse("file:///Applications/App" + std::to_string(n) + ".app"));
  }
  return FinderContextMenuSettings(isEnabled, std::move(apps));
}

class StoreFaultsTest : public ::testing::Test {
 protected:
  std::filesystem::path folder() const { return temporary_.path() / "preferences"; }
  std::filesystem::path file() const { return folder() / (std::string(domain) + ".plist"); }
  // Builds a new FilePreferences for each call, so the result comes from the file and not from
  // what another instance holds.
  std::optional<FinderContextMenuConfiguration> loadFresh() {
    FilePreferences preferences(folder());
    return Store::load(domain, preferences);
  }
  // Saves the record the tests start from and returns the token it got. A function with a result
  // cannot use ASSERT, so a failed load is recorded by EXPECT and a random token returned, which
  // then matches no stored one.
  UUID saveFirst() {
    FilePreferences app(folder());
    EXPECT_TRUE(Store::save(settings(true), "en", domain, app));
    const auto loaded = Store::load(domain, app);
    EXPECT_TRUE(loaded);
    return loaded ? loaded->token() : UUID::random();
  }

  TemporaryFolder temporary_;
};

TEST_F(StoreFaultsTest, UnchangedSaveLeavesTheFileUntouched) {
  const UUID token = saveFirst();
  struct stat before {};
  ASSERT_EQ(stat(file().c_str(), &before), 0);

  FilePreferences app(folder());
  EXPECT_TRUE(Store::save(settings(true), "en", domain, app));
  struct stat after {};
  ASSERT_EQ(stat(file().c_str(), &after), 0);
  // Equal bytes would not show a needless save. A replacement by rename brings a new inode, and a
  // rewrite in place a new modification time.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

  // A change is written with the same token.
  EXPECT_TRUE(Store::save(settings(true), "zh", domain, app));
  EXPECT_EQ(loadFresh()->languageCode(), "zh");
  EXPECT_EQ(loadFresh()->token(), token);
}

TEST_F(StoreFaultsTest, AGarbageFileIsNeverReplacedUntilItIsMovedAside) {
  const UUID token = saveFirst();
  testing::writeBytes(file(), "not a property list");
  EXPECT_EQ(loadFresh(), std::nullopt);

  FilePreferences app(folder());
  EXPECT_FALSE(Store::save(settings(true), "en", domain, app));
  EXPECT_EQ(fileBytes(file()), "not a property list");

  const auto moved = app.moveAside(domain);
  ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(moved));
  EXPECT_EQ(fileBytes(std::get<std::filesystem::path>(moved)), "not a property list");
  ASSERT_TRUE(Store::save(settings(true), "en", domain, app));
  const auto loaded = loadFresh();
  ASSERT_TRUE(loaded);
  // With the garbage moved aside there is no stored token to carry over, so the save makes a new
  // one.
  EXPECT_NE(loaded->token(), token);
}

TEST_F(StoreFaultsTest, InjectedFailureKeepsTheOldRecord) {
  struct Row {
    testing::Fault fault;
    const char* why;
  };
  const std::string name = std::string(domain) + ".plist";
  // The suffix picks the file whose call fails: .tmp the temporary one, name the stored one.
  // FaultyCalls compares rename by its target, hence name in that row. Where no occurrence is
  // given, only the first matching call fails.
  const std::vector<Row> rows = {
      {{"write", ENOSPC, ".tmp"}, "disk full"},
      {{"open", ENOSPC, ".tmp"}, "no space for a new file"},
      {{"open", EACCES, ".tmp"}, "folder not writable"},
      {{"rename", EACCES, name}, "rename refused"},
      {{"fsync", EIO, ".tmp"}, "data not durable"},
      // Unreadable on every try: load finds nothing, so save makes a new token, and the
      // file it cannot read is not replaced.
      {{"open", EACCES, name, 0}, "stored file unreadable"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.fault.call << " fails with "
                                      << std::strerror(row.fault.error) << " (" << row.why << ")");
    // From the second row on, the file still holds this very record, so the save changes nothing
    // and the token stays the same.
    const UUID token = saveFirst();
    const auto before = fileBytes(file());

    FaultyCalls calls(row.fault);
    FilePreferences app(folder(), {}, calls);
    // Enabled state, favorites and language all differ from the stored record. An unchanged save
    // would leave the file alone and might never reach the failing call.
    EXPECT_FALSE(Store::save(settings(false, 5), "zh-Hans", domain, app));
    // Shows that the save was refused with the fault actually struck, not for some unrelated
    // reason.
    EXPECT_GE(calls.hits(), 1);
    EXPECT_EQ(fileBytes(file()), before);

    const auto loaded = loadFresh();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->settings(), settings(true));
    EXPECT_EQ(loaded->languageCode(), "en");
    EXPECT_EQ(loaded->token(), token);
    // An occurrence of 0 keeps failing each open of the stored file, so app could not load it
    // here. In the other rows the fault is spent after one hit.
    if (row.fault.occurrence != 0) {
      // The same service, once the fault has passed, also loads the old record.
      EXPECT_EQ(Store::load(domain, app), loaded);
    }
  }
}

TEST_F(StoreFaultsTest, TheExtensionsReadOnlyDomainRefusesWrites) {
  const UUID token = saveFirst();
  const auto before = fileBytes(file());

  FilePreferences extension(folder(), {std::string(domain)});
  const auto loaded = Store::load(domain, extension);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->token(), token);
  EXPECT_FALSE(Store::save(settings(false), "zh", domain, extension));
  EXPECT_EQ(fileBytes(file()), before);
  // The refused values must not linger in the instance: it still loads what the file holds.
  EXPECT_EQ(Store::load(domain, extension), loaded);

  // What the app saves later reaches the extension.
  FilePreferences app(folder());
  ASSERT_TRUE(Store::save(settings(true), "zh", domain, app));
  // The extension instance was created before this save, so load has to pick up the changed file.
  EXPECT_EQ(Store::load(domain, extension)->languageCode(), "zh");
}

TEST_F(StoreFaultsTest, ProcessesSavingAtOnceKeepOneWholeRecordAndOneToken) {
  constexpr int writers = 8;
  constexpr int savesEach = 100;
  const UUID token = saveFirst();  // the first completed save

  // The codes 3, 4 and 5 tell which step failed in a child. checkWhileChildrenRun prints the raw
  // wait status, where an exit code of 3 shows as 768.
  ASSERT_TRUE(startTogether(writers, [&](int writer) {
    testing::NoSyncCalls calls;
    FilePreferences app(folder(), {}, calls);
    for (int sequence = 0; sequence < savesEach; ++sequence) {
      // The language names the save and the settings follow from its sequence, so a record mixed
      // from two saves can be told. Writer 3 at sequence 17 saves "3-17", disabled, with 1 + 17 %
      // 16 = 2 favorites.
      const std::string language = std::to_string(writer) + "-" + std::to_string(sequence);
      if (!Store::save(settings(sequence % 2 == 0, 1 + sequence % 16), language, domain, app)) {
        return 3;
      }
      const auto loaded = Store::load(domain, app);
      if (!loaded) return 4;
      // Another writer may have saved in between, so the language and settings can be anyone's.
      // Only the token is common to all.
      if (!(loaded->token() == token)) return 5;
    }
    return 0;
  }));
  const auto start = std::chrono::steady_clock::now();

  int loads = 0;
  int failedLoads = 0;
  FilePreferences reader(folder(), {std::string(domain)});
  // The record exists before the children start, so a load that finds nothing counts as a failure
  // from the first round on.
  checkWhileChildrenRun(writers, [&] {
    ++loads;
    const auto loaded = Store::load(domain, reader);
    if (!loaded || !(loaded->token() == token)) ++failedLoads;
  });
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);

  EXPECT_EQ(failedLoads, 0);

  // The final record is the last save of one of the writers.
  const auto final = loadFresh();
  ASSERT_TRUE(final);
  EXPECT_EQ(final->token(), token);
  const std::string& language = final->languageCode();
  const auto dash = language.find('-');
  ASSERT_NE(dash, std::string::npos) << language;
  const int sequence = std::stoi(language.substr(dash + 1));
  // Each writer saves in order, so whichever save comes last overall is also the last of its own
  // writer. From "3-99" the part after the dash gives 99.
  EXPECT_EQ(sequence, savesEach - 1) << language;
  // For sequence 99 this expects a disabled record with 1 + 99 % 16 = 4 favorites, which ties the
  // settings to the same save as the language.
  EXPECT_EQ(final->settings(), settings(sequence % 2 == 0, 1 + sequence % 16)) << language;
  std::printf(
      "[ figures  ] %d processes x %d saves in %lld ms; %d loads while they ran, %d failed; "
      "one token throughout; final record \"%s\"\n",
      writers, savesEach, static_cast<long long>(elapsed.count()), loads, failedLoads,
      language.c_str());
}

}  // namespace
}  // namespace orvane
