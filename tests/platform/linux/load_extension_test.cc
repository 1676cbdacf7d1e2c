/*
 * Checks the loading of an extension bundle: from the Info.plist to the executable, on to the
 * module's class registry and then to an instance of the principal class. loadExtension returns
 * either the loaded extension or a text saying why not, and the tests compare that text with the
 * kind of damage done. Small bundles are put together from test modules. When a fully built bundle
 * is available, copies of it are damaged byte by byte to show that a broken module is turned down
 * before dlopen sees it.
 */
#include <elf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "linux_test_support.h"
#include "platform/linux/linux_platform.h"

namespace orvane::linux_platform {
namespace {

using linux_test::TemporaryFolder;
using linux_test::writeFile;

// An empty argument leaves its key out altogether, which is how the tests get a bundle that names
// no executable or no principal class.
std::string extensionInfo(const std::string& executable, const std::string& principalClass) {
  std::string info =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
      "\t<key>CFBundleIdentifier</key>\n\t<string>com.orvane.test.extension</string>\n";
  if (!executable.empty()) {
    info += "\t<key>CFBundleExecutable</key>\n\t<string>" + executable + "</string>\n";
  }
  if (!principalClass.empty()) {
    info +=
        "\t<key>NSExtension</key>\n\t<dict>\n\t\t<key>NSExtensionPrincipalClass</key>\n"
        "\t\t<string>" +
        principalClass + "</string>\n\t</dict>\n";
  }
  return info + "</dict>\n</plist>\n";
}

// An extension bundle inside an app bundle, holding a copy of a built module.
class LoadExtensionTest : public ::testing::Test {
 protected:
  void makeBundle(const std::string& module, const std::string& executable,
                  const std::string& principalClass) {
    // Starts from nothing, because copy_file fails when its target exists and an executable left
    // by an earlier row would hide a missing one.
    std::filesystem::remove_all(appex);
    writeFile(appex + "/Contents/Info.plist", extensionInfo(executable, principalClass));
    std::filesystem::create_directories(appex + "/Contents/MacOS");
    // An empty module gives a bundle whose Info.plist names an executable that is not there.
    if (!module.empty()) {
      // Without a name in the Info.plist the module is still copied, so the missing key is the
      // only thing wrong.
      std::filesystem::copy_file(
          module, appex + "/Contents/MacOS/" + (executable.empty() ? "unnamed" : executable));
    }
  }
  URL appexURL() const { return *URL::fileURL(appex, true); }

