/*
 * Turns an application bundle's Info.plist into a BundleInfo, and writes, undoes and removes the
 * wrapper bundles that stand for desktop applications. Problems come back as text or false rather
 * than as a partly filled result. WrapperBundleUndo has to be built before writeWrapperBundle
 * runs, because it looks at what is missing on disk at that moment. Removal reads the bundle again
 * through readApplicationBundle and goes by the desktop entry key that writing put there.
 */
#include "app/app_bundles.h"

#include <glib.h>

#include <system_error>

#include "app/app_paths.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/text.h"
#include "platform/linux/bundle_info.h"

namespace orvane::app {

namespace {

// Compares the paths as text after normalising both, so it also answers for paths that do not
// exist yet. For the folder /d/Applications, /d/Applications/a.app gives "a.app" and is inside,
// /d/x gives "../x" and is not, and the folder itself gives "." and does not count as inside
// itself.
bool isInside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const auto relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
  return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

// An empty string counts as a missing key, so a blank display name falls through to the next
// choice and a blank identifier is refused.
std::optional<std::string> nonEmptyString(const plist::Value& info, std::string_view key) {
  auto value = linux_platform::stringValue(info, key);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

}  // namespace

std::variant<BundleInfo, std::string> readApplicationBundle(const std::filesystem::path& bundle) {
  const std::string folderName = bundle.filename().string();
  const std::string extension = bundle.extension().string();
  std::error_code error;
  // This follows symbolic links: a link to a folder passes as a folder, and a link to nothing
  // counts as not found.
  const auto status = std::filesystem::status(bundle, error);
  if (status.type() == std::filesystem::file_type::not_found)
    return bundle.string() +
           " does not exist; give the path of an application bundle (a folder whose name "
           "ends in \".app\")";
  // The type is none when the status could not be determined, for instance for lack of permission;
  // then error holds the reason.
  if (status.type() == std::filesystem::file_type::none)
    return bundle.string() + " cannot be read: " + error.message();
  if (status.type() != std::filesystem::file_type::directory)
    return bundle.string() +
           " is not a folder; an application bundle is a folder whose name ends in \".app\"";
  if (text::asciiLowercase(extension) != ".app")
    return bundle.string() + " is not an application bundle (its name must end in \".app\")";
  const auto infoPath = linux_platform::infoPlistPath(bundle.string());
  // The link itself is looked at here, not its target, so an Info.plist that is a broken link gets
  // past this check and is left to readInfoPlist.
  if (std::filesystem::symlink_status(infoPath, error).type() ==
      std::filesystem::file_type::not_found)
    return bundle.string() +
           " has no Contents/Info.plist; an application bundle holds one that names at least "
           "its CFBundleIdentifier";
  auto read = linux_platform::readInfoPlist(bundle.string());
  if (auto* problem = std::get_if<std::string>(&read)) return *problem;
  const auto& info = std::get<plist::Value>(read);

  BundleInfo result;
  const auto identifier = nonEmptyString(info, "CFBundleIdentifier");
  if (!identifier)
    return infoPath +
           " names no CFBundleIdentifier; add one (a reverse-DNS name such as com.example.Tool)";
  result.identifier = *identifier;
  if (auto name = nonEmptyString(info, "CFBundleDisplayName")) {
    result.name = *name;
  } else if (auto bundleName = nonEmptyString(info, "CFBundleName")) {
    result.name = *bundleName;
  } else {
    // The extension was checked above, so exactly its four characters are cut: "Tool.APP" gives
    // "Tool". A folder called just ".app" has no extension in std::filesystem terms and was
    // refused earlier, so the name is not empty here.
    result.name = folderName.substr(0, folderName.size() - extension.size());
  }
  // Stays unset for a bundle without the key; removeWrapperBundle takes that to mean the bundle is
  // not one of the app's own.
  result.desktopEntry = nonEmptyString(info, desktopEntryKey);
  result.executable = nonEmptyString(info, "CFBundleExecutable");
  return result;
}

std::filesystem::path wrapperBundlePath(const DesktopApplication& application) {
  // The suffix is appended as text because identifiers contain dots: replacing the extension of
  // org.gnome.TextEditor would lose "TextEditor".
  return wrapperBundlesFolder() / (application.identifier + ".app");
}

std::variant<std::filesystem::path, std::string> writeWrapperBundle(
    const DesktopApplication& application) {
  const auto bundle = wrapperBundlePath(application);
  const auto contents = bundle / "Contents";
  std::error_code error;
  // Makes missing parents as well, and an existing folder is no error, so a bundle can be
  // rewritten in place. A failure further down leaves these folders behind; the caller clears them
  // with WrapperBundleUndo.
  std::filesystem::create_directories(contents, error);
  if (error) return "could not make the folder " + contents.string() + ": " + error.message();

  plist::Dictionary info;
  info.emplace_back("CFBundleIdentifier", plist::Value(application.identifier));
  info.emplace_back("CFBundleName", plist::Value(application.name));
  info.emplace_back("CFBundlePackageType", plist::Value("APPL"));
  // This key is what later marks the bundle as a wrapper; without it removeWrapperBundle would
  // leave the bundle on disk.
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
    // The message is copied into the string before the GError that owns it is freed.
    std::string message = "could not write " + infoPath.string() + ": " +
                          (gerror ? gerror->message : "unknown error");
    if (gerror) g_error_free(gerror);
    return message;
  }
  return bundle;
}

WrapperBundleUndo::WrapperBundleUndo(const std::filesystem::path& bundle) {
  // The bundle and the folders above it, up to "orvane" in the data folder, that are
  // not there yet, deepest first.
  const auto top = wrapperBundlesFolder().parent_path();
  std::error_code error;
  // Walks upwards from the bundle. If only the data folder exists, made_ becomes a.app,
  // Applications, orvane; if Applications exists too, it holds just a.app. A bundle that lies
  // outside the data folder records nothing.
  for (auto path = bundle; isInside(path, top.parent_path()); path = path.parent_path()) {
    // Stops at the first path that exists or whose state is unclear, so undo() never touches it or
    // its parents. A bundle that was already there leaves made_ empty, and undo() then does
    // nothing.
    if (std::filesystem::symlink_status(path, error).type() !=
        std::filesystem::file_type::not_found)
      break;
    made_.push_back(path);
    if (path == top) break;
  }
}

void WrapperBundleUndo::undo() const {
  std::error_code error;
  // The order matters: a parent can only be empty once the entries below it are gone. Errors are
  // ignored, so a folder that has gained another bundle meanwhile simply stays.
  for (std::size_t i = 0; i < made_.size(); ++i) {
    // Only the bundle is removed with what it holds; a folder above it goes only when
    // it is empty.
    if (i == 0) {
      std::filesystem::remove_all(made_[i], error);
    } else {
      std::filesystem::remove(made_[i], error);
    }
  }
}

bool removeWrapperBundle(const std::filesystem::path& bundle) {
  if (!isInside(bundle, wrapperBundlesFolder())) return true;
  auto info = readApplicationBundle(bundle);
  // A bundle that cannot be read, or is already gone, is left alone and counts as success, as does
  // one without a desktop entry.
  if (const auto* read = std::get_if<BundleInfo>(&info); !read || !read->desktopEntry) return true;
  std::error_code error;
  std::filesystem::remove_all(bundle, error);
  return !error;
}

}  // namespace orvane::app
