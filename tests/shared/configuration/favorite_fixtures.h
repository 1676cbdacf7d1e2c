// Favourites for the configuration tests.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/url.h"
#include "shared/configuration/finder_favorite_app.h"

namespace orvane::testing {

using Apps = std::vector<FinderFavoriteApp>;

// A favourite at url, which must parse.
inline FinderFavoriteApp app(std::string id, std::string name, const std::string& url) {
  std::optional<URL> parsed = URL::parse(url);
  EXPECT_TRUE(parsed) << url;
  return FinderFavoriteApp(std::move(id), std::move(name),
                           parsed ? *parsed : *URL::parse("file:///invalid.app"));
}

// A valid favourite with identifier "app.<n>" at "/Applications/App<n>.app".
inline FinderFavoriteApp valid(int n) {
  return app("app." + std::to_string(n), "App " + std::to_string(n),
             "file:///Applications/App" + std::to_string(n) + ".app");
}

// valid(first) to valid(last), in order.
inline Apps validRange(int first, int last) {
  Apps apps;
  for (int n = first; n <= last; ++n) apps.push_back(valid(n));
  return apps;
}

}  // namespace orvane::testing
