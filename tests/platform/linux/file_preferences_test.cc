/*
 * Exercises the file-backed preferences store on real temporary folders: tests change a domain
 * through one instance, then judge the result through a fresh one or by the bytes, modes and names
 * on disk. Changes stay pending in an instance until synchronize merges them into the file;
 * problem tells why a domain is refused, and moveAside clears away an unusable file. Substitute
 * system calls, given as the third constructor argument, make chosen calls fail, interrupt or
 * shorten them, or plant a file just before an open. The last test replaces environment variables
 * of the whole process and sets them again at its end.
 */
#include "platform/linux/file_preferences.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/platform/linux/preferences_test_support.h"

namespace orvane {
namespace {

using testing::FaultyCalls;
using testing::fileBytes;
using testing::permissions;
using testing::TemporaryFolder;
using testing::writeBytes;

constexpr std::string_view domain = "com.example.test";

class FilePreferencesTest : public ::testing::Test {
 protected:
  // Only names the path. The folder does not exist until a write creates it, so a test that plants
  // files directly has to create it first.
  std::filesystem::path folder() const { return temporary_.path() / "preferences"; }
  std::filesystem::path domainFile(std::string_view name = domain) const {
    return folder() / (std::string(name) + ".plist");
  }
  // Writes key = value into domain through a fresh instance.
  void store(std::string_view key, plist::Value value, std::string_view name = domain) {
    FilePreferences writer(folder());
    writer.setValue(key, std::move(value), name);
    ASSERT_TRUE(writer.synchronize(name));
  }
  // A fresh instance has no earlier view, so the answer comes from the file and not from something
  // the instance under test remembers.
  std::optional<plist::Value> storedValue(std::string_view key, std::string_view name = domain) {
    FilePreferences reader(folder());
    return reader.copyValue(key, name);
  }
  // Every entry of the folder whose name is not a domain's file or the lock.
  std::vector<std::string> strayFiles() const {
    std::vector<std::string> stray;
    // With an error code the iterator of a missing folder is simply at its end, so the result is
    // an empty list instead of an exception.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder(), ignored)) {
      const std::string name = entry.path().filename();
      // A temporary file left behind by a failed save would show up here, as its name ends in
      // neither form.
      if (name != ".lock" && !name.ends_with(".plist")) stray.push_back(name);
    }
    return stray;
  }

