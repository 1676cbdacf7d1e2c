#include "platform/linux/linux_workspace.h"

#include <dirent.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixmounts.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>
#include <utility>
#include <variant>

#include "platform/foundation/text.h"
#include "platform/linux/bundle_info.h"
#include "platform/linux/desktop_entry_lookup.h"
#include "platform/linux/linux_file_manager.h"
#include "platform/linux/process.h"

namespace orvane::linux_platform {

namespace {

// Icons are kept for this many paths at most; the cache starts afresh beyond.
constexpr std::size_t maximumCachedIcons = 1024;
constexpr std::size_t maximumCachedApplications = 1024;
constexpr Size iconSize{32, 32};
// A thread's memo keeps this many applications at most (a menu asks for at most 16).
constexpr std::size_t maximumRecentApplications = 32;
constexpr const char* genericIcon = "text-x-generic";

// Takes ownership of a GObject reference.
struct ObjectReference {
  explicit ObjectReference(gpointer object) : object(object) {}
  ~ObjectReference() {
    if (object) g_object_unref(object);
  }
  ObjectReference(const ObjectReference&) = delete;
  ObjectReference& operator=(const ObjectReference&) = delete;
  gpointer object;
};

// The icon as text, or "" when it has no text form.
std::string iconText(GIcon* icon) {
  if (!icon) return {};
  gchar* text = g_icon_to_string(icon);
  std::string result = text ? text : "";
  g_free(text);
  return result;
}

// The installed desktop application whose desktop entry ID is entry + ".desktop" (a
// wrapper names its entry without the suffix), found as GIO finds it; none for an ID
// that cannot name an entry.
DesktopEntryAnswer desktopApplication(const std::string& entry) {
  if (entry.empty()) return {};
  return lookUpDesktopEntry(entry + ".desktop");
}

// Adds what a desktop entry lookup read to what an answer is watched by.
template <typename WatchedFiles>
void watchConsulted(WatchedFiles& watched, const DesktopEntryAnswer& lookup) {
  for (const ConsultedFile& file : lookup.consulted) watched.push_back({file.path, file.stamp});
}

std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool endsWithApp(std::string_view name) {
  return name.size() > 4 && text::asciiLowercase(name.substr(name.size() - 4)) == ".app";
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
        hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::vector<std::string_view> mountNotifications(const std::vector<std::string>& before,
                                                 const std::vector<std::string>& after) {
  const std::set<std::string> old(before.begin(), before.end());
  const std::set<std::string> now(after.begin(), after.end());
  std::vector<std::string_view> names;
  if (std::any_of(now.begin(), now.end(), [&](const std::string& p) { return !old.contains(p); })) {
    names.push_back(workspaceDidMountNotification);
  }
  if (std::any_of(old.begin(), old.end(), [&](const std::string& p) { return !now.contains(p); })) {
    names.push_back(workspaceDidUnmountNotification);
  }
  return names;
}

std::string redactedURL(std::string_view url) {
  const std::size_t queryStart = url.find('?');
  if (queryStart == std::string_view::npos) return std::string(url);
  const std::size_t fragmentStart = url.find('#', queryStart);
  const std::size_t queryEnd = fragmentStart == std::string_view::npos ? url.size() : fragmentStart;
  std::string out(url.substr(0, queryStart + 1));
  std::string_view query = url.substr(queryStart + 1, queryEnd - queryStart - 1);
  bool first = true;
  while (true) {
    const std::size_t amp = query.find('&');
    const std::string_view item = query.substr(0, amp);
    if (!first) out += '&';
    first = false;
    const std::size_t equals = item.find('=');
    if (equals != std::string_view::npos && percentDecoded(item.substr(0, equals)) == "token") {
      out += item.substr(0, equals + 1);
      out += "…";
    } else {
      out += item;
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  out += url.substr(queryEnd);
  return out;
}

namespace {

std::uint64_t newWorkspaceIdentity() {
  static std::atomic<std::uint64_t> made{0};
  return made.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

// What a thread was last given, so that a menu asked for after another finds each
// favourite's answer where it lies. The applications are kept in the order they were
// first asked for, which is the menu's order, and each is looked for first where the one
// before it was found; with each, the icon answer asked for right after it (the icon of
// its location, or of the location the menu falls back on). Entries are found by
// comparing their texts, without a hash, and given without cacheMutex_: the memo
// belongs to its thread, and the answers it holds are never changed once shared, but for
// checkedAt, which is atomic. It holds only while the cache is as it was when it was
// filled (the same workspace, the same cacheVersion_), so that a request answered from
// it gets exactly the answer the cache would give; recentlyChecked still decides whether
// that answer may be given without looking at its files.
struct LinuxWorkspace::RecentAnswers {
  struct Application {
    std::string identifier;
    std::shared_ptr<const ApplicationAnswer> answer;
    std::string iconPath;  // the path of icon; icon is null while none was asked for
    std::shared_ptr<const IconAnswer> icon;
  };
  static constexpr std::size_t none = static_cast<std::size_t>(-1);

  // The entry for the identifier, or none.
  std::size_t find(std::string_view identifier) {
    const std::size_t count = applications.size();
    std::size_t at = next < count ? next : 0;
    for (std::size_t tried = 0; tried < count; ++tried) {
      if (applications[at].identifier == identifier) {
        next = at + 1;
        return at;
      }
      if (++at == count) at = 0;
    }
    return none;
  }

  std::uint64_t workspace = 0;  // LinuxWorkspace::identity_; 0 before any
  std::uint64_t version = 0;    // LinuxWorkspace::cacheVersion_ when filled
  std::vector<Application> applications;
  std::size_t next = 0;  // where the next identifier is looked for first
  // The entry the last request answered, while it was an application's: the next
  // request, if for an icon, is likely for the icon kept with it.
  std::size_t last = none;
};

LinuxWorkspace::RecentAnswers& LinuxWorkspace::recentAnswers() const {
  thread_local RecentAnswers recent;
  const std::uint64_t version = cacheVersion_.load(std::memory_order_acquire);
  if (recent.workspace != identity_ || recent.version != version) {
    recent.workspace = identity_;
    recent.version = version;
    recent.applications.clear();
    recent.next = 0;
    recent.last = RecentAnswers::none;
  }
  return recent;
}

void LinuxWorkspace::cacheChanged() {
  // Only ever written under cacheMutex_: a plain increment serves.
  cacheVersion_.store(cacheVersion_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

LinuxWorkspace::LinuxWorkspace(ProblemLog& problems, WorkspaceOptions options)
    : problems_(problems),
      options_(std::move(options)),
      checkInterval_(
          std::chrono::duration_cast<std::chrono::nanoseconds>(options_.fileCheckInterval).count()),
      identity_(newWorkspaceIdentity()) {
  const auto addFolder = [this](const char* dataDir) {
    if (!dataDir || dataDir[0] != '/') return;
    std::string folder = withoutTrailingSlashes(std::string(dataDir) + "/orvane/Applications");
    if (std::find(directories_.begin(), directories_.end(), folder) == directories_.end()) {
      directories_.push_back(std::move(folder));
    }
  };
  addFolder(g_get_user_data_dir());
  for (const gchar* const* dir = g_get_system_data_dirs(); dir && *dir; ++dir) addFolder(*dir);
  for (const std::string& extra : options_.applicationDirectories) {
    if (!extra.empty() && extra[0] == '/') {
      const std::string folder = withoutTrailingSlashes(extra);
      if (std::find(directories_.begin(), directories_.end(), folder) == directories_.end()) {
        directories_.push_back(folder);
      }
    }
  }

  if (!options_.watchChanges) return;
  mountPoints_ = options_.mountPaths ? options_.mountPaths() : unixMountPaths(true);
  mountMonitor_ = g_unix_mount_monitor_get();
  mountHandler_ =
      g_signal_connect(mountMonitor_, "mounts-changed", G_CALLBACK(onMountsChanged), this);
  applicationMonitor_ = g_app_info_monitor_get();
  applicationHandler_ =
      g_signal_connect(applicationMonitor_, "changed", G_CALLBACK(onApplicationsChanged), this);
}

LinuxWorkspace::~LinuxWorkspace() {
  if (!mountMonitor_) return;
  g_signal_handler_disconnect(mountMonitor_, mountHandler_);
  g_object_unref(mountMonitor_);
  g_signal_handler_disconnect(applicationMonitor_, applicationHandler_);
  g_object_unref(applicationMonitor_);
}

void LinuxWorkspace::onMountsChanged(void*, void* self) {
  static_cast<LinuxWorkspace*>(self)->mountsChanged();
}

void LinuxWorkspace::onApplicationsChanged(void*, void* self) {
  static_cast<LinuxWorkspace*>(self)->invalidateCaches();
}

void LinuxWorkspace::mountsChanged() {
  std::vector<std::string> now = options_.mountPaths ? options_.mountPaths() : unixMountPaths(true);
  const std::vector<std::string_view> names = mountNotifications(mountPoints_, now);
  mountPoints_ = std::move(now);
  for (std::string_view name : names) notificationCenter_.post(Notification{std::string(name)});
}

void LinuxWorkspace::invalidateCaches() { generation_.fetch_add(1); }

namespace {
std::int64_t steadyNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The steady clock (CLOCK_MONOTONIC) as of the last timer tick: a read of the time the
// kernel publishes, cheaper than steadyNow() and behind it by at most one tick.
[[gnu::always_inline]] inline std::int64_t coarseSteadyNow() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}
}  // namespace

std::size_t LinuxWorkspace::TextHash::operator()(std::string_view text) const {
  // Sixteen bytes at a time: the two words, each mixed with a constant of its own, are
  // multiplied into 128 bits, whose halves are folded together.
  __extension__ using Wide = unsigned __int128;
  constexpr std::uint64_t first = 0x9e3779b97f4a7c15ULL;
  constexpr std::uint64_t second = 0xd6e8feb86659fd93ULL;
  const auto fold = [](std::uint64_t a, std::uint64_t b) {
    const Wide product = static_cast<Wide>(a) * b;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
  };
  const auto load = [](const char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
  };
  std::uint64_t hash = text.size() ^ first;
  const char* bytes = text.data();
  const std::size_t size = text.size();
  if (size > 16) {
    // Whole blocks, then the last sixteen bytes, which may overlap the block before:
    // the length is part of the hash, so the overlap makes no two texts alike.
    const char* const last = bytes + size - 16;
    for (; bytes < last; bytes += 16)
      hash = fold(load(bytes) ^ first ^ hash, load(bytes + 8) ^ second);
    return static_cast<std::size_t>(fold(load(last) ^ first ^ hash, load(last + 8) ^ second));
  }
  // Up to sixteen bytes: two words, the second and any missing bytes zero, read with
  // fixed-size copies rather than one of variable length.
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  if (size > 8) {
    low = load(bytes);
    high = load(bytes + size - 8) >> (8 * (16 - size));
  } else if (size == 8) {
    low = load(bytes);
  } else if (size >= 4) {
    std::uint32_t head;
    std::uint32_t tail;
    std::memcpy(&head, bytes, 4);
    std::memcpy(&tail, bytes + size - 4, 4);
    low = head | (static_cast<std::uint64_t>(tail) << (8 * (size - 4)));
  } else if (size > 0) {
    low = static_cast<unsigned char>(bytes[0]) |
          static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[size / 2])) << 8 |
          static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[size - 1])) << 16;
  }
  return static_cast<std::size_t>(fold(low ^ first ^ hash, high ^ second));
}

bool LinuxWorkspace::recentlyChecked(const Provenance& answer) const {
  if (answer.generation != generation_.load()) return false;
  // Within the interval the coarse clock is precise enough: an answer is trusted for at
  // most one tick longer than the interval.
  return checkInterval_ > 0 &&
         coarseSteadyNow() - answer.checkedAt.load(std::memory_order_relaxed) < checkInterval_;
}

bool LinuxWorkspace::stillValid(const Provenance& answer) const {
  if (answer.generation != generation_.load()) return false;
  if (recentlyChecked(answer)) return true;
  const std::int64_t now = steadyNow();
  const bool unchanged =
      std::all_of(answer.watched.begin(), answer.watched.end(),
                  [](const Watched& file) { return FileStamp::of(file.path) == file.stamp; });
  if (unchanged) answer.checkedAt.store(now, std::memory_order_relaxed);
  return unchanged;
}

std::optional<URL> LinuxWorkspace::urlForApplication(std::string_view bundleIdentifier) {
  return applicationAnswer(bundleIdentifier)->url;
}

bool LinuxWorkspace::assignURLForApplication(std::string_view bundleIdentifier, URL& url) {
  RecentAnswers& recent = recentAnswers();
  recent.last = RecentAnswers::none;
  const std::size_t at = recent.find(bundleIdentifier);
  if (at != RecentAnswers::none) {
    const ApplicationAnswer& known = *recent.applications[at].answer;
    if (recentlyChecked(known)) {
      recent.last = at;
      if (!known.url) return false;
      url = *known.url;
      return true;
    }
  }
  {
    std::lock_guard lock(cacheMutex_);
    if (auto it = applications_.find(bundleIdentifier);
        it != applications_.end() && recentlyChecked(*it->second)) {
      // The memo is as the cache was when recentAnswers() looked, unless the cache
      // changed since: then it is left to the next request to fill. While it is, an
      // entry for the identifier holds this same answer.
      if (recent.version == cacheVersion_.load(std::memory_order_relaxed)) {
        if (at != RecentAnswers::none) {
          recent.last = at;
        } else if (recent.applications.size() < maximumRecentApplications) {
          recent.applications.push_back({std::string(bundleIdentifier), it->second, {}, nullptr});
          recent.last = recent.applications.size() - 1;
          recent.next = recent.applications.size();
        }
      }
      if (!it->second->url) return false;
      url = *it->second->url;
      return true;
    }
  }
  const std::shared_ptr<const ApplicationAnswer> answer = applicationAnswer(bundleIdentifier);
  if (!answer->url) return false;
  url = *answer->url;
  return true;
}

std::shared_ptr<const LinuxWorkspace::ApplicationAnswer> LinuxWorkspace::applicationAnswer(
    std::string_view bundleIdentifier) {
  std::shared_ptr<const ApplicationAnswer> cached;
  {
    std::lock_guard lock(cacheMutex_);
    if (auto it = applications_.find(bundleIdentifier); it != applications_.end()) {
      cached = it->second;
    }
  }
  if (cached && stillValid(*cached)) return cached;
  std::shared_ptr<const ApplicationAnswer> answer = lookUpApplication(bundleIdentifier);
  std::lock_guard lock(cacheMutex_);
  if (applications_.size() >= maximumCachedApplications) applications_.clear();
  applications_.insert_or_assign(std::string(bundleIdentifier), answer);
  cacheChanged();
  return answer;
}

std::shared_ptr<LinuxWorkspace::ApplicationAnswer> LinuxWorkspace::lookUpApplication(
    std::string_view bundleIdentifier) {
  auto made = std::make_shared<ApplicationAnswer>();
  ApplicationAnswer& answer = *made;
  // Taken first, so that a change of the desktop entries during the lookup leaves
  // this answer out of date.
  answer.generation = generation_.load();
  const std::string key = text::canonicalKey(bundleIdentifier);
  // The desktop entries looked at, whose change may change the answer.
  std::vector<Watched> entries;
  for (const std::string& folder : directories_) {
    const FileStamp folderStamp = FileStamp::of(folder);
    answer.watched.push_back({folder, folderStamp});
    if (!folderStamp.exists) continue;
    std::optional<FoundBundle> bundle = bundleInFolder(folder, folderStamp, key);
    if (!bundle) continue;
    std::string icon;
    if (bundle->desktopEntry) {
      const DesktopEntryAnswer application = desktopApplication(*bundle->desktopEntry);
      watchConsulted(entries, application);
      if (!application.entry) continue;  // the wrapped application is not installed
      icon = application.entry->icon;
    }
    if (auto url = URL::fileURL(bundle->path, true)) {
      // While the bundle and the desktop entries it depends on stay as they are, so does
      // the answer.
      answer.watched = {{infoPlistPath(bundle->path), bundle->info}};
      answer.watched.insert(answer.watched.end(), entries.begin(), entries.end());
      answer.checkedAt = steadyNow();
      if (!icon.empty()) {
        // The menu asks for the bundle's icon next: the wrapped entry just read gives
        // it, on the same conditions as lookUpIcon's answer.
        auto iconAnswer = std::make_shared<IconAnswer>();
        iconAnswer->generation = answer.generation;
        iconAnswer->watched = answer.watched;
        iconAnswer->checkedAt = answer.checkedAt.load();
        iconAnswer->source = std::move(icon);
        iconAnswer = withImage(std::move(iconAnswer));
        std::lock_guard lock(cacheMutex_);
        if (icons_.size() >= maximumCachedIcons) icons_.clear();
        icons_.insert_or_assign(url->path(), std::move(iconAnswer));
        cacheChanged();
      }
      answer.url = std::move(url);
      return made;
    }
  }
  // "No such application" holds until a folder of application bundles or a desktop
  // entry looked at changes.
  answer.watched.insert(answer.watched.end(), entries.begin(), entries.end());
  answer.checkedAt = steadyNow();
  return made;
}

std::optional<LinuxWorkspace::FoundBundle> LinuxWorkspace::bundleInFolder(const std::string& folder,
                                                                          const FileStamp& stamp,
                                                                          const std::string& key) {
  std::lock_guard lock(indexMutex_);
  FolderIndex& index = folders_[folder];
  // A bundle added, removed or renamed changes the folder; an Info.plist rewritten in
  // place changes only itself.
  const std::int64_t now = steadyNow();
  const std::int64_t interval =
      std::chrono::duration_cast<std::chrono::nanoseconds>(options_.fileCheckInterval).count();
  bool current = index.stamp.exists && index.stamp == stamp;
  if (current && !(interval > 0 && now - index.checkedAt < interval)) {
    current = std::all_of(index.all.begin(), index.all.end(), [](const FoundBundle& bundle) {
      return FileStamp::of(infoPlistPath(bundle.path)) == bundle.info;
    });
    if (current) index.checkedAt = now;
  }
  if (!current) {
    index = FolderIndex{stamp, {}, {}, now};
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
      while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.starts_with(".") || !endsWithApp(name)) continue;
        names.emplace_back(name);
      }
      ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      std::string path = folder;
      path += '/';
      path += name;
      const FileStamp infoStamp = FileStamp::of(infoPlistPath(path));
      auto info = readInfoPlist(path);
      const auto* dictionary = std::get_if<plist::Value>(&info);
      if (!dictionary) continue;
      const std::optional<std::string> identifier = stringValue(*dictionary, "CFBundleIdentifier");
      if (!identifier || identifier->empty()) continue;
      index.all.push_back({path, stringValue(*dictionary, desktopEntryKey), infoStamp});
      // The bundle named after its identifier wins over others that claim it.
      auto [it, inserted] =
          index.byIdentifier.try_emplace(text::canonicalKey(*identifier), index.all.size() - 1);
      if (!inserted && name == *identifier + ".app") it->second = index.all.size() - 1;
    }
  }
  auto it = index.byIdentifier.find(key);
  if (it == index.byIdentifier.end()) return std::nullopt;
  return index.all[it->second];
}

std::shared_ptr<const Image> LinuxWorkspace::iconForFile(std::string_view path) {
  RecentAnswers& recent = recentAnswers();
  // The entry of the application asked for just before, whose icon this may be.
  RecentAnswers::Application* following = nullptr;
  if (recent.last != RecentAnswers::none) {
    following = &recent.applications[recent.last];
    recent.last = RecentAnswers::none;
    if (following->icon && following->iconPath == path) {
      if (recentlyChecked(*following->icon)) return following->icon->image;
      following = nullptr;  // kept, and checked below through the cache
    }
  }
  std::shared_ptr<const IconAnswer> cached;
  {
    std::lock_guard lock(cacheMutex_);
    if (auto it = icons_.find(path); it != icons_.end()) {
      // A recent answer hands out its image alone (and is kept with the application
      // asked for before it); an older one is kept hold of while its files are looked
      // at without the lock.
      if (recentlyChecked(*it->second)) {
        if (following && recent.version == cacheVersion_.load(std::memory_order_relaxed)) {
          following->iconPath.assign(path);
          following->icon = it->second;
        }
        return it->second->image;
      }
      cached = it->second;
    }
  }
  // Shared by every caller: the image is never changed, and callers copy it to resize.
  if (cached && stillValid(*cached)) return cached->image;
  std::shared_ptr<const IconAnswer> answer = withImage(lookUpIcon(std::string(path)));
  std::lock_guard lock(cacheMutex_);
  if (icons_.size() >= maximumCachedIcons) icons_.clear();
  icons_.insert_or_assign(std::string(path), answer);
  cacheChanged();
  return answer->image;
}

std::shared_ptr<LinuxWorkspace::IconAnswer> LinuxWorkspace::withImage(
    std::shared_ptr<IconAnswer> answer) {
  answer->image = std::make_shared<const Image>(answer->source, iconSize);
  return answer;
}

std::shared_ptr<LinuxWorkspace::IconAnswer> LinuxWorkspace::lookUpIcon(const std::string& path) {
  auto made = std::make_shared<IconAnswer>();
  IconAnswer& answer = *made;
  answer.generation = generation_.load();
  answer.checkedAt = steadyNow();
  if (path.empty() || path.find('\0') != std::string::npos) {
    answer.source = genericIcon;
    return made;
  }
  if (endsWithApp(withoutTrailingSlashes(path))) {
    // A bundle's icon changes with its Info.plist (a wrapper names its desktop entry
    // there) and with the desktop entries.
    const std::string info = infoPlistPath(path);
    answer.watched.push_back({info, FileStamp::of(info)});
    auto read = readInfoPlist(path);
    if (const auto* dictionary = std::get_if<plist::Value>(&read)) {
      if (auto entry = stringValue(*dictionary, desktopEntryKey)) {
        const DesktopEntryAnswer application = desktopApplication(*entry);
        watchConsulted(answer.watched, application);
        if (application.entry) answer.source = application.entry->icon;
      }
    }
  } else {
    answer.watched.push_back({path, FileStamp::of(path)});
  }
  if (answer.source.empty()) {
    ObjectReference file(g_file_new_for_path(path.c_str()));
    ObjectReference fileInfo(g_file_query_info(G_FILE(file.object), G_FILE_ATTRIBUTE_STANDARD_ICON,
                                               G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
    if (fileInfo.object)
      answer.source = iconText(g_file_info_get_icon(G_FILE_INFO(fileInfo.object)));
  }
  if (answer.source.empty()) {
    // Nothing there (or nothing GIO can read): the icon of what the name suggests.
    gchar* type = g_content_type_guess(path.c_str(), nullptr, 0, nullptr);
    if (type) {
      ObjectReference icon(g_content_type_get_icon(type));
      answer.source = iconText(G_ICON(icon.object));
      g_free(type);
    }
  }
  if (answer.source.empty()) answer.source = genericIcon;
  return made;
}

void LinuxWorkspace::fail(const CompletionHandler& handler, const std::string& problem) {
  problems_.add(problem);
  if (handler) handler(problem);
}

void LinuxWorkspace::openURLs(const std::vector<URL>& urls, const URL& applicationURL,
                              const WorkspaceOpenConfiguration& configuration,
                              CompletionHandler completionHandler) {
  const std::string appPath = applicationURL.isFileURL()
                                  ? withoutTrailingSlashes(applicationURL.path())
                                  : applicationURL.absoluteString();
  const std::string failure = "Could not open a request with the app at " + appPath + ": ";
  if (!applicationURL.isFileURL() || appPath.empty() || appPath[0] != '/' ||
      appPath.find('\0') != std::string::npos) {
    fail(completionHandler, failure + "it is not a local app bundle.");
    return;
  }
  if (urls.empty()) {
    fail(completionHandler, failure + "no URL was given to open.");
    return;
  }
  auto info = readInfoPlist(appPath);
  if (auto* error = std::get_if<std::string>(&info)) {
    fail(completionHandler, failure + *error + ". Reinstall the app.");
    return;
  }
  std::string why;
  const std::optional<std::string> executable =
      executablePath(appPath, std::get<plist::Value>(info), why);
  if (!executable) {
    fail(completionHandler, failure + why + ". Reinstall the app.");
    return;
  }
  if (!process::findProgram(*executable)) {
    fail(completionHandler,
         failure + *executable + " is missing or not executable. Reinstall the app.");
    return;
  }

  std::string lines;
  for (const URL& url : urls) lines += url.absoluteString() + "\n";

  if (options_.dryRunOpen) {
    std::string description = "open ";
    for (std::size_t i = 0; i < urls.size(); ++i) {
      if (i > 0) description += " and ";
      description += redactedURL(urls[i].absoluteString());
    }
    description += " with " + appPath + " (" + *executable + " open -, the URL" +
                   (urls.size() > 1 ? "s" : "") + " on standard input" +
                   (configuration.activates ? "" : ", not activated") + ")";
    options_.dryRunOpen(description);
    if (completionHandler) completionHandler(std::nullopt);
    return;
  }

  // The URLs go into the pipe before the app starts, so nothing here waits for it.
  process::Descriptor readEnd;
  process::Descriptor writeEnd;
  if (!process::makePipe(readEnd, writeEnd)) {
    fail(completionHandler, failure + "no pipe could be made (too many open files?).");
    return;
  }
  if (lines.size() > 65536) ::fcntl(writeEnd.get(), F_SETPIPE_SZ, static_cast<int>(lines.size()));
  if (!process::writeAll(writeEnd.get(), lines, std::chrono::steady_clock::now())) {
    fail(completionHandler, failure + "the URLs are too long to hand over.");
    return;
  }
  writeEnd.reset();

  process::SpawnOptions spawnOptions;
  spawnOptions.standardInput = readEnd.get();
  spawnOptions.newSession = true;
  spawnOptions.keepStandardError = true;
  if (options_.appEnded) spawnOptions.standardOutput = STDOUT_FILENO;
  auto started = process::spawn({*executable, "open", "-"}, spawnOptions);
  if (auto* error = std::get_if<std::string>(&started)) {
    fail(completionHandler, failure + *error + ".");
    return;
  }
  const pid_t pid = std::get<pid_t>(started);
  if (!options_.appEnded) {
    process::reapInBackground(pid);
    if (completionHandler) completionHandler(std::nullopt);
    return;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      fail(completionHandler, failure + "its process was lost (" + std::strerror(errno) + ").");
      return;
    }
  }
  options_.appEnded(status);
  if (completionHandler)
    completionHandler(status == 0 ? std::nullopt
                                  : std::optional<std::string>("the app did not carry it out"));
}

}  // namespace orvane::linux_platform
