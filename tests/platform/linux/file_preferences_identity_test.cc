// A synchronisation decodes a domain's file again only when the file changed, and
// every kind of change is seen by the next one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/file_preferences.h"
#include "tests/platform/linux/preferences_test_support.h"

namespace orvane {
namespace {

using testing::TemporaryFolder;
using testing::writeBytes;

constexpr std::string_view domain = "com.example.identity";

// The real calls, counting the opens of domain files; the clock runs `ahead` of the
// real one, so that a file written now has settled when ahead exceeds the settling
// time.
class CountingCalls : public FilePreferences::SystemCalls {
 public:
  explicit CountingCalls(std::chrono::seconds ahead) : ahead_(ahead) {}

  int opens() const { return opens_; }

  int open(const char* path, int flags, mode_t mode) override {
    // Only paths ending in ".plist" count, so opening the lock or a temporary file does not
    // disturb the totals the tests compare.
    if (std::string_view(path).ends_with(".plist")) ++opens_;
    return SystemCalls::open(path, flags, mode);
  }
  // Only the reader's idea of the present moves. The file's own times still come from the real
  // clock, so with ahead at one hour a file written a moment ago looks an hour old.
  struct timespec now() override {
    struct timespec time = SystemCalls::now();
    time.tv_sec += ahead_.count();
    return time;
  }

 private:
  std::chrono::seconds ahead_;
  int opens_ = 0;
};

// The members are public because the row functions take a FilePreferencesIdentityTest&, and a
// class derived by TEST_F may not reach protected members through a reference to its base.
class FilePreferencesIdentityTest : public ::testing::Test {
 public:
  std::filesystem::path folder() const { return temporary_.path() / "preferences"; }
  std::filesystem::path file() const { return folder() / (std::string(domain) + ".plist"); }
  // Saves through a separate instance that uses the real calls, so its opens never enter a
  // reader's count and the reader has to find the change on disk.
  void store(const plist::Value& value) {
    FilePreferences writer(folder());
    writer.setValue("key", value, domain);
    ASSERT_TRUE(writer.synchronize(domain));
  }
  // The binary encoding of a domain holding key = value.
  static std::string encoded(const plist::Value& value) {
    // The tests write these bytes straight into the file, which changes it without going through
    // the store's own save.
    plist::Dictionary dictionary;
    dictionary.emplace_back("key", value);
    auto bytes = std::get<plist::Data>(plist::encodeBinary(plist::Value(std::move(dictionary))));
    return std::string(bytes.begin(), bytes.end());
  }

  TemporaryFolder temporary_;
};

TEST_F(FilePreferencesIdentityTest, AnUnchangedFileIsDecodedOnce) {
  store(plist::Value("first"));
  CountingCalls calls(std::chrono::hours(1));
  FilePreferences reader(folder(), {}, calls);
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(reader.synchronize(domain));
    EXPECT_EQ(reader.copyValue("key", domain), std::optional(plist::Value("first")));
  }
  // Five synchronisations and five lookups share a single open: the later rounds recognise the
  // file by its status alone.
  EXPECT_EQ(calls.opens(), 1);
}

TEST_F(FilePreferencesIdentityTest, EveryChangeIsSeenByTheNextSynchronisation) {
  struct Row {
    const char* change;
    std::function<void(FilePreferencesIdentityTest&)> make;
    plist::Value expected;
  };
  const std::vector<Row> rows = {
      {"a save by rename of the same size",
       [](FilePreferencesIdentityTest& test) { test.store(plist::Value("other")); },
       plist::Value("other")},
      {"a rewrite in place of another size",
       [](FilePreferencesIdentityTest& test) {
         writeBytes(test.file(), encoded(plist::Value("longer value")));
       },
       plist::Value("longer value")},
      // Same inode, same size, the modification time put back: only the change time
      // tells.
      {"a rewrite in place of the same size with its time put back",
       [](FilePreferencesIdentityTest& test) {
         // The times are taken before the rewrite, since writing replaces the modification time
         // that has to be put back.
         struct stat before {};
         ASSERT_EQ(::stat(test.file().c_str(), &before), 0);
         writeBytes(test.file(), encoded(plist::Value("FIRST")));
         // utimensat takes the access time first and the modification time second. It cannot set
         // the change time, which moves on with the call itself and so still gives the rewrite
         // away.
         const struct timespec times[2] = {before.st_atim, before.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, test.file().c_str(), times, 0), 0);
       },
       plist::Value("FIRST")},
      {"a touch",
       [](FilePreferencesIdentityTest& test) {
         // A null times argument sets both times to the present. The content stays "first", yet a
         // second open is still expected, because the reader cannot tell a touch from a rewrite
         // without decoding.
         ASSERT_EQ(::utimensat(AT_FDCWD, test.file().c_str(), nullptr, 0), 0);
       },
       plist::Value("first")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.change);
    // Each row starts from "first", whatever the row before left in the file.
    store(plist::Value("first"));
    CountingCalls calls(std::chrono::hours(1));
    FilePreferences reader(folder(), {}, calls);
    ASSERT_TRUE(reader.synchronize(domain));
    ASSERT_EQ(reader.copyValue("key", domain), std::optional(plist::Value("first")));
    // The file's times must differ from those the reader saw, which a coarse clock of
    // the file system could otherwise keep equal.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    row.make(*this);
    ASSERT_TRUE(reader.synchronize(domain));
    EXPECT_EQ(reader.copyValue("key", domain), std::optional(row.expected));
    // One open for the first synchronisation and one for the change. A count of 1 would mean the
    // change was missed.
    EXPECT_EQ(calls.opens(), 2);
  }
}

