#include "app/app_bundles.h"

#include <glib.h>

#include <system_error>

#include "app/app_paths.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/text.h"
#include "platform/linux/bundle_info.h"

namespace orvane::app {

namespace {

bool isInside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const auto relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
  return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

std::optional<std::string> nonEmptyString(const plist::Value& info, std::string_view key) {
  auto value = linux_platform::stringValue(info, key);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

}  // namespace

std::variant<BundleInfo, std::string> readApplicationBundle(const std::filesystem::path& bundle) {
  const std::string folderName = bundle.filename().string();
  const std::string extension = bundle.extension().string();
  if (text::asciiLowercase(extension) != ".app")
    return bundle.string() + " is not an application bundle (its name must end in \".app\")";
  std::error_code error;
  if (!std::filesystem::is_directory(bundle, error)) return bundle.string() + " is not a folder";
  auto read = linux_platform::readInfoPlist(bundle.string());
  if (auto* problem = std::get_if<std::string>(&read)) return *problem;
  const auto& info = std::get<plist::Value>(read);

  BundleInfo result;
  const auto identifier = nonEmptyString(info, "CFBundleIdentifier");
  if (!identifier)
    return linux_platform::infoPlistPath(bundle.string()) + " names no CFBundleIdentifier";
  result.identifier = *identifier;
  if (auto name = nonEmptyString(info, "CFBundleDisplayName")) {
    result.name = *name;
  } else if (auto bundleName = nonEmptyString(info, "CFBundleName")) {
    result.name = *bundleName;
  } else {
    result.name = folderName.substr(0, folderName.size() - extension.size());
  }
  result.desktopEntry = nonEmptyString(info, desktopEntryKey);
  result.executable = nonEmptyString(info, "CFBundleExecutable");
  return result;
}

std::filesystem::path wrapperBundlePath(const DesktopApplication& application) {
  return wrapperBundlesFolder() / (application.identifier + ".app");
}

std::variant<std::filesystem::path, std::string> writeWrapperBundle(
    const DesktopApplication& application) {
  const auto bundle = wrapperBundlePath(application);
  const auto contents = bundle / "Contents";
  std::error_code error;
  std::filesystem::create_directories(contents, error);
  if (error) return "could not make the folder " + contents.string() + ": " + error.message();

  plist::Dictionary info;
  info.emplace_back("CFBundleIdentifier", plist::Value(application.identifier));
  info.emplace_back("CFBundleName", plist::Value(application.name));
  info.emplace_back("CFBundlePackageType", plist::Value("APPL"));
  info.emplace_back(std::string(desktopEntryKey), plist::Value(application.identifier));
  auto encoded = plist::encodeBinary(plist::Value(std::move(info)));
  if (const auto* failure = std::get_if<plist::Error>(&encoded))
    return "could not encode the wrapper bundle of " + application.identifier + ": " +
           failure->message;
  const auto& bytes = std::get<plist::Data>(encoded);

  const auto infoPath = contents / "Info.plist";
  GError* gerror = nullptr;
  // Temporary file, fsync and rename: a reader sees the old Info.plist or the new one.
  if (!g_file_set_contents_full(infoPath.c_str(), reinterpret_cast<const char*>(bytes.data()),
                                static_cast<gssize>(bytes.size()),
                                static_cast<GFileSetContentsFlags>(G_FILE_SET_CONTENTS_CONSISTENT |
                                                                   G_FILE_SET_CONTENTS_DURABLE),
                                0644, &gerror)) {
    std::string message = "could not write " + infoPath.string() + ": " +
                          (gerror ? gerror->message : "unknown error");
    if (gerror) g_error_free(gerror);
    return message;
  }
  return bundle;
}

bool removeWrapperBundle(const std::filesystem::path& bundle) {
  if (!isInside(bundle, wrapperBundlesFolder())) return true;
  auto info = readApplicationBundle(bundle);
  if (const auto* read = std::get_if<BundleInfo>(&info); !read || !read->desktopEntry) return true;
  std::error_code error;
  std::filesystem::remove_all(bundle, error);
  return !error;
}

}  // namespace orvane::app
