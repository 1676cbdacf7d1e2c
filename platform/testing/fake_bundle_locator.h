// FakeBundleLocator: answers "bundleForClass:" with a bundle URL that the test sets,
// and counts the questions. Safe to use from several threads.
#pragma once

#include <mutex>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/foundation/bundle.h"

namespace orvane::testing {

class FakeBundleLocator : public BundleLocator {
 public:
  explicit FakeBundleLocator(URL bundleURL) : bundleURL_(std::move(bundleURL)) {}

  Bundle bundleForClass(const std::type_info& cls) override {
    std::lock_guard lock(mutex_);
    classes_.push_back(cls.name());
    return Bundle(bundleURL_);
  }

  void setBundleURL(URL bundleURL) {
    std::lock_guard lock(mutex_);
    bundleURL_ = std::move(bundleURL);
  }
  // The (implementation-defined) names of the classes asked about, in order.
  std::vector<std::string> classesAsked() const {
    std::lock_guard lock(mutex_);
    return classes_;
  }

 private:
  mutable std::mutex mutex_;
  URL bundleURL_;
  std::vector<std::string> classes_;
};

}  // namespace orvane::testing