  TemporaryFolder temporary_;
};

TEST_F(FilePreferencesTest, ValuesOfEveryKindSurviveTheFile) {
  const std::vector<std::pair<std::string, plist::Value>> values = {
      {"text", plist::Value("收藏的应用 and more")},
      {"empty text", plist::Value("")},
      {"yes", plist::Value(true)},
      {"no", plist::Value(false)},
      {"integer", plist::Value(std::int64_t{-1234567890123})},
      {"real", plist::Value(2.5)},
      {"data", plist::Value(plist::Data{0, 1, 2, 255})},
      {"date", plist::Value(plist::Date{725846400.5})},
      {"array", plist::Value(plist::Array{plist::Value(1), plist::Value("two")})},
      {"dictionary", plist::Value(plist::Dictionary{{"inner", plist::Value(true)}})},
  };
  {
    // The writer goes out of scope before the reader is made, so nothing but the file can carry
    // the values across.
    FilePreferences writer(folder());
    for (const auto& [key, value] : values) writer.setValue(key, value, domain);
    ASSERT_TRUE(writer.synchronize(domain));
  }
  FilePreferences reader(folder());
  for (const auto& [key, value] : values) {
    EXPECT_EQ(reader.copyValue(key, domain), std::optional(value)) << key;
  }
  EXPECT_EQ(reader.copyValue("missing", domain), std::nullopt);

  // The file holds a binary property list.
  EXPECT_TRUE(fileBytes(domainFile())->starts_with("bplist00"));
}

TEST_F(FilePreferencesTest, AbsentValueRemovesTheKey) {
  store("kept", plist::Value(1));
  store("removed", plist::Value(2));
  FilePreferences writer(folder());
  writer.setValue("removed", std::nullopt, domain);
  // The removal shows in this view at once, before anything reaches the file.
  EXPECT_EQ(writer.copyValue("removed", domain), std::nullopt);
  ASSERT_TRUE(writer.synchronize(domain));
  // Both keys are checked after the save, because the removal must take out one key and not
  // rewrite the domain without the rest.
  EXPECT_EQ(storedValue("removed"), std::nullopt);
  EXPECT_EQ(storedValue("kept"), std::optional(plist::Value(1)));
}

TEST_F(FilePreferencesTest, EachInstanceKeepsItsOwnViewUntilItSynchronises) {
  FilePreferences a(folder());
  FilePreferences b(folder());
  EXPECT_EQ(b.copyValue("key", domain), std::nullopt);  // b has read the (missing) file

  a.setValue("key", plist::Value("pending"), domain);
  EXPECT_EQ(a.copyValue("key", domain), std::optional(plist::Value("pending")));
  EXPECT_FALSE(fileBytes(domainFile()));  // nothing is written before synchronize

  ASSERT_TRUE(a.synchronize(domain));
  // b keeps answering from the view it loaded when the file was missing. Only its own synchronize,
  // on the next line, brings in what a has saved.
  EXPECT_EQ(b.copyValue("key", domain), std::nullopt);
  EXPECT_TRUE(b.synchronize(domain));
  EXPECT_EQ(b.copyValue("key", domain), std::optional(plist::Value("pending")));
}

TEST_F(FilePreferencesTest, SynchronizeMergesTheKeysThisViewChanged) {
  store("untouched", plist::Value("on disk"));
  FilePreferences a(folder());
  FilePreferences b(folder());
  // Both instances read the file now, so that each holds a view that becomes stale as soon as the
  // other one saves.
  ASSERT_TRUE(a.copyValue("untouched", domain));
  ASSERT_TRUE(b.copyValue("untouched", domain));

  a.setValue("a", plist::Value(1), domain);
  a.setValue("shared", plist::Value("from a"), domain);
  b.setValue("b", plist::Value(2), domain);
  b.setValue("shared", plist::Value("from b"), domain);
  // A removal is a change like any other and is merged too: a's save leaves "untouched" in the
  // file, and b's save then takes it out.
  b.setValue("untouched", std::nullopt, domain);
  // The order decides "shared": a stores "from a" first, then b reads the file again and lays its
  // own three changes over it, leaving "from b".
  ASSERT_TRUE(a.synchronize(domain));
  ASSERT_TRUE(b.synchronize(domain));

  // b's stale view did not drop a's key, and the last writer of a key wins.
  EXPECT_EQ(b.copyValue("a", domain), std::optional(plist::Value(1)));
  EXPECT_EQ(b.copyValue("b", domain), std::optional(plist::Value(2)));
  EXPECT_EQ(storedValue("a"), std::optional(plist::Value(1)));
  EXPECT_EQ(storedValue("b"), std::optional(plist::Value(2)));
  EXPECT_EQ(storedValue("shared"), std::optional(plist::Value("from b")));
  EXPECT_EQ(storedValue("untouched"), std::nullopt);

  // Domains are independent files.
  store("other", plist::Value(true), "com.example.other");
  // The key was saved under "com.example.other" only, so the default domain must not show it, nor
  // the other domain show "a".
  EXPECT_EQ(storedValue("other"), std::nullopt);
  EXPECT_EQ(storedValue("a", "com.example.other"), std::nullopt);
}

TEST_F(FilePreferencesTest, CreatesPrivateFoldersAndFiles) {
  const mode_t previous = umask(0);  // even a permissive umask gives private files
  const auto nested = temporary_.path() / "config" / "orvane" / "preferences";
  FilePreferences preferences(nested);
  preferences.setValue("key", plist::Value(1), domain);
  const bool synchronized = preferences.synchronize(domain);
  // Restored before the assertion, because a failing ASSERT_TRUE leaves the test at once and the
  // open umask would carry over to later tests in this process.
  umask(previous);
  ASSERT_TRUE(synchronized);

  // The parents the store had to create are private as well, not just the last folder.
  EXPECT_EQ(permissions(temporary_.path() / "config"), 0700u);
  EXPECT_EQ(permissions(temporary_.path() / "config" / "orvane"), 0700u);
  EXPECT_EQ(permissions(nested), 0700u);
  EXPECT_EQ(permissions(nested / "com.example.test.plist"), 0600u);
  EXPECT_EQ(permissions(nested / ".lock"), 0600u);
  EXPECT_FALSE(std::filesystem::exists(nested / ".tmp"));
}

TEST_F(FilePreferencesTest, ReadingCreatesNothing) {
  FilePreferences preferences(folder());
  EXPECT_EQ(preferences.copyValue("key", domain), std::nullopt);
  // With nothing pending, a missing folder is no failure: synchronize succeeds, and neither the
  // folder nor a lock file appears.
  EXPECT_TRUE(preferences.synchronize(domain));
  EXPECT_FALSE(std::filesystem::exists(folder()));
}

// Checks isValidDomain and the store's behaviour against the same table, so a name the check
// refuses cannot still reach the file system. The length limit follows from the file name: 249
// bytes plus the 6 of ".plist" make exactly 255, and 250 would make 256.
TEST_F(FilePreferencesTest, DomainNames) {
  struct Row {
    std::string name;
    bool valid;
    const char* why;
  };
  const std::vector<Row> rows = {
      {"com.orvane.app.finder-menu", true, "reverse DNS"},
      {"com.apple.finder", true, "reverse DNS"},
      {"a", true, "one letter"},
      {"A-b_c.9", true, "every allowed character"},
      {"com..double", true, "dots inside"},
      {std::string(249, 'x'), true, "longest whose file name fits"},
      {"", false, "empty"},
      {std::string(250, 'x'), false, "file name would exceed 255 bytes"},
      {std::string(256, 'x'), false, "longer than 255 bytes"},
      {".hidden", false, "starts with a dot"},
      {".", false, "the folder itself"},
      {"..", false, "the parent folder"},
      {"../escape", false, "path separator"},
      {"a/b", false, "path separator"},
      {"/etc/passwd", false, "absolute path"},
      {"a b", false, "space"},
      {"a\\b", false, "backslash"},
      {"a:b", false, "colon"},
      {"a*", false, "wildcard"},
      {std::string("a\0b", 3), false, "NUL byte"},
      {"caf\xC3\xA9", false, "non-ASCII letter"},
      {"a\n", false, "control character"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "row \"" << row.name << "\" (" << row.why << ")");
    // A folder of its own for each row, so the listing below holds this row's files only.
    TemporaryFolder folder;
    FilePreferences preferences(folder.path());
    EXPECT_EQ(FilePreferences::isValidDomain(row.name), row.valid);
    preferences.setValue("key", plist::Value(1), row.name);
    EXPECT_EQ(preferences.synchronize(row.name), row.valid);
    // A refused name keeps no value even in memory, so a caller cannot take the change for
    // accepted.
    EXPECT_EQ(preferences.copyValue("key", row.name).has_value(), row.valid);
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
      files.push_back(entry.path().filename());
    }
    // Directory order is unspecified. After sorting, ".lock" comes first, because a dot sorts
    // before the letters the valid names start with.
    std::sort(files.begin(), files.end());
    if (row.valid) {
      EXPECT_EQ(files, (std::vector<std::string>{".lock", row.name + ".plist"}))
          << ::testing::PrintToString(files);
      EXPECT_EQ(FilePreferences(folder.path()).copyValue("key", row.name),
                std::optional(plist::Value(1)));
    } else {
      // A refused name must not leave even the lock file, so the name is checked before anything
      // is created.
      EXPECT_TRUE(files.empty()) << ::testing::PrintToString(files);
    }
  }
  // Outside the folder, nothing was created by the refused names either.
  EXPECT_FALSE(std::filesystem::exists(temporary_.path() / "escape"));
}

