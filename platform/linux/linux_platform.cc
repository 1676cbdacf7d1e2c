/*
 * Builds the Linux services as one object and starts extensions against them. Impl owns the
 * services and a Platform that refers to them, and the accessors hand out references into it,
 * valid only while the LinuxPlatform lives. loadExtension takes such a Platform, checks the bundle
 * from the outside in (URL, Info.plist, executable, module file), and only then runs the module's
 * code to build its principal class. Each check that fails ends the load with a sentence for the
 * user.
 */
#include "platform/linux/linux_platform.h"

#include <dlfcn.h>

#include <exception>
#include <utility>

#include "platform/appkit/menu.h"
#include "platform/findersync/class_registry.h"
#include "platform/linux/bundle_info.h"
#include "platform/linux/file_preferences.h"
#include "platform/linux/linux_bundle_locator.h"
#include "platform/linux/linux_file_manager.h"
#include "platform/linux/linux_workspace.h"
#include "platform/linux/module_file.h"
#include "platform/linux/pasteboard_command_line.h"
#include "platform/linux/problem_log.h"

namespace orvane::linux_platform {

namespace {

// Fields not copied here, such as fileCheckInterval and mountPaths, keep the defaults of
// WorkspaceOptions.
WorkspaceOptions workspaceOptions(const Options& options) {
  WorkspaceOptions result;
  result.applicationDirectories = options.applicationDirectories;
  result.dryRunOpen = options.dryRunOpen;
  result.appEnded = options.appEnded;
  result.watchChanges = options.watchChanges;
  return result;
}

// The transparent comparator makes this a different set type, so the domains are copied one by
// one; it allows lookup by string_view without building a string.
std::set<std::string, std::less<>> readOnly(const std::set<std::string>& domains) {
  return {domains.begin(), domains.end()};
}

}  // namespace

// Members are built in the order declared, whatever the initializer list says, and destroyed in
// reverse. So problems must stay ahead of workspace and ownPasteboard, which are given it when
// constructed.
struct LinuxPlatform::Impl {
  explicit Impl(const Options& options)
      : workspace(problems, workspaceOptions(options)),
        ownPasteboard(problems),
        preferences(FilePreferences::userFolder(), readOnly(options.readOnlyPreferenceDomains)),
        platform{fileManager, workspace, options.pasteboard ? *options.pasteboard : ownPasteboard,
                 controller,  bundles,   menus,
                 preferences} {}

  // The services come before `platform`, which refers to them.
  ProblemLog problems;
  LinuxFileManager fileManager;
  LinuxWorkspace workspace;
  // Built even when the host supplies a pasteboard; platform then refers to the host's, which must
  // outlive this object.
  CommandLinePasteboard ownPasteboard;
  FinderSyncController controller;
  LinuxBundleLocator bundles;
  MenuFactory menus;
  FilePreferences preferences;
  Platform platform;
};

LinuxPlatform::LinuxPlatform(const Options& options) : impl_(std::make_unique<Impl>(options)) {}

// Defined here because unique_ptr needs the complete Impl to delete it.
LinuxPlatform::~LinuxPlatform() = default;

Platform& LinuxPlatform::platform() { return impl_->platform; }

FinderSyncController& LinuxPlatform::controller() { return impl_->controller; }

std::vector<std::string> LinuxPlatform::takeProblems() { return impl_->problems.take(); }

LinuxWorkspace& LinuxPlatform::workspace() { return impl_->workspace; }

LoadedExtension::LoadedExtension(void* module, std::unique_ptr<FinderSync> instance)
    : module_(module), instance_(std::move(instance)) {}

// The module is never closed: the instance may have left code of the module behind in
// the platform (observer blocks in the workspace's notification centre, menu items
// naming it as their target), which must stay callable for the life of the process.
LoadedExtension::~LoadedExtension() = default;

// The moved-from object holds no instance, so instance() must not be called on it.
LoadedExtension::LoadedExtension(LoadedExtension&& other) noexcept
    : module_(std::exchange(other.module_, nullptr)), instance_(std::move(other.instance_)) {}

LoadedExtension& LoadedExtension::operator=(LoadedExtension&& other) noexcept {
  if (this != &other) {
    // Destroys the instance held before, whose code is still loaded because its module is not
    // closed; only the old handle is forgotten.
    instance_ = std::move(other.instance_);
    module_ = std::exchange(other.module_, nullptr);
  }
  return *this;
}

std::variant<LoadedExtension, std::string> loadExtension(const URL& extensionBundleURL,
                                                         Platform& platform) {
  const std::string where = extensionBundleURL.isFileURL() ? extensionBundleURL.path()
                                                           : extensionBundleURL.absoluteString();
  const std::string failure = "The extension at " + where + " could not be loaded: ";
  const std::string fix = " Build or reinstall the extension.";
  // A relative path such as "Foo.appex" is refused, as is one with a NUL, which C calls would cut
  // short.
  if (!extensionBundleURL.isFileURL() || where.empty() || where[0] != '/' ||
      where.find('\0') != std::string::npos) {
    return failure + "it is not a local bundle folder." + fix;
  }
  auto info = readInfoPlist(where);
  if (auto* error = std::get_if<std::string>(&info)) return failure + *error + "." + fix;
  std::string why;
  const std::optional<std::string> executable =
      executablePath(where, std::get<plist::Value>(info), why);
  if (!executable) return failure + why + "." + fix;
  // dlopen trusts the file: a truncated one crashes the host when its pages are touched.
  if (auto problem = unloadableModule(*executable)) {
    return failure + *executable + " " + *problem + "." + fix;
  }

  // RTLD_NOW resolves undefined functions here, so a missing one fails the load with a message
  // instead of ending the process at its first call. RTLD_LOCAL keeps the module's symbols out of
  // later lookups by other modules, so several extensions can export the same registry function.
  void* module = ::dlopen(executable->c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    // Read straight after the failure, since another dl call could replace the text; it can be
    // null, hence the fallback.
    const char* error = ::dlerror();
    return failure + (error ? std::string(error) : *executable + " cannot be opened") + "." + fix;
  }
  using RegistryFunction = ClassRegistry* (*)();
  auto registryFunction =
      reinterpret_cast<RegistryFunction>(::dlsym(module, "orvane_class_registry"));
  if (!registryFunction) {
    return failure + *executable + " does not export orvane_class_registry." + fix;
  }
  // Code from the module runs from here on, and whatever it throws becomes text instead of
  // reaching the host. The second handler takes exceptions not derived from std::exception, which
  // have no message to quote.
  try {
    ClassRegistry* registry = registryFunction();
    if (!registry) return failure + *executable + " gave no class registry." + fix;
    auto built =
        extensionMain(extensionBundleURL, std::get<plist::Value>(info), *registry, platform);
    // Once the error text is ruled out, the variant holds the instance, and the std::get below
    // cannot throw.
    if (auto* error = std::get_if<std::string>(&built)) return failure + *error + "." + fix;
    return LoadedExtension(module, std::move(std::get<std::unique_ptr<FinderSync>>(built)));
  } catch (const std::exception& error) {
    return failure + "its principal class failed to start (" + error.what() + ").";
  } catch (...) {
    return failure + "its principal class failed to start.";
  }
}

}  // namespace orvane::linux_platform
