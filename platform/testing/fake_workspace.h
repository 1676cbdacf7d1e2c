// FakeWorkspace: a workspace for tests, with its own notification centre. A test
// installs applications by bundle identifier and icons by path (any other path gets
// a 32 × 32 generic icon named "icon:<path>"); an icon can be one whose copy is not
// an image. Every request to open URLs is recorded, with its configuration and
// whether a completion handler came with it; nothing is opened. Safe to use from
// several threads.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/appkit/image.h"
#include "platform/appkit/workspace.h"
#include "platform/foundation/notification_center.h"

namespace orvane::testing {

// An icon whose "copy" is not an image.
class NonImageIcon : public Image {
 public:
  using Image::Image;
  std::shared_ptr<Image> copy() const override { return nullptr; }
};

class FakeWorkspace : public Workspace {
 public:
  struct OpenRequest {
    std::vector<URL> urls;
    URL applicationURL;
    WorkspaceOpenConfiguration configuration;
    bool hasCompletionHandler;
  };

  NotificationCenter& notificationCenter() override { return notificationCenter_; }

  std::optional<URL> urlForApplication(std::string_view bundleIdentifier) override {
    std::lock_guard lock(mutex_);
    auto it = applications_.find(std::string(bundleIdentifier));
    if (it == applications_.end()) return std::nullopt;
    return it->second;
  }

  std::shared_ptr<const Image> iconForFile(std::string_view path) override {
    std::lock_guard lock(mutex_);
    iconPaths_.emplace_back(path);
    auto it = icons_.find(std::string(path));
    if (it != icons_.end()) return it->second;
    return std::make_shared<Image>("icon:" + std::string(path), Size{32, 32});
  }

  void openURLs(const std::vector<URL>& urls, const URL& applicationURL,
                const WorkspaceOpenConfiguration& configuration,
                CompletionHandler completionHandler) override {
    std::lock_guard lock(mutex_);
    openRequests_.push_back(
        {urls, applicationURL, configuration, static_cast<bool>(completionHandler)});
  }

  // Test controls.
  void installApplication(std::string bundleIdentifier, URL url) {
    std::lock_guard lock(mutex_);
    applications_.insert_or_assign(std::move(bundleIdentifier), std::move(url));
  }
  void setIcon(std::string path, std::shared_ptr<Image> icon) {
    std::lock_guard lock(mutex_);
    icons_.insert_or_assign(std::move(path), std::move(icon));
  }
  // Makes the icon of path one whose copy is not an image.
  void setNonImageIcon(const std::string& path) {
    setIcon(path, std::make_shared<NonImageIcon>("not-an-image:" + path, Size{32, 32}));
  }
  void postNotification(std::string_view name) {
    notificationCenter_.post(Notification{std::string(name)});
  }

  std::vector<OpenRequest> openRequests() const {
    std::lock_guard lock(mutex_);
    return openRequests_;
  }
  std::vector<std::string> iconPaths() const {
    std::lock_guard lock(mutex_);
    return iconPaths_;
  }

 private:
  NotificationCenter notificationCenter_;
  mutable std::mutex mutex_;
  std::map<std::string, URL> applications_;
  std::map<std::string, std::shared_ptr<Image>> icons_;
  std::vector<OpenRequest> openRequests_;
  std::vector<std::string> iconPaths_;
};

}  // namespace orvane::testing
