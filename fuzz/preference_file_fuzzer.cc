// Loads arbitrary bytes as the shared domain's preference file, through the real file
// store, the way the extension reads it on every menu: synchronise, copy the value,
// decode the record. Nothing may crash, leak or misbehave, whatever the file holds,
// and a file the store cannot use is never replaced.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/linux/file_preferences.h"
#include "shared/configuration/finder_context_menu_store.h"

namespace {

const std::filesystem::path& folder() {
  static const std::filesystem::path path = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvane-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(folder(), ignored);
    });
    return std::filesystem::path(pattern);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string domain(orvane::FinderContextMenuStore::preferenceDomain);
  {
    std::ofstream file(folder() / (domain + ".plist"), std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  orvane::FilePreferences preferences(folder(), {domain});
  (void)orvane::FinderContextMenuStore::load(domain, preferences);
  (void)preferences.copyValue("AppleShowAllFiles", domain);
  (void)preferences.copyKeyList(domain);

  // A file that cannot be used is never replaced by a write.
  if (preferences.problem(domain)) {
    orvane::FilePreferences writer(folder());
    writer.setValue("probe", orvane::plist::Value(true), domain);
    if (writer.synchronize(domain)) std::abort();
    std::ifstream file(folder() / (domain + ".plist"), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (bytes != std::string_view(reinterpret_cast<const char*>(data), size)) std::abort();
  }
  return 0;
}
