// One FilePreferences shared by several threads, as the process's own service is.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/file_preferences.h"
#include "tests/platform/linux/preferences_test_support.h"

namespace orvane {
namespace {

TEST(FilePreferencesThreads, ThreadsSharingOneInstanceLoseNoKey) {
  constexpr int threads = 4;
  constexpr int rounds = 25;
  constexpr std::string_view domain = "com.example.threads";
  testing::TemporaryFolder temporary;
  FilePreferences shared(temporary.path());

  std::vector<std::thread> workers;
  std::vector<int> failures(threads, 0);
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      const std::string key = "thread." + std::to_string(t);
      for (int round = 0; round < rounds; ++round) {
        shared.setValue(key, plist::Value(round), domain);
        if (!shared.synchronize(domain)) ++failures[t];
        // Another thread's synchronisation may have published this value already, but
        // nothing may ever take it back.
        const auto value = shared.copyValue(key, domain);
        if (!value || !value->integer() || *value->integer() < round) ++failures[t];
      }
    });
  }
  for (auto& worker : workers) worker.join();

  for (int t = 0; t < threads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
  FilePreferences reader(temporary.path());
  for (int t = 0; t < threads; ++t) {
    EXPECT_EQ(reader.copyValue("thread." + std::to_string(t), domain),
              std::optional(plist::Value(rounds - 1)));
  }
}

}  // namespace
}  // namespace orvane
