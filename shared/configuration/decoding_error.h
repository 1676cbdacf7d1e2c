// DecodingError: why a stored record could not be decoded, and where
// ("settings.favoriteApps[3]: missing \"name\"").
#pragma once

#include <string>
#include <variant>

namespace orvane {

struct DecodingError {
  std::string path;     // the key path, "" for the top level
  std::string message;  // what was wrong there
  std::string description() const { return path.empty() ? message : path + ": " + message; }
};

// A decoded value or the reason it could not be decoded.
template <typename T>
using Decoded = std::variant<T, DecodingError>;

}  // namespace orvane
