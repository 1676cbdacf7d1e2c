// The extension module's one exported symbol: the registry of the classes this module
// holds, for the host that loads it (see platform/findersync/class_registry.h).
#include "platform/findersync/class_registry.h"

extern "C" __attribute__((visibility("default"))) orvane::ClassRegistry* orvane_class_registry() {
  return &orvane::ClassRegistry::shared();
}