TEST_F(FilePreferencesIdentityTest, AFileThatHasNotSettledIsReadAgain) {
  store(plist::Value("first"));
  // With no lead over the real clock, the file is still younger than the settling time when the
  // reader looks at it, so its status cannot yet be relied on to show a later change.
  CountingCalls calls(std::chrono::seconds(0));
  FilePreferences reader(folder(), {}, calls);
  ASSERT_TRUE(reader.synchronize(domain));
  // Same size, same inode, within the same tick as far as the reader can know.
  writeBytes(file(), encoded(plist::Value("FIRST")));
  ASSERT_TRUE(reader.synchronize(domain));
  EXPECT_EQ(reader.copyValue("key", domain), std::optional(plist::Value("FIRST")));
  EXPECT_EQ(calls.opens(), 2);
}

TEST_F(FilePreferencesIdentityTest, TheChecksOfTheFolderAndTheFileStillApply) {
  struct Row {
    const char* spoil;
    std::function<void(FilePreferencesIdentityTest&)> make;
  };
  const std::vector<Row> rows = {
      {"the folder made writable by its group",
       [](FilePreferencesIdentityTest& test) {
         ASSERT_EQ(::chmod(test.folder().c_str(), 0770), 0);
       }},
      {"the file replaced by a link to a copy",
       [](FilePreferencesIdentityTest& test) {
         const auto copy = test.temporary_.path() / "copy.plist";
         std::filesystem::copy_file(test.file(), copy);
         std::filesystem::remove(test.file());
         std::filesystem::create_symlink(copy, test.file());
       }},
      {"the file replaced by a FIFO",
       [](FilePreferencesIdentityTest& test) {
         std::filesystem::remove(test.file());
         ASSERT_EQ(::mkfifo(test.file().c_str(), 0600), 0);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.spoil);
    // Clears what the previous row left: a link, a FIFO or a folder with other permissions. The
    // copy must go too, because copy_file refuses to overwrite an existing target.
    std::filesystem::remove_all(folder());
    std::filesystem::remove_all(temporary_.path() / "copy.plist");
    store(plist::Value("first"));
    CountingCalls calls(std::chrono::hours(1));
    FilePreferences reader(folder(), {}, calls);
    // This first success gives the reader a settled, decoded file. The row then shows that
    // remembering it does not bypass the checks.
    ASSERT_TRUE(reader.synchronize(domain));
    row.make(*this);
    EXPECT_FALSE(reader.synchronize(domain));
    // The value decoded earlier must not be served once the folder or the file is refused.
    EXPECT_EQ(reader.copyValue("key", domain), std::nullopt);
    EXPECT_TRUE(reader.problem(domain));
    ::chmod(folder().c_str(), 0700);
  }
}

}  // namespace
}  // namespace orvane