TEST_F(FilePreferencesTest, ReadOnlyDomainReadsButRefusesWrites) {
  constexpr std::string_view shared = "com.orvane.app.finder-menu";
  store("configuration", plist::Value(plist::Data{1, 2, 3}), shared);
  const auto before = fileBytes(domainFile(shared));

  // The second constructor argument lists the domains this instance may only read.
  FilePreferences extension(folder(), {std::string(shared)});
  EXPECT_EQ(extension.copyValue("configuration", shared),
            std::optional(plist::Value(plist::Data{1, 2, 3})));
  EXPECT_TRUE(extension.synchronize(shared));  // nothing pending: a plain reload

  extension.setValue("configuration", plist::Value("overwritten"), shared);
  extension.setValue("other", plist::Value(1), shared);
  // The refused change is not shown as pending either: the view goes on giving the stored value.
  EXPECT_EQ(extension.copyValue("configuration", shared),
            std::optional(plist::Value(plist::Data{1, 2, 3})));
  EXPECT_EQ(extension.copyValue("other", shared), std::nullopt);
  EXPECT_FALSE(extension.synchronize(shared));  // reports the refused write
  // Compared as raw bytes, so even a rewrite with equal content in another encoding would be
  // noticed.
  EXPECT_EQ(fileBytes(domainFile(shared)), before);

  // The refusal is reported once; later reloads see what the app writes.
  store("configuration", plist::Value(plist::Data{4}), shared);
  // Succeeds although the previous call failed: reporting the refusal cleared it, and this call is
  // a plain reload that picks up the new data.
  EXPECT_TRUE(extension.synchronize(shared));
  EXPECT_EQ(extension.copyValue("configuration", shared),
            std::optional(plist::Value(plist::Data{4})));

  // Other domains stay writable.
  extension.setValue("key", plist::Value(true), domain);
  EXPECT_TRUE(extension.synchronize(domain));
  EXPECT_EQ(storedValue("key"), std::optional(plist::Value(true)));
}

// Walks through a save step by step: lock, read the stored file, write a temporary file, set its
// mode, flush, close, rename. Whichever step fails before the rename has taken effect, the old
// file has to stay as it was.
TEST_F(FilePreferencesTest, FailedWriteLeavesTheOldFileWhole) {
  struct Row {
    testing::Fault fault;
    const char* why;
  };
  const std::string file = std::string(domain) + ".plist";
  const std::vector<Row> rows = {
      {{"open", EACCES, ".lock"}, "lock file cannot be opened"},
      {{"flock", ENOLCK, ".lock"}, "lock cannot be taken"},
      {{"open", EACCES, file}, "stored file unreadable: never replaced"},
      {{"read", EIO, file}, "stored file read error: never replaced"},
      {{"open", EACCES, ".tmp"}, "temporary file cannot be created"},
      {{"open", ENOSPC, ".tmp"}, "no space for the temporary file"},
      {{"fchmod", EPERM, ".tmp"}, "mode cannot be set"},
      {{"write", ENOSPC, ".tmp"}, "disk full"},
      {{"write", EDQUOT, ".tmp"}, "quota exceeded"},
      {{"write", EIO, ".tmp", 2}, "fails after a partial write"},
      {{"fsync", EIO, ".tmp"}, "data not durable"},
      {{"close", EIO, ".tmp"}, "close reports a deferred error"},
      {{"rename", EACCES, file}, "rename refused"},
      {{"rename", EROFS, file}, "file system turned read-only"},
  };
  const plist::Value old("old record");
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.fault.call << " fails with "
                                      << std::strerror(row.fault.error) << " (" << row.why << ")");
    // Both keys are stored afresh for each row with the real calls, so the fault can only hit the
    // instance made below.
    store("record", old);
    store("other", plist::Value(7));
    const auto before = fileBytes(domainFile());

    FaultyCalls calls(row.fault);
    FilePreferences preferences(folder(), {}, calls);
    // A record big enough to take several writes when the write is split.
    preferences.setValue("record", plist::Value(std::string(200000, 'n')), domain);
    EXPECT_FALSE(preferences.synchronize(domain));
    // Shows that the fault was really met. Without this, a row whose call or path no longer
    // matched would prove nothing about that step.
    EXPECT_EQ(calls.hits(), 1);
    // Equal bytes rule out a partly written file, and the read through a fresh instance on the
    // next line shows that the lock and folder still work too.
    EXPECT_EQ(fileBytes(domainFile()), before);
    EXPECT_EQ(storedValue("record"), std::optional(old));
    // The temporary file has to be removed on the failure path as well, even where writing or
    // closing it was what failed.
    EXPECT_EQ(strayFiles(), std::vector<std::string>());
    // The failed change is dropped; the view shows what is stored.
    EXPECT_EQ(preferences.copyValue("record", domain), std::optional(old));
    EXPECT_EQ(preferences.copyValue("other", domain), std::optional(plist::Value(7)));
  }
}

