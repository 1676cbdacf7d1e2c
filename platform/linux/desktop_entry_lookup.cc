#include "platform/linux/desktop_entry_lookup.h"

#include <gio/gio.h>
#include <limits.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <variant>

#include "platform/linux/regular_file.h"

namespace orvane::linux_platform {

namespace {

constexpr std::size_t maximumEntryBytes = std::size_t{1} << 20;
// Files opened and subfolders looked for in one lookup at most: an ID with many '-'
// in a tree with many matching subfolders could otherwise cost a stat for every way of
// splitting it. Real IDs need a handful.
constexpr int maximumProbes = 256;
constexpr std::string_view desktopSuffix = ".desktop";
constexpr const char* entryGroup = G_KEY_FILE_DESKTOP_GROUP;

struct GFreeDeleter {
  void operator()(gchar* text) const { g_free(text); }
};
using GText = std::unique_ptr<gchar, GFreeDeleter>;
struct KeyFileDeleter {
  void operator()(GKeyFile* keyFile) const { g_key_file_unref(keyFile); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileDeleter>;

std::string joined(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

// A file that holds the ID in one folder: what reading it gave.
struct Candidate {
  std::string path;
  std::variant<std::vector<std::uint8_t>, FileProblem> read;
  struct stat status {};  // as the file was opened, when it was read
};

class Search {
 public:
  explicit Search(std::vector<ConsultedFile>& consulted) : consulted_(consulted) {}

  // The first file under folder with the ID `rest` (relative to folder), or none. A
  // file counts when something is at its path, whether or not it can be read.
  std::optional<Candidate> find(const std::string& folder, std::string_view rest) {
    if (rest.size() <= NAME_MAX && probe()) {
      Candidate candidate{joined(folder, rest), {}};
      candidate.read =
          readRegularFile(candidate.path, maximumEntryBytes, {true, FileOwner::userOrRoot},
                          FileCalls::real(), &candidate.status);
      const auto* problem = std::get_if<FileProblem>(&candidate.read);
      if (!problem || problem->kind != FileProblem::Kind::missing) return candidate;
    }
    for (std::size_t dash = rest.find('-'); dash != std::string_view::npos;
         dash = rest.find('-', dash + 1)) {
      const std::string_view name = rest.substr(0, dash);
      // A folder listing never names "." or "..", and GIO takes a name ending in
      // ".desktop" for an entry even when it is a folder.
      if (name.empty() || name == "." || name == ".." || name.ends_with(desktopSuffix) ||
          name.size() > NAME_MAX) {
        continue;
      }
      if (!probe()) return std::nullopt;
      const std::string subfolder = joined(folder, name);
      struct stat status {};
      if (::stat(subfolder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) continue;
      consulted_.push_back({subfolder, FileStamp::of(status)});
      if (auto found = find(subfolder, rest.substr(dash + 1))) return found;
    }
    return std::nullopt;
  }

 private:
  bool probe() { return probesLeft_-- > 0; }

  std::vector<ConsultedFile>& consulted_;
  int probesLeft_ = maximumProbes;
};

bool programFound(const gchar* program) {
  GText found(g_find_program_in_path(program));
  return found != nullptr;
}

// The key's string, or null when the group lacks it. Asking first spares the error
// GKeyFile would make for a missing key and throw away.
GText stringValue(GKeyFile* keyFile, const char* key) {
  if (!g_key_file_has_key(keyFile, entryGroup, key, nullptr)) return nullptr;
  return GText(g_key_file_get_string(keyFile, entryGroup, key, nullptr));
}

// The key's string in the user's language, as g_key_file_get_locale_string gives it.
GText localeStringValue(GKeyFile* keyFile, const char* key) {
  gchar** keys = g_key_file_get_keys(keyFile, entryGroup, nullptr, nullptr);
  bool translated = false;
  const std::size_t length = std::strlen(key);
  for (gchar** name = keys; name && *name && !translated; ++name) {
    translated = std::strncmp(*name, key, length) == 0 && (*name)[length] == '[';
  }
  g_strfreev(keys);
  if (!translated) return stringValue(keyFile, key);
  return GText(g_key_file_get_locale_string(keyFile, entryGroup, key, nullptr, nullptr));
}

// An entry's icon as GIO's application info makes it: a file icon for an absolute
// path, otherwise a themed icon, its name without a mistaken image suffix.
std::string iconOf(GKeyFile* keyFile) {
  GText name = localeStringValue(keyFile, G_KEY_FILE_DESKTOP_KEY_ICON);
  if (!name) return {};
  if (g_path_is_absolute(name.get())) {
    // A native file icon's text is its path as GFile holds it: canonical. Key file
    // strings are UTF-8, so the path is too.
    GText path(g_canonicalize_filename(name.get(), nullptr));
    return path.get();
  }
  if (char* dot = std::strrchr(name.get(), '.');
      dot && (std::strcmp(dot, ".png") == 0 || std::strcmp(dot, ".xpm") == 0 ||
              std::strcmp(dot, ".svg") == 0)) {
    *dot = '\0';
  }
  // A themed icon of one UTF-8 name is that name as text, unless it starts with the
  // dot that marks GIcon's serialised form.
  if (name.get()[0] != '.') return name.get();
  GIcon* icon = g_themed_icon_new(name.get());
  GText text(g_icon_to_string(icon));
  g_object_unref(icon);
  return text ? text.get() : "";
}

struct Loaded {
  bool hidden = false;
  std::string icon;
};

// The entry in bytes, or none when GIO would not take it for an installed application.
std::optional<Loaded> load(const std::vector<std::uint8_t>& bytes) {
  KeyFile keyFile(g_key_file_new());
  if (!g_key_file_load_from_data(keyFile.get(), reinterpret_cast<const gchar*>(bytes.data()),
                                 bytes.size(), G_KEY_FILE_NONE, nullptr)) {
    return std::nullopt;
  }
  GText start(g_key_file_get_start_group(keyFile.get()));
  if (!start || std::strcmp(start.get(), entryGroup) != 0) return std::nullopt;
  GText type = stringValue(keyFile.get(), G_KEY_FILE_DESKTOP_KEY_TYPE);
  if (!type || std::strcmp(type.get(), G_KEY_FILE_DESKTOP_TYPE_APPLICATION) != 0) {
    return std::nullopt;
  }
  GText tryExec = stringValue(keyFile.get(), G_KEY_FILE_DESKTOP_KEY_TRY_EXEC);
  if (tryExec && tryExec.get()[0] != '\0' && !programFound(tryExec.get())) return std::nullopt;
  GText exec = stringValue(keyFile.get(), G_KEY_FILE_DESKTOP_KEY_EXEC);
  if (exec && exec.get()[0] != '\0') {
    gint argc = 0;
    gchar** argv = nullptr;
    if (!g_shell_parse_argv(exec.get(), &argc, &argv, nullptr)) return std::nullopt;
    const bool found = argc > 0 && programFound(argv[0]);
    g_strfreev(argv);
    if (!found) return std::nullopt;
  }
  Loaded loaded;
  loaded.hidden =
      g_key_file_has_key(keyFile.get(), entryGroup, G_KEY_FILE_DESKTOP_KEY_HIDDEN, nullptr) &&
      g_key_file_get_boolean(keyFile.get(), entryGroup, G_KEY_FILE_DESKTOP_KEY_HIDDEN, nullptr);
  loaded.icon = iconOf(keyFile.get());
  return loaded;
}

}  // namespace

std::vector<std::string> desktopEntryFolders() {
  std::vector<std::string> folders;
  const auto add = [&folders](const gchar* dataFolder) {
    GText folder(g_build_filename(dataFolder, "applications", nullptr));
    folders.emplace_back(folder.get());
  };
  add(g_get_user_data_dir());
  for (const gchar* const* dir = g_get_system_data_dirs(); dir && *dir; ++dir) add(*dir);
  return folders;
}

DesktopEntryAnswer lookUpDesktopEntry(std::string_view id) {
  return lookUpDesktopEntry(id, desktopEntryFolders());
}

DesktopEntryAnswer lookUpDesktopEntry(std::string_view id,
                                      const std::vector<std::string>& folders) {
  DesktopEntryAnswer answer;
  if (!id.ends_with(desktopSuffix) || id.find('/') != std::string_view::npos ||
      id.find('\0') != std::string_view::npos) {
    return answer;
  }
  Search search(answer.consulted);
  for (const std::string& folder : folders) {
    struct stat status {};
    const bool found = ::stat(folder.c_str(), &status) == 0;
    answer.consulted.push_back({folder, found ? FileStamp::of(status) : FileStamp{}});
    if (!found || !S_ISDIR(status.st_mode)) continue;
    std::optional<Candidate> candidate = search.find(folder, id);
    if (!candidate) continue;
    const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&candidate->read);
    answer.consulted.push_back({candidate->path, bytes ? FileStamp::of(candidate->status)
                                                       : FileStamp::of(candidate->path)});
    if (!bytes) continue;
    if (std::optional<Loaded> loaded = load(*bytes)) {
      if (!loaded->hidden) answer.entry = DesktopEntry{candidate->path, std::move(loaded->icon)};
      return answer;
    }
  }
  return answer;
}

}  // namespace orvane::linux_platform
