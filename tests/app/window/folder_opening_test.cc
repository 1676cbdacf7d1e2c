// Go to Folder… hands the folder to the session's file manager: the one on the bus
// (org.freedesktop.FileManager1), else the default application for folders through
// the launch that waits for it; an answer of either is the outcome. Run in this
// process against a private session bus, set before GIO first reaches for one.
#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "app/folder_opening.h"
#include "tests/support/private_session_bus.h"

namespace orvane::app {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr const char* fileManagerName = "org.freedesktop.FileManager1";
constexpr const char* filesId = "org.orvane.test.Files";

fs::path sandbox;
std::unique_ptr<testing::PrivateSessionBus> bus;

// The program's sandbox: its XDG folders, an activatable application that is the
// default for folders, and the private bus.
class Sandbox : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "orvane-opening-XXXXXX").string();
    sandbox = ::mkdtemp(pattern.data());
    for (const char* folder : {"home", "config", "data/applications", "bus", "folder"})
      fs::create_directories(sandbox / folder);
    ::setenv("HOME", (sandbox / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (sandbox / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (sandbox / "data").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (sandbox / "no-system-data").c_str(), 1);
    std::ofstream(sandbox / "data/applications" / (std::string(filesId) + ".desktop"))
        << "[Desktop Entry]\nType=Application\nName=Test Files\nExec=/bin/false %U\n"
           "DBusActivatable=true\nMimeType=inode/directory;\n";
    std::ofstream(sandbox / "config/mimeapps.list")
        << "[Default Applications]\ninode/directory=" << filesId << ".desktop\n";
    bus = std::make_unique<testing::PrivateSessionBus>(sandbox / "bus");
    bus->addService(filesId, {testing::PrivateSessionBus::fakeService().string(), "application",
                              filesId, (sandbox / "bus").string()});
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
    // The process's shared connection would end the program when the bus goes away.
    connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_TRUE(connection_);
    g_dbus_connection_set_exit_on_close(connection_, FALSE);
  }
  void TearDown() override {
    bus.reset();
    g_object_unref(connection_);
    fs::remove_all(sandbox);
  }

 private:
  GDBusConnection* connection_ = nullptr;
};

const auto* const sandboxEnvironment = ::testing::AddGlobalTestEnvironment(new Sandbox);

// Opens path and runs the main context until the outcome is known, for a generous while.
std::optional<std::optional<std::string>> open(const fs::path& path) {
  std::optional<std::optional<std::string>> outcome;
  openFolder(path.string(), [&](std::optional<std::string> error) { outcome = std::move(error); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!outcome && std::chrono::steady_clock::now() < deadline)
    g_main_context_iteration(nullptr, TRUE);
  return outcome;
}

// A file manager on the bus, played by this process: ShowFolders is recorded and
// answered, or refused with an error.
class FileManager {
 public:
  explicit FileManager(bool refuses) : refuses_(refuses) {
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.freedesktop.FileManager1'><method name='ShowFolders'>"
        "<arg type='as' direction='in'/><arg type='s' direction='in'/></method></interface>"
        "</node>",
        nullptr);
    static const GDBusInterfaceVTable table = {called, nullptr, nullptr, {}};
    connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    object_ =
        g_dbus_connection_register_object(connection_, "/org/freedesktop/FileManager1",
                                          node->interfaces[0], &table, this, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    owner_ = g_bus_own_name_on_connection(connection_, fileManagerName, G_BUS_NAME_OWNER_FLAGS_NONE,
                                          acquired, nullptr, this, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!owned_ && std::chrono::steady_clock::now() < deadline)
      g_main_context_iteration(nullptr, TRUE);
  }
  ~FileManager() {
    g_bus_unown_name(owner_);
    g_dbus_connection_unregister_object(connection_, object_);
    g_object_unref(connection_);
  }

  bool owned_ = false;
  std::vector<std::string> shown;

 private:
  static void acquired(GDBusConnection*, const char*, gpointer self) {
    static_cast<FileManager*>(self)->owned_ = true;
  }
  static void called(GDBusConnection*, const char*, const char*, const char*, const char*,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto* manager = static_cast<FileManager*>(self);
    GVariantIter* uris = nullptr;
    const char* startup = nullptr;
    g_variant_get(parameters, "(as&s)", &uris, &startup);
    for (const char* uri = nullptr; g_variant_iter_next(uris, "&s", &uri);)
      manager->shown.emplace_back(uri);
    g_variant_iter_free(uris);
    if (manager->refuses_) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.example.Error.NoWindow",
                                                 "no window could be made");
    } else {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  bool refuses_;
  GDBusConnection* connection_ = nullptr;
  unsigned object_ = 0;
  unsigned owner_ = 0;
};

TEST(FolderOpeningTest, TheFileManagerOnTheBusIsAskedToShowTheFolder) {
  FileManager manager(false);
  ASSERT_TRUE(manager.owned_);
  const auto folder = sandbox / "folder";
  const auto outcome = open(folder);
  ASSERT_TRUE(outcome) << "no outcome";
  EXPECT_EQ(*outcome, std::nullopt);
  EXPECT_THAT(manager.shown, ElementsAre("file://" + folder.string()));
  EXPECT_TRUE(testing::busRecords(sandbox / "bus", filesId).empty());
}

TEST(FolderOpeningTest, AFileManagerThatRefusesIsReported) {
  FileManager manager(true);
  ASSERT_TRUE(manager.owned_);
  const auto outcome = open(sandbox / "folder");
  ASSERT_TRUE(outcome) << "no outcome";
  ASSERT_TRUE(*outcome);
  EXPECT_THAT(**outcome, HasSubstr("no window could be made"));
}

TEST(FolderOpeningTest, WithoutOneTheDefaultApplicationForFoldersTakesIt) {
  const auto folder = sandbox / "folder";
  const auto outcome = open(folder);
  ASSERT_TRUE(outcome) << "no outcome";
  EXPECT_EQ(*outcome, std::nullopt);
  // The launch waited until the application took the folder.
  EXPECT_THAT(testing::busRecords(sandbox / "bus", filesId),
              ElementsAre(ElementsAre("Open", "file://" + folder.string())));
}

}  // namespace
}  // namespace orvane::app
