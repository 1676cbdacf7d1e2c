// A small extension module for the tests of loading extensions: its principal class
// "OrvaneTestSync" answers every menu request with a menu titled with the bundle URL
// that the platform gives for its class.
#include <memory>
#include <string>
#include <typeinfo>

#include "platform/findersync/class_registry.h"
#include "platform/platform.h"

namespace {

class TestSync : public orvane::FinderSync {
 public:
  explicit TestSync(orvane::Platform& platform)
      : FinderSync(platform),
        bundle_(platform.bundles.bundleForClass(typeid(*this)).bundleURL().absoluteString()) {}

  std::shared_ptr<orvane::Menu> menu(orvane::MenuKind) override {
    return std::make_shared<orvane::Menu>(bundle_);
  }

 private:
  std::string bundle_;
};

const orvane::ClassRegistration registration("OrvaneTestSync", [](orvane::Platform& platform) {
  return std::make_unique<TestSync>(platform);
});

}  // namespace

extern "C" __attribute__((visibility("default"))) orvane::ClassRegistry* orvane_class_registry() {
  return &orvane::ClassRegistry::shared();
}
