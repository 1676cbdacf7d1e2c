// FakePreferences: an in-memory Preferences for tests. Domains are shared between
// every view of one FakePreferences; a test can make synchronisation fail, mark
// domains read-only, and count writes.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/preferences/preferences.h"

namespace orvane::testing {

// Stores values in a map from domain to key to value, so a write through one reference is seen by
// later reads of that domain. Writes to a domain marked read-only are dropped before they are
// counted, and synchronising such a domain reports failure, while reads of it go on as before. One
// mutex guards all the state; each method locks it once and calls no other method of the class,
// which matters because std::mutex is not recursive.
class FakePreferences : public Preferences {
 public:
  std::optional<plist::Value> copyValue(std::string_view key, std::string_view domain) override {
    std::lock_guard lock(mutex_);
    auto d = domains_.find(domain);
    if (d == domains_.end()) return std::nullopt;
    auto v = d->second.find(key);
    if (v == d->second.end()) return std::nullopt;
    return v->second;
  }

  void setValue(std::string_view key, std::optional<plist::Value> value,
                std::string_view domain) override {
    std::lock_guard lock(mutex_);
    if (readOnly_.contains(std::string(domain))) return;
    ++setCount_;
    // Creates the domain if it is new, even for a removal; the empty domain left behind reads the
    // same as an absent one.
    auto& values = domains_[std::string(domain)];
    if (value) {
      values.insert_or_assign(std::string(key), std::move(*value));
    } else {
      values.erase(std::string(key));
    }
  }

  bool synchronize(std::string_view domain) override {
    std::lock_guard lock(mutex_);
    // Failed attempts count too.
    ++synchronizeCount_;
    return !failSynchronize_ && !readOnly_.contains(std::string(domain));
  }

  std::vector<std::string> copyKeyList(std::string_view domain) override {
    std::lock_guard lock(mutex_);
    std::vector<std::string> keys;
    if (auto d = domains_.find(domain); d != domains_.end()) {
      for (const auto& entry : d->second) keys.push_back(entry.first);
    }
    return keys;
  }

  // Test controls.
  void setFailSynchronize(bool fail) {
    std::lock_guard lock(mutex_);
    failSynchronize_ = fail;
  }
  void setReadOnly(std::string domain) {
    std::lock_guard lock(mutex_);
    readOnly_.insert(std::move(domain));
  }
  int setCount() const {
    std::lock_guard lock(mutex_);
    return setCount_;
  }
  int synchronizeCount() const {
    std::lock_guard lock(mutex_);
    return synchronizeCount_;
  }

 private:
  mutable std::mutex mutex_;
  // std::less<> lets find take a string_view without building a string; readOnly_ lacks it, hence
  // the std::string made for contains.
  std::map<std::string, std::map<std::string, plist::Value, std::less<>>, std::less<>> domains_;
  std::set<std::string> readOnly_;
  bool failSynchronize_ = false;
  int setCount_ = 0;
  int synchronizeCount_ = 0;
};

}  // namespace orvane::testing
