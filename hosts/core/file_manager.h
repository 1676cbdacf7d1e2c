// FileManager: the file manager a host module runs in, as its messages name it to the
// person: what it is called, how Orvane is installed for it and how it is restarted.
#pragma once

#include <string>

namespace orvane::hosts {

struct FileManager {
  std::string name;           // "GNOME Files"
  std::string installOption;  // of scripts/install: "--nautilus"
  std::string restart;        // the command that restarts it: "nautilus -q"
};

}  // namespace orvane::hosts
