// FakePasteboard: an in-memory general pasteboard for tests. It holds at most one
// string (with its type) and records every clear and every string set, in order.
// Safe to use from several threads.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/appkit/pasteboard.h"

namespace orvane::testing {

class FakePasteboard : public Pasteboard {
 public:
  struct Entry {
    std::string string;
    std::string type;
    friend bool operator==(const Entry&, const Entry&) = default;
  };

  std::int64_t clearContents() override {
    std::lock_guard lock(mutex_);
    ++clearCount_;
    contents_.reset();
    events_.push_back("clear");
    return ++changeCount_;
  }

  bool setString(std::string_view string, std::string_view type) override {
    std::lock_guard lock(mutex_);
    contents_ = Entry{std::string(string), std::string(type)};
    strings_.push_back(*contents_);
    events_.push_back("set");
    ++changeCount_;
    return true;
  }

  // Test controls: puts contents in place without recording a call.
  void setContents(std::optional<Entry> contents) {
    std::lock_guard lock(mutex_);
    contents_ = std::move(contents);
  }
  std::optional<Entry> contents() const {
    std::lock_guard lock(mutex_);
    return contents_;
  }
  int clearCount() const {
    std::lock_guard lock(mutex_);
    return clearCount_;
  }
  std::vector<Entry> strings() const {
    std::lock_guard lock(mutex_);
    return strings_;
  }
  // "clear" and "set", in the order of the calls.
  std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<Entry> contents_;
  int clearCount_ = 0;
  std::int64_t changeCount_ = 0;
  std::vector<Entry> strings_;
  std::vector<std::string> events_;
};

}  // namespace orvane::testing
