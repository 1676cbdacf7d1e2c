// The file store under process death and contention: savers killed at random moments,
// and several processes saving at once. Children are forked without exec and leave
// with _exit.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/file_preferences.h"
#include "tests/platform/linux/preferences_test_support.h"

namespace orvane {
namespace {

using testing::checkWhileChildrenRun;
using testing::fileBytes;
using testing::startTogether;
using testing::TemporaryFolder;

constexpr std::string_view domain = "com.orvane.app.finder-menu";

// A record whose payload is determined by its writer and sequence, so that a torn or
// mixed file cannot pass for a saved one. The payload is large enough that a save
// takes several writes' worth of time.
plist::Value record(std::int64_t writer, std::int64_t sequence) {
  const auto size = static_cast<std::size_t>(20000 + (sequence * 37 + writer) % 4096);
  return plist::Value(plist::Dictionary{
      {"writer", plist::Value(writer)},
      {"sequence", plist::Value(sequence)},
      {"payload",
       plist::Value(std::string(size, static_cast<char>('a' + (sequence + writer) % 26)))},
  });
}

struct RecordId {
  std::int64_t writer;
  std::int64_t sequence;
};

// The writer and sequence of value when it is exactly what record() built for them.
std::optional<RecordId> recordId(const std::optional<plist::Value>& value) {
  if (!value) return std::nullopt;
  const plist::Value* writer = value->find("writer");
  const plist::Value* sequence = value->find("sequence");
  if (!writer || !sequence || !writer->integer() || !sequence->integer()) return std::nullopt;
  const RecordId id{*writer->integer(), *sequence->integer()};
  if (!(*value == record(id.writer, id.sequence))) return std::nullopt;
  return id;
}

// The file decodes, directly, as a dictionary.
bool fileDecodes(const std::filesystem::path& path) {
  const auto bytes = fileBytes(path);
  if (!bytes) return false;
  const auto decoded =
      plist::decode(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
  const auto* value = std::get_if<plist::Value>(&decoded);
  return value && value->dictionary();
}

TEST(PreferencesFaults, SaverKilledAtRandomMomentsLeavesTheOldOrTheNewRecord) {
  constexpr int kills = 200;
  TemporaryFolder temporary;
  const auto folder = temporary.path() / "preferences";
  const auto file = folder / (std::string(domain) + ".plist");

  // The kill moments are spread over a few saves' time, measured here on a save that
  // finds the folder and the file in place.
  std::chrono::microseconds saveTime;
  {
    FilePreferences setup(folder);
    setup.setValue("other", plist::Value("kept"), domain);
    ASSERT_TRUE(setup.synchronize(domain));
    setup.setValue("record", record(0, 0), domain);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(setup.synchronize(domain));
    saveTime = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
  }
  std::mt19937 random(20240611);
  std::uniform_int_distribution<std::int64_t> delay(
      0, std::max<std::int64_t>(3 * saveTime.count(), 200));

  std::int64_t sequence = 0;
  int advanced = 0;
  int midWrite = 0;
  std::int64_t completedSaves = 0;
  for (int kill = 0; kill < kills; ++kill) {
    SCOPED_TRACE(::testing::Message() << "kill " << kill);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      FilePreferences saver(folder);
      const auto id = recordId(saver.copyValue("record", domain));
      if (!id) _exit(2);
      if (write(ready[1], "r", 1) != 1) _exit(3);
      // Saves the next record, again and again, until killed.
      for (std::int64_t next = id->sequence + 1; next < id->sequence + 1000000; ++next) {
        saver.setValue("record", record(0, next), domain);
        if (!saver.synchronize(domain)) _exit(4);
      }
      _exit(5);
    }
    close(ready[1]);
    char byte;
    const bool started = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(started);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the saver stopped by itself with status " << status;

    if (!testing::temporaryFiles(folder).empty()) ++midWrite;
    ASSERT_TRUE(fileDecodes(file));
    FilePreferences reader(folder);
    const auto id = recordId(reader.copyValue("record", domain));
    ASSERT_TRUE(id) << "the file holds no saved record";
    ASSERT_GE(id->sequence, sequence) << "a completed save was lost";
    ASSERT_EQ(reader.copyValue("other", domain), std::optional(plist::Value("kept")));
    if (id->sequence > sequence) ++advanced;
    completedSaves += id->sequence - sequence;
    sequence = id->sequence;
  }
  std::printf(
      "[ figures  ] %d savers killed (one save took %lld us here); the file loaded as a saved "
      "record every time; %lld saves completed; the file changed during %d of the kills; %d "
      "kills struck while a temporary file was being written\n",
      kills, static_cast<long long>(saveTime.count()), static_cast<long long>(completedSaves),
      advanced, midWrite);

  // The next writer is not hindered by what a killed one left behind.
  FilePreferences writer(folder);
  writer.setValue("record", record(0, sequence + 1), domain);
  ASSERT_TRUE(writer.synchronize(domain));
  EXPECT_EQ(testing::temporaryFiles(folder), std::vector<std::string>());
  EXPECT_EQ(recordId(FilePreferences(folder).copyValue("record", domain))->sequence, sequence + 1);
}

TEST(PreferencesFaults, ConcurrentSaversLoseNothing) {
  constexpr int writers = 8;
  constexpr int savesEach = 100;
  TemporaryFolder temporary;
  const auto folder = temporary.path() / "preferences";
  const auto file = folder / (std::string(domain) + ".plist");

  ASSERT_TRUE(startTogether(writers, [&](int writer) {
    testing::NoSyncCalls calls;
    FilePreferences saver(folder, {}, calls);
    const std::string ownKey = "writer." + std::to_string(writer);
    for (std::int64_t sequence = 0; sequence < savesEach; ++sequence) {
      saver.setValue("record", record(writer, sequence), domain);
      saver.setValue(ownKey, plist::Value(sequence), domain);
      if (!saver.synchronize(domain)) return 3;
      // The reloaded view holds this save and someone's whole record.
      if (saver.copyValue(ownKey, domain) != std::optional(plist::Value(sequence))) return 4;
      if (!recordId(saver.copyValue("record", domain))) return 5;
    }
    return 0;
  }));
  const auto start = std::chrono::steady_clock::now();

  // Read while they write: the file is always whole.
  int reads = 0;
  int badReads = 0;
  FilePreferences reader(folder);
  checkWhileChildrenRun(writers, [&] {
    if (!std::filesystem::exists(file)) return;
    ++reads;
    reader.synchronize(domain);
    if (!fileDecodes(file) || !recordId(reader.copyValue("record", domain))) ++badReads;
  });
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);

  EXPECT_EQ(badReads, 0);
  ASSERT_TRUE(fileDecodes(file));
  FilePreferences final(folder);
  for (int writer = 0; writer < writers; ++writer) {
    EXPECT_EQ(final.copyValue("writer." + std::to_string(writer), domain),
              std::optional(plist::Value(std::int64_t{savesEach - 1})))
        << "writer " << writer << " lost a save";
  }
  const auto last = recordId(final.copyValue("record", domain));
  ASSERT_TRUE(last);
  EXPECT_EQ(last->sequence, savesEach - 1) << "the last save of some writer is the final record";
  std::printf(
      "[ figures  ] %d processes x %d saves = %d saves in %lld ms; %d reads while they ran, %d "
      "undecodable; final record from writer %lld\n",
      writers, savesEach, writers * savesEach, static_cast<long long>(elapsed.count()), reads,
      badReads, static_cast<long long>(last->writer));
}

}  // namespace
}  // namespace orvane