  TemporaryFolder root;
  std::string appex = root / "Host.app/Contents/PlugIns/Test.appex";
  LinuxPlatform host;
};

TEST_F(LoadExtensionTest, BuildsThePrincipalClassFromTheBundlesModule) {
  makeBundle(ORVANE_TEST_EXTENSION_MODULE, "test-menu", "OrvaneTestSync");
  auto loaded = loadExtension(appexURL(), host.platform());
  // The text after << is evaluated only when the assertion fails, and the variant then holds the
  // string, so std::get does not throw.
  ASSERT_TRUE(std::holds_alternative<LoadedExtension>(loaded)) << std::get<std::string>(loaded);
  LoadedExtension extension = std::move(std::get<LoadedExtension>(loaded));
  // The class's bundle, found from the module that holds it, is the extension bundle.
  const auto menu = extension.instance().menu(0);
  ASSERT_NE(menu, nullptr);
  // The test module's menu carries its bundle's URL as title, which shows which bundle the class
  // was traced to.
  EXPECT_EQ(menu->title(), appexURL().absoluteString());
}

TEST_F(LoadExtensionTest, SaysWhyABundleCannotBeLoaded) {
  struct Row {
    std::string name;
    std::string module;
    std::string executable;
    std::string principalClass;
    std::string why;
  };
  // The rows follow the order of loading: the name in the Info.plist, the file, its format, the
  // exported registry, and the class looked up in it.
  const std::vector<Row> rows = {
      {"no executable named", ORVANE_TEST_EXTENSION_MODULE, "", "OrvaneTestSync",
       "names no CFBundleExecutable"},
      {"executable missing", "", "test-menu", "OrvaneTestSync", "test-menu"},
      {"not a module", "/proc/self/cmdline", "test-menu", "OrvaneTestSync", "test-menu"},
      {"no class registry", ORVANE_TEST_PLAIN_MODULE, "plain", "OrvaneTestSync",
       "does not export orvane_class_registry"},
      {"no principal class", ORVANE_TEST_EXTENSION_MODULE, "test-menu", "",
       "NSExtensionPrincipalClass"},
      {"unknown principal class", ORVANE_TEST_EXTENSION_MODULE, "test-menu", "Elsewhere",
       "\"Elsewhere\""},
  };
  for (const Row& row : rows) {
    // This path only marks the row: nothing is copied from it, and plain text is written in place
    // of the module.
    if (row.module == "/proc/self/cmdline") {
      makeBundle("", row.executable, row.principalClass);
      writeFile(appex + "/Contents/MacOS/" + row.executable, "not a shared object");
    } else {
      makeBundle(row.module, row.executable, row.principalClass);
    }
    auto loaded = loadExtension(appexURL(), host.platform());
    ASSERT_TRUE(std::holds_alternative<std::string>(loaded)) << row.name;
    const std::string& why = std::get<std::string>(loaded);
    // Searching backwards from position 0 can match only at the start, so a result of 0 means that
    // the message begins with this text.
    EXPECT_EQ(why.rfind("The extension at " + appex + " could not be loaded: ", 0), 0u) << why;
    EXPECT_NE(why.find(row.why), std::string::npos) << row.name << ": " << why;
  }

  // With the whole bundle gone, the Info.plist is the first thing found missing.
  std::filesystem::remove_all(appex);
  auto missing = loadExtension(appexURL(), host.platform());
  ASSERT_TRUE(std::holds_alternative<std::string>(missing));
  EXPECT_NE(std::get<std::string>(missing).find("Info.plist cannot be read"), std::string::npos);

  auto remote = loadExtension(*URL::parse("https://example.com/Test.appex/"), host.platform());
  ASSERT_TRUE(std::holds_alternative<std::string>(remote));
  EXPECT_NE(std::get<std::string>(remote).find("not a local bundle"), std::string::npos);
}

#ifdef ORVANE_BUILT_EXTENSION_BUNDLE
// Edits the ELF header at the start of a module's bytes.
std::function<void(std::string&)> header(const std::function<void(Elf64_Ehdr&)>& edit) {
  // The header is copied out and back, since the bytes of a string need not be aligned for an
  // Elf64_Ehdr. The edit is captured by value because the returned function outlives the argument.
  return [edit](std::string& bytes) {
    Elf64_Ehdr ehdr;
    std::memcpy(&ehdr, bytes.data(), sizeof ehdr);
    edit(ehdr);
    std::memcpy(bytes.data(), &ehdr, sizeof ehdr);
  };
}

// The first program header of type PT_LOAD in a module's bytes.
Elf64_Phdr* firstLoad(std::string& bytes) {
  Elf64_Ehdr ehdr;
  std::memcpy(&ehdr, bytes.data(), sizeof ehdr);
  for (std::size_t i = 0; i < ehdr.e_phnum; ++i) {
    // The pointer leads into the string itself, so a change through it damages the module; it
    // holds only until the string is resized.
    auto* segment =
        reinterpret_cast<Elf64_Phdr*>(bytes.data() + ehdr.e_phoff + i * sizeof(Elf64_Phdr));
    if (segment->p_type == PT_LOAD) return segment;
  }
  return nullptr;
}

TEST_F(LoadExtensionTest, ADamagedModuleIsRefusedBeforeItIsMapped) {
  // dlopen of a truncated module raises SIGBUS in the host once a missing page is
  // touched: every row must end in a clean refusal, not a crash of this process. Each
  // copy has a path of its own, since dlopen hands back a module loaded from the same
  // path before.
  const std::filesystem::path built = ORVANE_BUILT_EXTENSION_BUNDLE;
  int copies = 0;
  // Counts up for each copy, giving Host1.app, Host2.app and so on. The parent folders are made
  // first because a recursive copy creates only the last folder of its target.
  const auto copyBundle = [&] {
    const std::string bundle =
        root / ("Host" + std::to_string(++copies) + ".app/Contents/PlugIns/Menu.appex");
    std::filesystem::create_directories(std::filesystem::path(bundle).parent_path());
    std::filesystem::copy(built, bundle, std::filesystem::copy_options::recursive);
    return bundle;
  };
  const auto executableOf = [](const std::string& bundle) {
    return bundle + "/Contents/MacOS/OrvaneFinderSync";
  };
  const auto load = [&](const std::string& bundle) {
    return loadExtension(*URL::fileURL(bundle, true), host.platform());
  };
  const std::string original = linux_test::readFile(executableOf(built));
  // The largest fixed cut below is 100000 bytes; resizing a smaller module to that size would pad
  // it instead of cutting it.
  ASSERT_GT(original.size(), 100000u);
  {
    // An undamaged copy has to load, or the refusals below would prove nothing about the damage.
    auto loaded = load(copyBundle());
    ASSERT_TRUE(std::holds_alternative<LoadedExtension>(loaded)) << std::get<std::string>(loaded);
  }

  struct Row {
    std::string name;
    std::function<void(std::string&)> damage;
    std::string why;
  };
  const auto cut = [](std::size_t size) {
    return [size](std::string& bytes) { bytes.resize(size); };
  };
  // The cut to 64 bytes keeps a whole ELF header but none of the program headers it points to. A
  // header size of 40 differs from the 56 bytes of an Elf64_Phdr. In the last row the offset is
  // 2^64 - 9, so adding a segment size above 8 wraps round to a small number; comparing that plain
  // sum with the file size would let the segment through.
  const std::vector<Row> rows = {
      {"empty", cut(0), "shorter than an ELF header"},
      {"cut to 64 bytes", cut(64), "is cut short"},
      {"cut to 4096 bytes", cut(4096), "is cut short"},
      {"cut to 100000 bytes", cut(100000), "is cut short"},
      {"one byte short", cut(original.size() - 1), "is cut short"},
      {"not ELF", header([](Elf64_Ehdr& h) { h.e_ident[EI_MAG1] = 'X'; }),
       "does not start with an ELF header"},
      {"32-bit class", header([](Elf64_Ehdr& h) { h.e_ident[EI_CLASS] = ELFCLASS32; }),
       "another kind of machine"},
      {"another machine", header([](Elf64_Ehdr& h) { h.e_machine = EM_SPARCV9; }),
       "another kind of machine"},
      {"an executable, not a shared object", header([](Elf64_Ehdr& h) { h.e_type = ET_EXEC; }),
       "ET_DYN"},
      {"program headers past the end", header([](Elf64_Ehdr& h) { h.e_phoff = 1ull << 40; }),
       "its program headers"},
      {"odd program header size", header([](Elf64_Ehdr& h) { h.e_phentsize = 40; }),
       "damaged ELF header"},
      {"a segment past the end",
       [](std::string& bytes) { firstLoad(bytes)->p_filesz = bytes.size() + 1; },
       "is cut short: its segment"},
      {"a segment whose end overflows",
       [](std::string& bytes) { firstLoad(bytes)->p_offset = ~std::uint64_t{0} - 8; },
       "is cut short: its segment"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string bundle = copyBundle();
    const std::string executable = executableOf(bundle);
    // Each row damages a fresh copy of the bytes, so damage does not add up.
    std::string bytes = original;
    row.damage(bytes);
    // Only the owner gets rights here, so the file's mode cannot be the reason for the refusal.
    writeFile(executable, bytes, std::filesystem::perms::owner_all);
    auto loaded = load(bundle);
    ASSERT_TRUE(std::holds_alternative<std::string>(loaded));
    const std::string& why = std::get<std::string>(loaded);
    EXPECT_EQ(why.rfind("The extension at " + bundle + " could not be loaded: " + executable, 0),
              0u)
        << why;
    EXPECT_NE(why.find(row.why), std::string::npos) << why;
  }

  // Whoever may write the module could run code in the host.
  const std::string writable = copyBundle();
  // Mode 0775 lets the group write, which is enough for a refusal although the module itself is
  // intact.
  ASSERT_EQ(::chmod(executableOf(writable).c_str(), 0775), 0);
  auto refused = load(writable);
  ASSERT_TRUE(std::holds_alternative<std::string>(refused));
  EXPECT_NE(std::get<std::string>(refused).find("may be written by other users (mode 0775)"),
            std::string::npos);
  // Giving a file to another user takes root's rights, so this part runs only for root.
  if (::geteuid() == 0) {
    const std::string foreign = copyBundle();
    ASSERT_EQ(::chown(executableOf(foreign).c_str(), 65534, 65534), 0);
    refused = load(foreign);
    ASSERT_TRUE(std::holds_alternative<std::string>(refused));
    EXPECT_NE(std::get<std::string>(refused).find("belongs to another user (uid 65534"),
              std::string::npos);
  }
}
#endif

}  // namespace
}  // namespace orvane::linux_platform