// The counterpart of the faults above: here the rename has already happened, so false means that
// the change may not survive a crash, not that the old record is still in place.
TEST_F(FilePreferencesTest, FailedFolderSyncIsReportedAfterTheRename) {
  store("record", plist::Value("old"));
  FaultyCalls calls({"fsync", EIO, "preferences"});
  FilePreferences preferences(folder(), {}, calls);
  preferences.setValue("record", plist::Value("new"), domain);
  EXPECT_FALSE(preferences.synchronize(domain));
  EXPECT_EQ(calls.hits(), 1);
  EXPECT_EQ(storedValue("record"), std::optional(plist::Value("new")));
  // The view follows the file. Going back to "old" here would disagree with what every other
  // reader now sees.
  EXPECT_EQ(preferences.copyValue("record", domain), std::optional(plist::Value("new")));
}

TEST_F(FilePreferencesTest, MissingFolderThatCannotBeCreated) {
  FaultyCalls calls({"mkdir", EACCES, "", 0});
  const auto nested = temporary_.path() / "config" / "preferences";
  FilePreferences preferences(nested, {}, calls);
  preferences.setValue("key", plist::Value(1), domain);
  // No folder means no lock and no file, so the save fails and the pending value is dropped, as
  // the lookup below shows.
  EXPECT_FALSE(preferences.synchronize(domain));
  EXPECT_EQ(preferences.copyValue("key", domain), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(temporary_.path() / "config"));
}

// Interrupts the first call of every kind and splits writes into 7-byte pieces.
class InterruptingCalls : public FilePreferences::SystemCalls {
 public:
  int interruptions = 0;

  int open(const char* path, int flags, mode_t mode) override {
    return interrupt("open") ? -1 : SystemCalls::open(path, flags, mode);
  }
  ssize_t read(int fd, void* buffer, std::size_t size) override {
    // A short read is legal for read(2), so the caller has to loop until the end of the file
    // instead of taking one call for the whole.
    return interrupt("read") ? -1 : SystemCalls::read(fd, buffer, std::min<std::size_t>(size, 7));
  }
  ssize_t write(int fd, const void* buffer, std::size_t size) override {
    // Seven bytes at most are accepted for each call, so the caller must go on from where the last
    // write stopped.
    return interrupt("write") ? -1 : SystemCalls::write(fd, buffer, std::min<std::size_t>(size, 7));
  }
  int fsync(int fd) override { return interrupt("fsync") ? -1 : SystemCalls::fsync(fd); }
  int flock(int fd, int operation) override {
    return interrupt("flock") ? -1 : SystemCalls::flock(fd, operation);
  }
  int rename(const char* from, const char* to) override {
    return interrupt("rename") ? -1 : SystemCalls::rename(from, to);
  }
  int mkdir(const char* path, mode_t mode) override {
    return interrupt("mkdir") ? -1 : SystemCalls::mkdir(path, mode);
  }

 private:
  bool interrupt(const std::string& call) {
    // insert reports true only for a name not yet in the set, so the first "open" fails and the
    // second passes. The set lives as long as the object, so an instance sharing these calls is
    // not interrupted again in a kind already seen.
    if (!interrupted_.insert(call).second) return false;
    ++interruptions;
    // Callers look at errno after the -1, and EINTR is the value that asks for the same call
    // again.
    errno = EINTR;
    return true;
  }
  std::set<std::string> interrupted_;
};

TEST_F(FilePreferencesTest, InterruptedAndShortCallsAreRetried) {
  InterruptingCalls calls;
  {
    FilePreferences preferences(folder(), {}, calls);
    preferences.setValue("record", plist::Value("written seven bytes at a time"), domain);
    ASSERT_TRUE(preferences.synchronize(domain));
  }
  // Each kind adds one at most, however often it is called. read is absent because there was no
  // stored file to read before the first save.
  EXPECT_EQ(calls.interruptions, 6);  // open, mkdir, flock, write, fsync, rename
  // Uses the same calls object on purpose: open has already had its interruption, so read is the
  // only kind left that can add to the count.
  FilePreferences reader(folder(), {}, calls);
  EXPECT_EQ(reader.copyValue("record", domain),
            std::optional(plist::Value("written seven bytes at a time")));
  EXPECT_EQ(calls.interruptions, 7);  // and read
}

