// Preferences: plays CoreFoundation preferences (CFPreferencesCopyValue,
// CFPreferencesSetValue, CFPreferencesSynchronize) for the current user and any host.
//
// A domain is a reverse-DNS name ("com.orvane.app.finder-menu"). Each service keeps
// its own view of a domain; `synchronize` publishes this view's changes and takes in
// what other processes wrote. No call throws; failure shows as an absent value or false.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/property_list.h"

namespace orvane {

class Preferences {
 public:
  virtual ~Preferences() = default;

  // The value of key in domain as this view holds it, or none.
  virtual std::optional<plist::Value> copyValue(std::string_view key, std::string_view domain) = 0;
  // Sets key in this view; an absent value removes the key. The change is pending
  // until `synchronize`. A refused domain (read-only, or not a valid name) ignores it.
  virtual void setValue(std::string_view key, std::optional<plist::Value> value,
                        std::string_view domain) = 0;
  // Writes this view's pending changes for domain and reloads it. False when the
  // domain's name is refused, a write to a read-only domain was refused since the last
  // synchronisation, or the write failed; a failed write leaves the stored domain as it
  // was and drops the pending changes.
  virtual bool synchronize(std::string_view domain) = 0;
  // The keys of domain as this view holds them (CFPreferencesCopyKeyList), in no
  // particular order.
  virtual std::vector<std::string> copyKeyList(std::string_view domain) = 0;

  // Why a domain's stored values cannot be used although something is stored.
  struct Problem {
    enum class Kind {
      // The domain's own file exists but cannot be read or decoded; moving it aside
      // lets the domain start afresh.
      damagedFile,
      // The folder of the preference files (or a file every domain needs) cannot be
      // used or trusted; `fix` says what the person can do.
      unusableFolder,
    };
    Kind kind;
    std::string path;  // the file or folder concerned
    std::string what;  // what is wrong, to follow the path: "is a FIFO"
    std::string fix;   // for a folder: "run `chmod 700 '/home/ann/.config/orvane'`"
  };
  // Why this view of domain holds nothing of what is stored there, as its last read
  // found (reading the domain on first use), or why its last write was refused; none
  // when the domain reads and writes normally or nothing is stored. While the stored
  // values cannot be used, every write to the domain is refused. A service whose
  // storage cannot fail in these ways keeps the default.
  virtual std::optional<Problem> problem(std::string_view /*domain*/) { return std::nullopt; }

  // The process's own service (the user's preference files on Linux). Defined by the
  // platform implementation that the program links.
  static Preferences& standard();
};

}  // namespace orvane
