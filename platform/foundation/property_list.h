// Property lists: play Foundation's property-list values and their serialisation
// (NSPropertyListSerialization), the form in which records are stored.
//
// A plist::Value is a tree of dictionaries, arrays, strings, Booleans, integers,
// reals, data and dates. Dictionaries keep their keys in insertion order, so a
// record's encoding writes its keys in the order it adds them.
//
// Data cannot be changed once it is in a Value, so copies of a Value share its data
// bytes: copying a preference value that holds a whole encoded record costs no copy
// of the record.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace orvane::plist {

class Value;

using Array = std::vector<Value>;
// Keys in insertion order; a key appears at most once.
using Dictionary = std::vector<std::pair<std::string, Value>>;
using Data = std::vector<std::uint8_t>;
// Seconds since 2001-01-01 00:00:00 UTC, as property lists store dates.
struct Date {
  double secondsSinceReferenceDate = 0;
  friend bool operator==(const Date&, const Date&) = default;
};

class Value {
 public:
  enum class Kind { dictionary, array, string, boolean, integer, real, data, date };

  Value() : v_(Dictionary{}) {}
  Value(Dictionary d) : v_(std::move(d)) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(bool b) : v_(b) {}
  Value(std::int64_t i) : v_(i) {}
  Value(int i) : v_(static_cast<std::int64_t>(i)) {}
  Value(double d) : v_(d) {}
  Value(Data d) : v_(SharedData(std::make_shared<const Data>(std::move(d)))) {}
  Value(Date d) : v_(d) {}

  Kind kind() const { return static_cast<Kind>(v_.index()); }

  // Typed access: the value, or nullptr when it is of another kind.
  const Dictionary* dictionary() const { return std::get_if<Dictionary>(&v_); }
  Dictionary* dictionary() { return std::get_if<Dictionary>(&v_); }
  const Array* array() const { return std::get_if<Array>(&v_); }
  Array* array() { return std::get_if<Array>(&v_); }
  const std::string* string() const { return std::get_if<std::string>(&v_); }
  // Mutable, so that a reader that is done with the tree can move the text out.
  std::string* string() { return std::get_if<std::string>(&v_); }
  const bool* boolean() const { return std::get_if<bool>(&v_); }
  const std::int64_t* integer() const { return std::get_if<std::int64_t>(&v_); }
  const double* real() const { return std::get_if<double>(&v_); }
  const Data* data() const {
    const auto* shared = std::get_if<SharedData>(&v_);
    return shared != nullptr ? shared->bytes.get() : nullptr;
  }
  const Date* date() const { return std::get_if<Date>(&v_); }

  // For a dictionary: the value under key (exact bytes), or nullptr.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  // For a dictionary: sets key to value, replacing an existing entry in place or
  // appending a new one. Does nothing for other kinds.
  void set(std::string key, Value value);

  // Deep equality; dictionaries compare as maps (key order does not matter).
  friend bool operator==(const Value& a, const Value& b);

 private:
  // Data bytes, shared by copies and never changed. Never null: a move copies the
  // pointer, so a moved-from data value still holds its bytes.
  struct SharedData {
    std::shared_ptr<const Data> bytes;
    explicit SharedData(std::shared_ptr<const Data> shared) : bytes(std::move(shared)) {}
    SharedData(const SharedData&) = default;
    SharedData& operator=(const SharedData&) = default;
    friend bool operator==(const SharedData& a, const SharedData& b) {
      return a.bytes == b.bytes || *a.bytes == *b.bytes;
    }
  };
  // In the order of Kind.
  std::variant<Dictionary, Array, std::string, bool, std::int64_t, double, SharedData, Date> v_;
};

// Nesting deeper than this many containers is refused by every reader and writer.
inline constexpr std::size_t maximumDepth = 512;

// The outcome of a failed read or write, with what went wrong.
struct Error {
  std::string message;
};

// Writes a binary property list ("bplist00"). Fails for a string holding a NUL
// character, for a tree nested deeper than maximumDepth, and for a string that is
// not valid UTF-8.
std::variant<Data, Error> encodeBinary(const Value& value);

// Reads a property list in whatever format the bytes hold (binary or XML). Every
// offset, length and reference is checked against the buffer; cycles, nesting deeper
// than maximumDepth, trailing garbage and a tree that would take far more memory than
// the input (16 bytes for each byte of it, beyond a fixed 256 KiB) give an Error,
// never a crash.
std::variant<Value, Error> decode(std::span<const std::uint8_t> bytes);

}  // namespace orvane::plist