TEST_F(FilePreferencesTest, FilesOfEverySizeReadBack) {
  // Files just below, at and above the size read without a heap buffer (16 KiB), and
  // one far beyond it. Texts of 256 to 65535 characters take the same framing.
  const auto fileSize = [&] { return fileBytes(domainFile()).value_or("").size(); };
  store("record", plist::Value(std::string(20000, 'r')));
  // What the file holds besides the text itself: its size less the 20000 characters just stored.
  const std::size_t framing = fileSize() - 20000;
  std::vector<std::size_t> lengths = {0};
  // Picks the text length from the wanted file size, which gives files of 16382, 16383, 16384,
  // 16385 and 16386 bytes and so covers both sides of the limit.
  for (std::size_t size = 16384 - 2; size <= 16384 + 2; ++size) lengths.push_back(size - framing);
  // Has to stay last: the reader after the loop expects the 300000 characters to be what is
  // stored.
  lengths.push_back(300000);
  for (const std::size_t length : lengths) {
    SCOPED_TRACE(::testing::Message() << "a record of " << length << " characters");
    const plist::Value record(std::string(length, 'r'));
    store("record", record);
    // The lengths 0 and 300000 lie outside the range in which the framing is constant, so their
    // file size is not predicted, only their content checked.
    if (length > 255 && length < 65536) {
      EXPECT_EQ(fileSize(), length + framing);
    }
    EXPECT_EQ(storedValue("record"), std::optional(record));
  }
  // Read seven bytes at a time, the last and largest file still reads whole.
  InterruptingCalls calls;
  FilePreferences reader(folder(), {}, calls);
  EXPECT_EQ(reader.copyValue("record", domain),
            std::optional(plist::Value(std::string(300000, 'r'))));
}

// What identifies whatever is at a path: its inode and type, and a file's bytes.
struct Fingerprint {
  bool exists = false;
  ino_t inode = 0;
  mode_t mode = 0;
  std::optional<std::string> bytes;
  friend bool operator==(const Fingerprint&, const Fingerprint&) = default;
};

Fingerprint fingerprint(const std::filesystem::path& path) {
  struct stat status {};
  // lstat describes a symbolic link itself. stat would follow it and report the target's inode and
  // type.
  if (::lstat(path.c_str(), &status) != 0) return {};
  return {true, status.st_ino, status.st_mode,
          S_ISREG(status.st_mode) ? fileBytes(path) : std::nullopt};
}

// Takes the root value as it is, so a test can also encode a valid list whose root is not a
// dictionary.
std::string encoded(const plist::Value& value) {
  const auto bytes = std::get<plist::Data>(plist::encodeBinary(value));
  return std::string(bytes.begin(), bytes.end());
}

