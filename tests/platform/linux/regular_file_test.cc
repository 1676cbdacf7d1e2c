/*
 * Runs readRegularFile and openRegularFile against real objects in a temporary folder and checks
 * either the exact bytes or the kind and wording of the problem. One table drives the reads: each
 * row brings its path, size bound, options and the FileCalls to go through, so injected read
 * errors share the loop with the real calls. The ownership checks follow on the same file. Those
 * that need a foreign owner change it with chown, so they run only as root.
 */
#include "platform/linux/regular_file.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "linux_test_support.h"

namespace orvane::linux_platform {
namespace {

using linux_test::TemporaryFolder;
using linux_test::writeFile;

// Fails every read with EIO.
class FailingReads : public FileCalls {
 public:
  ssize_t read(int, void*, std::size_t) override {
    // The expected text of the failing row ends in the system's wording for EIO, so errno has to
    // be set along with the -1.
    errno = EIO;
    return -1;
  }
};

TEST(RegularFileTest, ReadsOnlyARegularFileAndNamesWhatElseIsThere) {
  TemporaryFolder root;
  const std::string file = root / "file";
  // Exactly sixteen bytes: a bound of 16 just admits the file, and a bound of 15 is exceeded by
  // one byte.
  writeFile(file, "sixteen bytes ok");
  const std::string link = root / "link";
  std::filesystem::create_symlink(file, link);
  const std::string fifo = root / "fifo";
  // Nothing opens this FIFO for writing, and a plain blocking open for reading would wait for a
  // writer, so its rows also show that the call returns.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = root / "folder";
  std::filesystem::create_directory(folder);
  // A listening socket, which open refuses with ENXIO.
  const std::string socketPath = root / "socket";
  const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address starts zeroed and the copy stops one byte short of the array, so the path stays
  // terminated. A temporary path too long for sun_path would be cut, and bind would then create
  // the socket somewhere other than socketPath.
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  FailingReads failingReads;
  struct Row {
    const char* why;
    std::string path;
    std::size_t maxBytes;
    FileReadOptions options;
    FileCalls* calls;
    std::optional<FileProblem::Kind> kind;  // none: read whole
    std::string what;
  };
  const FileReadOptions noLinks{.followLinks = false};
  FileCalls& real = FileCalls::real();
  const std::vector<Row> rows = {
      {"a regular file", file, 16, {}, &real, std::nullopt, ""},
      {"a link followed", link, 16, {}, &real, std::nullopt, ""},
      {"a link not followed", link, 16, noLinks, &real, FileProblem::Kind::notRegular,
       "is a symbolic link"},
      {"a FIFO without a writer", fifo, 16, {}, &real, FileProblem::Kind::notRegular, "is a FIFO"},
      {"a FIFO, links not followed", fifo, 16, noLinks, &real, FileProblem::Kind::notRegular,
       "is a FIFO"},
      {"a folder", folder, 16, {}, &real, FileProblem::Kind::notRegular, "is a directory"},
      {"a device", "/dev/null", 16, {}, &real, FileProblem::Kind::notRegular, "is a device"},
      {"a socket", socketPath, 16, {}, &real, FileProblem::Kind::notRegular, "is a socket"},
      {"nothing", root / "missing", 16, {}, &real, FileProblem::Kind::missing, "does not exist"},
      {"a folder on the way is a file",
       file + "/below",
       16,
       {},
       &real,
       FileProblem::Kind::missing,
       "does not exist"},
      {"one byte over the bound",
       file,
       15,
       {},
       &real,
       FileProblem::Kind::tooLarge,
       "is larger than 15 bytes"},
      {"a failing read",
       file,
       16,
       {},
       &failingReads,
       FileProblem::Kind::unreadable,
       "cannot be read: Input/output error"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    auto read = readRegularFile(row.path, row.maxBytes, row.options, *row.calls);
    if (!row.kind) {
      // The message after << is evaluated only when the assertion fails, that is, when the variant
      // does hold a FileProblem.
      ASSERT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(read))
          << std::get<FileProblem>(read).what;
      const auto& bytes = std::get<std::vector<std::uint8_t>>(read);
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "sixteen bytes ok");
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<FileProblem>(read));
    EXPECT_EQ(std::get<FileProblem>(read).kind, *row.kind);
    EXPECT_EQ(std::get<FileProblem>(read).what, row.what);
  }
  ::close(listening);

  // Whose files are accepted.
  EXPECT_TRUE(
      std::holds_alternative<RegularFile>(openRegularFile(file, 16, {.owner = FileOwner::user})));
  // This file belongs to root, so userOrRoot accepts it whichever user runs the test.
  EXPECT_TRUE(std::holds_alternative<RegularFile>(
      openRegularFile("/etc/passwd", 1 << 20, {.owner = FileOwner::userOrRoot})));
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    for (const FileOwner owner : {FileOwner::user, FileOwner::userOrRoot}) {
      auto opened = openRegularFile(file, 16, {.owner = owner});
      ASSERT_TRUE(std::holds_alternative<FileProblem>(opened));
      EXPECT_EQ(std::get<FileProblem>(opened).kind, FileProblem::Kind::foreignOwner);
      // rfind from position 0 matches only at the start, so the rest of the message is left open.
      EXPECT_EQ(std::get<FileProblem>(opened).what.rfind("belongs to another user (uid 65534", 0),
                0u);
    }
    // Without an owner option the same foreign file opens.
    EXPECT_TRUE(std::holds_alternative<RegularFile>(openRegularFile(file, 16)));
  }
}

}  // namespace
}  // namespace orvane::linux_platform
