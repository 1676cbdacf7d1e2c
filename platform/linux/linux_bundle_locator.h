// LinuxBundleLocator: "bundleForClass:" on Linux. The bundle of a class is found from
// the module (shared object or program) that holds the class's type information: the
// real path of that module, then the nearest folder above it whose name ends in
// ".appex", else the module's own folder. Stateless and safe across threads.
#pragma once

#include <string>
#include <string_view>
#include <typeinfo>

#include "platform/foundation/bundle.h"

namespace orvane::linux_platform {

// The bundle folder for a module at modulePath (a real, absolute path): the nearest
// folder above it whose name ends in ".appex", else the folder holding it.
std::string bundlePathForModule(std::string_view modulePath);

// The real path of the module that holds address, or "" when none is known.
std::string modulePathOf(const void* address);

class LinuxBundleLocator : public BundleLocator {
 public:
  Bundle bundleForClass(const std::type_info& cls) override;
};

}  // namespace orvane::linux_platform
