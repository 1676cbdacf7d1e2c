// Bundle: plays NSBundle ("bundleForClass:", "bundleURL").
#pragma once

#include <typeinfo>

#include "platform/foundation/url.h"

namespace orvane {

class Bundle {
 public:
  explicit Bundle(URL bundleURL) : bundleURL_(std::move(bundleURL)) {}
  // The bundle's folder as a directory file URL.
  const URL& bundleURL() const { return bundleURL_; }

 private:
  URL bundleURL_;
};

class BundleLocator {
 public:
  virtual ~BundleLocator() = default;
  // The bundle that holds the code of `cls` ("bundleForClass:").
  virtual Bundle bundleForClass(const std::type_info& cls) = 0;
};

}  // namespace orvane