TEST_F(FilePreferencesTest, AnUnusableFileIsReportedAndOnlyMovingItAsideMakesRoom) {
  // Making a device or giving a file to another user needs privileges. Rows that cannot be made
  // return false and are skipped with a printed note, not failed.
  const bool root = ::geteuid() == 0;
  const std::string good = encoded(plist::Value(plist::Dictionary{{"record", plist::Value(1)}}));
  struct Row {
    const char* why;
    std::function<bool(const std::filesystem::path&)> make;  // false: cannot be made here
    std::string what;
  };
  // Returns a function that holds its own copy of the text, so the row can use it long after the
  // argument is gone.
  const auto bytes = [](std::string text) {
    return [text](const std::filesystem::path& path) {
      writeBytes(path, text);
      return true;
    };
  };
  const std::vector<Row> rows = {
      {"random bytes", bytes(std::string("\x13\x37garbage\xff\x00\x01", 12)),
       "is not a readable property list"},
      {"truncated binary list", bytes(good.substr(0, good.size() - 9)),
       "is not a readable property list"},
      {"empty file", bytes(""), "is empty"},
      {"XML with one broken tag",
       bytes("<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict><key>record</key>"
             "<string>kept</strin></dict></plist>\n"),
       "is not a readable property list"},
      {"array instead of dictionary", bytes(encoded(plist::Value(plist::Array{plist::Value(1)}))),
       "holds no dictionary"},
      {"larger than the bound", bytes(good + std::string(FilePreferences::maximumFileSize, ' ')),
       "is larger than 1 MiB"},
      {"a directory",
       [](const std::filesystem::path& path) { return std::filesystem::create_directory(path); },
       "is a directory"},
      {"a FIFO",
       [](const std::filesystem::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; },
       "is a FIFO"},
      {"a device",
       [](const std::filesystem::path& path) {
         return ::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
       },
       "is a device"},
      {"a symbolic link to a good file",
       [&](const std::filesystem::path& path) {
         // The target is a good list, so the refusal can only come from the link and not from the
         // content.
         writeBytes(temporary_.path() / "elsewhere.plist", good);
         std::filesystem::create_symlink(temporary_.path() / "elsewhere.plist", path);
         return true;
       },
       "is a symbolic link"},
      {"another user's file",
       [&](const std::filesystem::path& path) {
         // Again good content: ownership alone has to be enough for the refusal.
         writeBytes(path, good);
         return root && ::chown(path.c_str(), 65534, 65534) == 0;
       },
       "belongs to another user (uid 65534"},
  };
  const auto now = std::chrono::system_clock::now();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    // The files moved aside by earlier rows go too, so each row finds an empty folder.
    std::filesystem::remove_all(folder());
    std::filesystem::create_directories(folder());
    // create_directories leaves the mode to the umask: with 002 it would be 0775, which the store
    // refuses for group writing, and the row would report the folder instead of the file.
    std::filesystem::permissions(folder(), std::filesystem::perms::owner_all);
    if (!row.make(domainFile())) {
      std::printf("[ skipped  ] %s: cannot be made without root\n", row.why);
      continue;
    }
    // Taken before any instance has looked at the file, so the comparisons below cover reading as
    // well as writing.
    const Fingerprint before = fingerprint(domainFile());

    FilePreferences preferences(folder());
    // The lookup itself gives only an absent value. The reason has to be asked for separately,
    // through problem.
    EXPECT_EQ(preferences.copyValue("record", domain), std::nullopt);
    auto problem = preferences.problem(domain);
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->kind, Preferences::Problem::Kind::damagedFile);
    EXPECT_EQ(problem->path, domainFile().string());
    EXPECT_THAT(problem->what, ::testing::HasSubstr(row.what));
    // Fails with nothing pending: an unusable file is a failed reload, unlike a missing one.
    EXPECT_FALSE(preferences.synchronize(domain));

    // No write replaces it, from this view or a fresh one.
    preferences.setValue("record", plist::Value(2), domain);
    EXPECT_FALSE(preferences.synchronize(domain));
    // This instance sets a value without having read anything before, so the refusal must come
    // from the file itself and not from a remembered problem.
    FilePreferences other(folder());
    other.setValue("record", plist::Value(3), domain);
    EXPECT_FALSE(other.synchronize(domain));
    EXPECT_TRUE(other.problem(domain));
    EXPECT_EQ(fingerprint(domainFile()), before);

    // Moved aside, it is kept whole, and the domain starts afresh.
    const auto moved = preferences.moveAside(domain, now);
    // moveAside returns the new path on success and a message on failure, which is printed here if
    // the wrong one comes back.
    ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(moved))
        << std::get<std::string>(moved);
    const auto& aside = std::get<std::filesystem::path>(moved);
    EXPECT_EQ(aside.parent_path(), folder());
    EXPECT_TRUE(aside.filename().string().starts_with(std::string(domain) + ".plist.damaged-"))
        << aside;
    // The same inode under the new name shows that the file was renamed, not copied, so its type,
    // mode and content are kept even for a directory or a FIFO.
    EXPECT_EQ(fingerprint(aside), before);
    EXPECT_FALSE(fingerprint(domainFile()).exists);
    // The problem goes with the file, and this same instance can write again without being made
    // anew.
    EXPECT_EQ(preferences.problem(domain), std::nullopt);
    preferences.setValue("record", plist::Value(4), domain);
    ASSERT_TRUE(preferences.synchronize(domain));
    EXPECT_EQ(storedValue("record"), std::optional(plist::Value(4)));
    // Checked once more after the save, because the fresh file must not reuse the inode that was
    // moved aside.
    EXPECT_EQ(fingerprint(aside), before);
  }
}

TEST_F(FilePreferencesTest, MovingAsideNeverOverwritesAnEarlierDamagedFile) {
  // 2026-12-18 19:00:00 UTC, the same second for every move.
  const auto now = std::chrono::system_clock::from_time_t(1797620400);
  // The name expected for that second in UTC. A stamp in local time would differ on machines in
  // other time zones.
  const std::string stamp = std::string(domain) + ".plist.damaged-20261218T190000Z";
  std::filesystem::create_directories(folder());
  std::filesystem::permissions(folder(), std::filesystem::perms::owner_all);
  FilePreferences preferences(folder());
  // With the same second each time, the first move takes the plain stamp, the second finds it
  // taken and adds "-2", the third "-3". The differing contents show later that each file kept its
  // own bytes.
  for (const std::string suffix : {"", "-2", "-3"}) {
    writeBytes(domainFile(), "damaged" + suffix);
    const auto moved = preferences.moveAside(domain, now);
    ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(moved))
        << std::get<std::string>(moved);
    EXPECT_EQ(std::get<std::filesystem::path>(moved), folder() / (stamp + suffix));
  }
  for (const std::string suffix : {"", "-2", "-3"}) {
    EXPECT_EQ(fileBytes(folder() / (stamp + suffix)), "damaged" + suffix);
  }
  // The third move has already taken the domain's file away, so there is nothing left to move and
  // the result is a message.
  const auto nothing = preferences.moveAside(domain, now);
  ASSERT_TRUE(std::holds_alternative<std::string>(nothing));
  EXPECT_THAT(std::get<std::string>(nothing), ::testing::HasSubstr("does not exist"));
}

