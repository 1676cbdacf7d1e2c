// ClassRegistry and extensionMain: play the runtime's class list and NSExtensionMain.
// A module registers its principal classes by name; extension main reads the
// extension bundle's Info.plist (NSExtension / NSExtensionPrincipalClass) and builds
// the class that it names.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "platform/findersync/finder_sync.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/url.h"

namespace orvane {

using PrincipalClassFactory = std::function<std::unique_ptr<FinderSync>(Platform&)>;

class ClassRegistry {
 public:
  void registerClass(std::string name, PrincipalClassFactory factory);
  // The factory registered under name, or nullptr.
  const PrincipalClassFactory* lookup(std::string_view name) const;

  // The classes of this module (one registry per loaded image).
  static ClassRegistry& shared();

 private:
  std::map<std::string, PrincipalClassFactory, std::less<>> classes_;
};

// Registers a class in ClassRegistry::shared() when the module is loaded:
//   const ClassRegistration registration("OrvaneFinderSync", factory);
struct ClassRegistration {
  ClassRegistration(std::string name, PrincipalClassFactory factory) {
    ClassRegistry::shared().registerClass(std::move(name), std::move(factory));
  }
};

// The one symbol an extension module exports. A module links its own copy of the
// platform with every other symbol hidden, so ClassRegistry::shared() inside it holds
// that module's classes alone; a host that loads the module (dlopen) finds them by
// looking this function up (dlsym) and calling it. The module's code defines it.
inline constexpr const char* classRegistrySymbol = "orvane_class_registry";
extern "C" ClassRegistry* orvane_class_registry();

// Reads Contents/Info.plist of the bundle at extensionBundleURL, takes the principal
// class named under NSExtension / NSExtensionPrincipalClass, and builds it from the
// registry with the platform. The text says why it could not.
std::variant<std::unique_ptr<FinderSync>, std::string> extensionMain(const URL& extensionBundleURL,
                                                                     const ClassRegistry& registry,
                                                                     Platform& platform);

// The same, with the bundle's Info.plist already read (as a host that checked the
// file itself has it).
std::variant<std::unique_ptr<FinderSync>, std::string> extensionMain(const URL& extensionBundleURL,
                                                                     const plist::Value& info,
                                                                     const ClassRegistry& registry,
                                                                     Platform& platform);

}  // namespace orvane
