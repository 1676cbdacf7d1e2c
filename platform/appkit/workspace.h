// Workspace: plays NSWorkspace (its notification centre, applications by bundle
// identifier, file icons, opening URLs with an application) and
// NSWorkspaceOpenConfiguration.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/appkit/image.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/url.h"

namespace orvane {

inline constexpr std::string_view workspaceDidMountNotification = "NSWorkspaceDidMountNotification";
inline constexpr std::string_view workspaceDidUnmountNotification =
    "NSWorkspaceDidUnmountNotification";

struct WorkspaceOpenConfiguration {
  bool activates = true;  // "setActivates:"
};

class Workspace {
 public:
  // Called once the open request has been carried out or has failed; the text says
  // what went wrong.
  using CompletionHandler = std::function<void(std::optional<std::string> error)>;

  virtual ~Workspace() = default;

  // The workspace's own notification centre, which posts the mount and unmount
  // notifications.
  virtual NotificationCenter& notificationCenter() = 0;
  // "URLForApplicationWithBundleIdentifier:": the application's bundle, or none.
  virtual std::optional<URL> urlForApplication(std::string_view bundleIdentifier) = 0;
  // The same answer written into url, whose storage is reused, for a caller that asks
  // for one application after another: true when there is one; url is left alone
  // when there is none.
  virtual bool assignURLForApplication(std::string_view bundleIdentifier, URL& url) {
    std::optional<URL> found = urlForApplication(bundleIdentifier);
    if (found) url = std::move(*found);
    return found.has_value();
  }
  // "iconForFile:": the icon of the file or application at path; never null on a
  // real platform. The image may be shared with other callers, as AppKit's cached
  // icons are: copy it to change its size.
  virtual std::shared_ptr<const Image> iconForFile(std::string_view path) = 0;
  // "openURLs:withApplicationAtURL:configuration:completionHandler:". Asynchronous;
  // an empty handler means nobody observes the outcome.
  virtual void openURLs(const std::vector<URL>& urls, const URL& applicationURL,
                        const WorkspaceOpenConfiguration& configuration,
                        CompletionHandler completionHandler) = 0;
};

}  // namespace orvane