TEST_F(FilePreferencesTest, AFolderOthersCouldWriteIsNeitherReadNorWritten) {
  const bool root = ::geteuid() == 0;
  struct Row {
    const char* why;
    std::function<bool(const std::filesystem::path&)> spoil;  // false: not possible here
    std::string what;
    std::string fix;
  };
  // Makes a function that sets the given mode. In 0703 the last digit is 3, that is 2 for writing
  // plus 1 for entering, so others may write although the group may not.
  const auto mode = [](mode_t bits) {
    return [bits](const std::filesystem::path& path) { return ::chmod(path.c_str(), bits) == 0; };
  };
  const std::string quoted = "'" + folder().string() + "'";
  const std::vector<Row> rows = {
      {"writable by everyone", mode(0777), "may be written by other users (mode 0777)",
       "run `chmod 700 " + quoted + "`"},
      {"writable by its group", mode(0770), "(mode 0770)", "run `chmod 700 " + quoted + "`"},
      {"writable by others only", mode(0703), "(mode 0703)", "run `chmod 700 " + quoted + "`"},
      {"another user's folder",
       [&](const std::filesystem::path& path) {
         return root && ::chown(path.c_str(), 65534, 65534) == 0;
       },
       "belongs to another user (uid 65534", "chown"},
      {"a file in its place",
       [](const std::filesystem::path& path) {
         // The real folder is kept beside the file that takes its place, under a name ending in
         // ".moved", which is why each row clears that name as well.
         std::filesystem::rename(path, path.string() + ".moved");
         writeBytes(path, "");
         return true;
       },
       "is a file, not a folder", "move it away"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    std::filesystem::remove_all(folder());
    std::filesystem::remove_all(folder().string() + ".moved");
    // The store creates the folder anew with private permissions, and the record it holds is good,
    // so what the row then spoils is the only reason to refuse.
    store("record", plist::Value("kept"));
    if (!row.spoil(folder())) {
      std::printf("[ skipped  ] %s: cannot be made without root\n", row.why);
      continue;
    }
    std::vector<std::string> listing;
    // In the last row the path is a file, and iterating over it would throw. Both listings then
    // stay empty and compare equal.
    if (std::filesystem::is_directory(folder())) {
      for (const auto& entry : std::filesystem::directory_iterator(folder())) {
        listing.push_back(entry.path().filename());
      }
    }
    const Fingerprint before = fingerprint(domainFile());

    FilePreferences preferences(folder());
    EXPECT_EQ(preferences.copyValue("record", domain), std::nullopt);
    const auto problem = preferences.problem(domain);
    ASSERT_TRUE(problem);
    // The folder is judged before the file in it, so the problem carries the folder's path even
    // though the domain's file is sound.
    EXPECT_EQ(problem->kind, Preferences::Problem::Kind::unusableFolder);
    EXPECT_EQ(problem->path, folder().string());
    EXPECT_THAT(problem->what, ::testing::HasSubstr(row.what));
    EXPECT_THAT(problem->fix, ::testing::HasSubstr(row.fix));
    preferences.setValue("record", plist::Value("replaced"), domain);
    EXPECT_FALSE(preferences.synchronize(domain));
    // Even moving a file aside is refused, since that too would change a folder other users can
    // alter.
    EXPECT_TRUE(std::holds_alternative<std::string>(preferences.moveAside(domain)));
    EXPECT_EQ(fingerprint(domainFile()), before);
    std::vector<std::string> after;
    if (std::filesystem::is_directory(folder())) {
      for (const auto& entry : std::filesystem::directory_iterator(folder())) {
        after.push_back(entry.path().filename());
      }
    }
    // No new name may appear, neither a lock nor a temporary file, so the refusal comes before the
    // first open that could create one.
    EXPECT_EQ(after, listing);
  }
  // Made the user's alone again, the folder is used as before.
  std::filesystem::remove_all(folder());
  store("record", plist::Value("kept"));
  // The refusal rests on the folder's present mode alone: at 0777 the record is out of reach, and
  // back at 0700 the same file is read again with nothing else done.
  ASSERT_EQ(::chmod(folder().c_str(), 0777), 0);
  EXPECT_EQ(storedValue("record"), std::nullopt);
  ASSERT_EQ(::chmod(folder().c_str(), 0700), 0);
  EXPECT_EQ(storedValue("record"), std::optional(plist::Value("kept")));
}

// Plants a hard link to a file outside the folder at the first temporary path the
// store opens, just before the store opens it.
class PlantingCalls : public FilePreferences::SystemCalls {
 public:
  explicit PlantingCalls(std::filesystem::path victim) : victim_(std::move(victim)) {}
  int planted = 0;

  int open(const char* path, int flags, mode_t mode) override {
    // The guard is on successes, so a link that fails is tried again at the next temporary path,
    // and after one success the later opens go through untouched.
    if (planted == 0 && std::string_view(path).ends_with(".tmp")) {
      if (::link(victim_.c_str(), path) == 0) ++planted;
    }
    // The open goes ahead with the planted name already in place, so the store has to notice that
    // the path exists and find another way to its temporary file.
    return SystemCalls::open(path, flags, mode);
  }

 private:
  std::filesystem::path victim_;
};

TEST_F(FilePreferencesTest, NothingPlantedInTheFolderReceivesTheRecord) {
  store("record", plist::Value("old"));
  const auto victim = temporary_.path() / "victim";
  writeBytes(victim, "the victim's own text");
  // What a killed writer of an older version may have left, and what another process
  // could plant at that name: neither blocks the writer or receives the record.
  ASSERT_EQ(::link(victim.c_str(), (folder() / ".pending.tmp").c_str()), 0);
  // Opening a FIFO for writing can wait for a reader, so a store that reused this name could hang
  // here.
  ASSERT_EQ(::mkfifo((folder() / ".pending-leftover.tmp").c_str(), 0600), 0);

  PlantingCalls calls(victim);
  FilePreferences preferences(folder(), {}, calls);
  preferences.setValue("record", plist::Value("new, with the token"), domain);
  ASSERT_TRUE(preferences.synchronize(domain));
  // Shows that the link was really planted. If it had not been, the untouched victim below would
  // prove nothing.
  EXPECT_EQ(calls.planted, 1);
  // A hard link shares the file's inode, so anything written or truncated through the planted name
  // would show in the victim.
  EXPECT_EQ(fileBytes(victim), "the victim's own text");
  EXPECT_EQ(storedValue("record"), std::optional(plist::Value("new, with the token")));
  EXPECT_EQ(permissions(domainFile()), 0600u);

  // The next writer clears what was left, the planted link included.
  store("record", plist::Value("newer"));
  EXPECT_EQ(testing::temporaryFiles(folder()), std::vector<std::string>());
  // Clearing removes names only. Emptying the planted link before removing it would have emptied
  // the victim.
  EXPECT_EQ(fileBytes(victim), "the victim's own text");
}

TEST_F(FilePreferencesTest, ReadsXMLPropertyLists) {
  std::filesystem::create_directories(folder());
  // Owner-only permissions are set explicitly, because a permissive umask could leave a folder
  // that the store refuses to read.
  std::filesystem::permissions(folder(), std::filesystem::perms::owner_all);
  writeBytes(domainFile("com.apple.finder"),
             R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>AppleShowAllFiles</key>
  <string>YES</string>
  <key>Other</key>
  <integer>3</integer>
</dict>
</plist>
)");
  FilePreferences preferences(folder());
  // The value stays the text "YES", as its tag says; it is not turned into a boolean.
  EXPECT_EQ(preferences.copyValue("AppleShowAllFiles", "com.apple.finder"),
            std::optional(plist::Value("YES")));

  // The first write turns it into a binary list and keeps the other keys.
  preferences.setValue("AppleShowAllFiles", plist::Value(true), "com.apple.finder");
  ASSERT_TRUE(preferences.synchronize("com.apple.finder"));
  EXPECT_TRUE(fileBytes(domainFile("com.apple.finder"))->starts_with("bplist00"));
  // Only one key was changed, so "Other" had to be decoded from the XML and encoded again with its
  // integer type intact.
  EXPECT_EQ(storedValue("Other", "com.apple.finder"), std::optional(plist::Value(3)));
}

TEST(FilePreferencesFolder, FollowsTheXDGConfigHome) {
  struct Row {
    const char* xdg;  // nullptr: unset
    const char* home;
    const char* expected;
  };
  const Row rows[] = {
      {"/srv/config", "/home/u", "/srv/config/orvane/preferences"},
      {nullptr, "/home/u", "/home/u/.config/orvane/preferences"},
      {"", "/home/u", "/home/u/.config/orvane/preferences"},
      {"relative/config", "/home/u", "/home/u/.config/orvane/preferences"},  // ignored
  };
  // Copied into strings because the pointer from getenv may no longer be valid once setenv changes
  // the variable.
  const std::string savedXdg = getenv("XDG_CONFIG_HOME") ? getenv("XDG_CONFIG_HOME") : "";
  // Kept apart from the saved text, since an unset variable and an empty one both give "" there
  // but are put back differently.
  const bool hadXdg = getenv("XDG_CONFIG_HOME") != nullptr;
  const std::string savedHome = getenv("HOME") ? getenv("HOME") : "";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.xdg ? row.xdg : "(unset)");
    if (row.xdg) {
      setenv("XDG_CONFIG_HOME", row.xdg, 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
    setenv("HOME", row.home, 1);
    // An empty or relative XDG_CONFIG_HOME counts as unset, so those rows fall back to ".config"
    // under HOME.
    EXPECT_EQ(FilePreferences::userFolder(), std::filesystem::path(row.expected));
  }

  // The process's own service uses the folder it finds on first use.
  TemporaryFolder config;
  // Must come before the first use of Preferences::standard() in this process, since that use
  // fixes the folder. An earlier call would have settled on the user's own folder.
  setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  // The pointer form of dynamic_cast gives null when the service is of another type, which the
  // assertion turns into a plain failure before the pointer is used.
  auto* standard = dynamic_cast<FilePreferences*>(&Preferences::standard());
  ASSERT_NE(standard, nullptr);
  EXPECT_EQ(standard->folder(), config.path() / "orvane" / "preferences");
  standard->setValue("key", plist::Value(1), domain);
  // Writes through the shared service, which lands in the temporary folder only because the
  // variable was replaced first.
  EXPECT_TRUE(standard->synchronize(domain));
  EXPECT_TRUE(std::filesystem::exists(config.path() / "orvane/preferences/com.example.test.plist"));

  if (hadXdg) {
    setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
  setenv("HOME", savedHome.c_str(), 1);
}

}  // namespace
}  // namespace orvane
