// The URL of a file manager's location: file URIs are re-encoded directly, and must
// give the URL that decoding them with GLib to a file name and encoding that gives.
#include "hosts/core/module.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace orvane::hosts {
namespace {

// The URL of a URI by way of its file name: GLib decodes a local "file:" URI, the file
// name is encoded afresh; any other URI is parsed as written.
std::optional<URL> byFileName(const std::string& uri, bool isDirectory) {
  if (!uri.starts_with("file:")) return URL::parse(uri);
  gchar* hostname = nullptr;
  gchar* path = g_filename_from_uri(uri.c_str(), &hostname, nullptr);
  const bool local = path && (hostname == nullptr || g_strcmp0(hostname, "localhost") == 0);
  std::optional<URL> url = local ? URL::fileURL(path, isDirectory) : URL::parse(uri);
  g_free(path);
  g_free(hostname);
  return url;
}

TEST(LocationURLTest, FileURIsGiveTheURLOfTheirFileName) {
  std::vector<std::string> uris = {
      "file:///",
      "file:///home/ann/",
      "file:///home/ann/notes.txt",
      "file:///a%20b/c%20d",
      "file:///100%25/x",
      "file:///caf%C3%A9/%E4%B8%AD%E6%96%87",
      "file:///caf%c3%a9",
      "file:///non-utf8/%FF%FE%80",
      "file:///raw space/caf\xC3\xA9/\xFF",
      "file:///a/../b/./c",
      "file:///a/%2E%2E/b",
      "file:///trailing/",
      "file:////double/slash",
      "file:///a?query",
      "file:///a#fragment",
      "file:///a%3Fb%23c",
      "file:///%5B%5D%40%3A%21",
      "file:///a+b=c;d&e",
      "file:///a%2Fb",  // a separator inside a name: not a file name
      "file:///a%00b",  // a NUL: not a file name
      "file:///a%",     // a bad escape
      "file:///a%zz",   // a bad escape
      "file://localhost/etc/hosts",
      "file://otherhost/share/a",
      "file:/single/slash",
      "file:relative",
      "FILE:///upper/case",
      "sftp://host/home/ann/",
      "trash:///",
  };
  // Every byte written as an escape.
  for (int value = 0; value < 256; ++value) {
    char escape[8];
    g_snprintf(escape, sizeof escape, "%%%02X", static_cast<unsigned>(value));
    uris.push_back(std::string("file:///x") + escape + "y");
  }
  for (const std::string& uri : uris) {
    for (const bool isDirectory : {false, true}) {
      SCOPED_TRACE(uri + (isDirectory ? " (folder)" : ""));
      const std::optional<URL> direct = locationURL(uri.c_str(), isDirectory);
      const std::optional<URL> expected = byFileName(uri, isDirectory);
      ASSERT_EQ(direct.has_value(), expected.has_value());
      if (direct) {
        EXPECT_EQ(direct->absoluteString(), expected->absoluteString());
      }
    }
  }
}

TEST(LocationURLTest, NoURIGivesNoURL) {
  EXPECT_FALSE(locationURL(nullptr, true));
  EXPECT_FALSE(locationURL("", false));
}

}  // namespace
}  // namespace orvane::hosts
