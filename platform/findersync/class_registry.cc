/*
 * Maps class names to factories and turns an extension bundle into a live FinderSync object. The
 * first extensionMain reads and decodes the bundle's property list, then passes the value to the
 * second, which takes the class name from it, looks up the factory and calls it. Each step that
 * fails ends the call with a text in place of the object.
 */
#include "platform/findersync/class_registry.h"

#include <fstream>
#include <iterator>
#include <vector>

#include "platform/foundation/property_list.h"

namespace orvane {

void ClassRegistry::registerClass(std::string name, PrincipalClassFactory factory) {
  // A second registration under the same name replaces the first.
  classes_[std::move(name)] = std::move(factory);
}

const PrincipalClassFactory* ClassRegistry::lookup(std::string_view name) const {
  auto it = classes_.find(name);
  // The pointer refers into the map, whose nodes stay put when other names are added.
  return it == classes_.end() ? nullptr : &it->second;
}

ClassRegistry& ClassRegistry::shared() {
  // Built on the first call, so a static ClassRegistration in another source file can use it
  // whatever the initialisation order.
  static ClassRegistry registry;
  return registry;
}

std::variant<std::unique_ptr<FinderSync>, std::string> extensionMain(const URL& extensionBundleURL,
                                                                     const ClassRegistry& registry,
                                                                     Platform& platform) {
  const std::string infoPath = extensionBundleURL.path() + "/Contents/Info.plist";
  std::ifstream in(infoPath, std::ios::binary);
  if (!in) return "cannot read " + infoPath;
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
  auto decoded = plist::decode(bytes);
  if (auto* error = std::get_if<plist::Error>(&decoded)) {
    return infoPath + " is not a property list: " + error->message;
  }
  return extensionMain(extensionBundleURL, std::get<plist::Value>(decoded), registry, platform);
}

std::variant<std::unique_ptr<FinderSync>, std::string> extensionMain(const URL& extensionBundleURL,
                                                                     const plist::Value& info,
                                                                     const ClassRegistry& registry,
                                                                     Platform& platform) {
  const plist::Value* extension = info.find("NSExtension");
  const plist::Value* principal =
      extension ? extension->find("NSExtensionPrincipalClass") : nullptr;
  // One test covers a missing NSExtension, a missing class key and a value that is not a string.
  if (!principal || !principal->string()) {
    return extensionBundleURL.path() +
           "/Contents/Info.plist names no NSExtension / NSExtensionPrincipalClass";
  }
  const PrincipalClassFactory* factory = registry.lookup(*principal->string());
  if (!factory) return "no class is registered under the name \"" + *principal->string() + "\"";
  std::unique_ptr<FinderSync> instance = (*factory)(platform);
  // A null from the factory becomes a text, so a returned pointer is never null.
  if (!instance) return "the class \"" + *principal->string() + "\" could not be instantiated";
  return instance;
}

}  // namespace orvane
