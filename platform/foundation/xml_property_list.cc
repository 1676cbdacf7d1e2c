/*
 * Turns the bytes of an XML property list into a Value in two passes. The first walks the raw text
 * with a stack of open elements and refuses bad structure, excess nesting and badly formed
 * scalars. The second lets libplist build its tree, then copies that tree recursively into values
 * that own their data, so the tree can be freed at the end. The first pass must finish without an
 * error before libplist sees the text. Helpers report through an optional Error, where an empty
 * one means success.
 */
#include "platform/foundation/xml_property_list.h"

#include <locale.h>
#include <plist/plist.h>

#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/binary_property_list.h"

namespace orvane::plist::internal {
namespace {

Error failure(std::string message) { return Error{"XML property list: " + std::move(message)}; }

// ---------------------------------------------------------------------------------
// The check before libplist. libplist 2.2 recurses without limit when it frees or
// writes a tree, and reads a malformed number, date or data text as 0, 1970 or
// nothing, so the text is checked here first: the element structure of a property
// list, the nesting bound, and the form of every number, date and data text.

enum class Tag { plist, dict, array, key, string, integer, real, date, data, boolean, unknown };

// Matches the name exactly, case included, so "Dict" gives unknown and scan refuses the element.
// Both booleans share one tag because scan needs their place in the structure, not their value.
Tag tagOf(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, Tag>, 11> tags{{
      {"plist", Tag::plist},
      {"dict", Tag::dict},
      {"array", Tag::array},
      {"key", Tag::key},
      {"string", Tag::string},
      {"integer", Tag::integer},
      {"real", Tag::real},
      {"date", Tag::date},
      {"data", Tag::data},
      {"true", Tag::boolean},
      {"false", Tag::boolean},
  }};
  for (const auto& [text, tag] : tags) {
    if (text == name) return tag;
  }
  return Tag::unknown;
}

// The plist wrapper counts as a container here, since it holds elements and no text, but scan
// leaves it out of the nesting count.
bool isContainer(Tag tag) { return tag == Tag::plist || tag == Tag::dict || tag == Tag::array; }
bool isValue(Tag tag) { return tag != Tag::plist && tag != Tag::key && tag != Tag::unknown; }
// Elements whose text libplist converts without complaint, so it is checked here.
bool hasCheckedText(Tag tag) {
  return tag == Tag::integer || tag == Tag::real || tag == Tag::date || tag == Tag::data;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Returns a view into the same characters, so the result lives no longer than the caller's buffer.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

bool isBlank(std::string_view text) { return trimmed(text).empty(); }

// Decimal or "0x" hexadecimal with an optional sign, inside the int64 range. A decimal
// with a leading zero is refused: libplist would read it as octal.
bool isIntegerText(std::string_view text) {
  text = trimmed(text);
  bool negative = false;
  // The sign comes off by hand because from_chars takes none for an unsigned type. A second sign,
  // as in "--5", therefore fails below.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  // Needs a digit after the prefix: a bare "0x" falls to the next branch and is refused there,
  // while a lone "0" passes both tests. The prefix is removed because from_chars does not accept
  // it.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  } else if (text.size() > 1 && text[0] == '0') {
    return false;
  }
  std::uint64_t magnitude = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  // Comparing end with the end of the text refuses trailing characters: "12a" parses as 12 but
  // stops one character early.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return false;
  // Adding the bool raises the limit by one for negatives: 9223372036854775808 is accepted after a
  // minus sign and refused without one.
  const std::uint64_t limit = std::uint64_t{std::numeric_limits<std::int64_t>::max()} + negative;
  return magnitude <= limit;
}

bool isRealText(std::string_view text) {
  text = trimmed(text);
  // from_chars reads a leading minus sign but not a plus sign, so the plus is dropped first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number such as "1e999" is well formed though it fits no double, so out of range passes. The
  // parsed value itself is thrown away.
  return !text.empty() && end == text.data() + text.size() &&
         (error == std::errc{} || error == std::errc::result_out_of_range);
}

// "YYYY-MM-DDTHH:MM:SSZ", the form property lists write, within the range of seconds
// (a 32-bit count around 2001) that libplist hands back exactly.
bool isDateText(std::string_view text) {
  text = trimmed(text);
  constexpr std::string_view pattern = "dddd-dd-ddTdd:dd:ddZ";
  // The equal length makes the indexing below valid, and the digit test must come before number(),
  // which subtracts '0' without looking.
  if (text.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == 'd' ? (text[i] < '0' || text[i] > '9') : text[i] != pattern[i]) return false;
  }
  const auto number = [&text](std::size_t at, std::size_t digits) {
    int value = 0;
    for (std::size_t i = 0; i < digits; ++i) value = value * 10 + (text[at + i] - '0');
    return value;
  };
  const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
  const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
  static constexpr std::array<int, 12> monthDays{31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The month is tested first because monthDays[month - 1] would otherwise read outside the table.
  // The table gives February 29 days, and the leap test then takes the last one away in common
  // years. A leap second, written as 60, is refused.
  if (month < 1 || month > 12 || day < 1 || day > monthDays[month - 1] ||
      (month == 2 && day == 29 && !leap) || hour > 23 || minute > 59 || second > 59) {
    return false;
  }
  // Days from 2001-01-01 by the civil-calendar count of days.
  const int y = year - (month <= 2);
  // An era is 400 years, or 146097 days. Taking 399 off a negative year makes the division round
  // down: January of year 0 has y = -1 and belongs to era -1, not 0.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yearOfEra = y - era * 400;
  // Days are counted from 1 March, so a leap day falls at the end of the counted year and shifts
  // no other month. January and February belong to the year before, which is why y was lowered for
  // them.
  const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // 719468 moves the origin from 1 March of year 0 to 1970-01-01. For 2001-01-01, y is 2000, era 5
  // and dayOfEra 306, so 730485 + 306 - 719468 gives 11323, the offset subtracted next.
  const std::int64_t daysSince1970 = std::int64_t{era} * 146097 + dayOfEra - 719468;
  const std::int64_t seconds = (daysSince1970 - 11323) * 86400 + std::int64_t{hour} * 3600 +
                               std::int64_t{minute} * 60 + second;
  // The accepted dates run from 1932-12-13T20:45:52Z to 2069-01-19T03:14:07Z. The sum is done in
  // 64 bits because four-digit years reach far beyond a 32-bit count.
  return seconds >= std::numeric_limits<std::int32_t>::min() &&
         seconds <= std::numeric_limits<std::int32_t>::max();
}

// Base64 with padding; white space may sit anywhere.
bool isDataText(std::string_view text) {
  std::size_t symbols = 0;
  std::size_t padding = 0;
  for (const char c : text) {
    if (isSpace(c)) continue;
    const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (c == '=') {
      // Padding counts as a symbol too, so "QUI=" has four. Once one '=' is seen, a later letter
      // or digit is refused.
      ++padding;
    } else if (!alphabet || padding > 0) {
      return false;
    }
    ++symbols;
  }
  // Empty text has zero symbols and passes, so an empty data element is valid.
  return symbols % 4 == 0 && padding <= 2;
}

// One element whose end tag scan has not reached yet. The name is a view into the scanned text,
// kept for matching the end tag.
struct Open {
  std::string_view name;
  Tag tag;
  // Direct child elements begun so far. In a dict, keys and values both count, so an even number
  // means a key must come next.
  std::size_t children = 0;
  // Offset just past the '>' of the start tag, where the element's raw text begins.
  std::size_t textStart = 0;
  bool markup = false;  // a comment, CDATA section or instruction inside the element
};

// The position of the '>' that closes markup begun before `from`, skipping quoted
// attribute values and, for a document type declaration, an internal subset in
// brackets; xml.size() when there is none.
std::size_t closingAngle(std::string_view xml, std::size_t from, bool bracketsNest) {
  // With bracketsNest, the inner '>' in <!DOCTYPE plist [<!ENTITY a "b">]> is passed over because
  // one bracket is still open. Quotes are tested first, so brackets and angles inside them do not
  // count.
  int brackets = 0;
  char quote = 0;
  for (std::size_t j = from; j < xml.size(); ++j) {
    const char c = xml[j];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (bracketsNest && c == '[') {
      ++brackets;
    } else if (bracketsNest && c == ']') {
      --brackets;
    } else if (c == '>' && brackets <= 0) {
      return j;
    }
  }
  return xml.size();
}

// The text is the raw source between the tags, with character references not expanded, so "&#49;"
// is refused as an integer. Tags without a rule pass. The message quotes at most 40 bytes of the
// text.
std::optional<Error> checkText(Tag tag, std::string_view name, std::string_view text) {
  const bool ok = tag == Tag::integer ? isIntegerText(text)
                  : tag == Tag::real  ? isRealText(text)
                  : tag == Tag::date  ? isDateText(text)
                  : tag == Tag::data  ? isDataText(text)
                                      : true;
  if (ok) return std::nullopt;
  return failure("bad <" + std::string(name) + "> text \"" + std::string(text.substr(0, 40)) +
                 "\"");
}

// Each round of the loop handles one piece of text, markup or tag starting at i and moves i past
// it. The tests go from special to general, since comments and CDATA sections also begin with
// "<!".
std::optional<Error> scan(std::string_view xml) {
  if (xml.find('\0') != std::string_view::npos) return failure("NUL byte in the text");
  std::vector<Open> stack;
  std::size_t containers = 0;  // dict and array elements open
  bool rootDone = false;
  std::size_t i = xml.starts_with("\xEF\xBB\xBF") ? 3 : 0;

  // Moves i just past the end marker, or returns false and leaves i alone.
  const auto skipTo = [&xml, &i](std::string_view end, std::size_t from) {
    const std::size_t at = xml.find(end, from);
    if (at == std::string_view::npos) return false;
    i = at + end.size();
    return true;
  };

  while (i < xml.size()) {
    if (xml[i] != '<') {
      const std::size_t end = std::min(xml.find('<', i), xml.size());
      const std::string_view text = xml.substr(i, end - i);
      // Only white space may stand outside the root, between the children of a container or inside
      // a boolean. Text in the other elements passes here, and the checked kinds are tested at
      // their end tag.
      if ((stack.empty() || isContainer(stack.back().tag) || stack.back().tag == Tag::boolean) &&
          !isBlank(text)) {
        return failure("text outside a value");
      }
      i = end;
      continue;
    }
    const std::string_view rest = xml.substr(i);
    if (rest.starts_with("<?") || rest.starts_with("<!--")) {
      const bool instruction = rest.starts_with("<?");
      // The search starts after the opening characters, so "<!-->" cannot serve as its own end.
      if (!skipTo(instruction ? "?>" : "-->", i + (instruction ? 2 : 4))) {
        return failure("unterminated markup");
      }
      if (!stack.empty()) stack.back().markup = true;
      continue;
    }
    if (rest.starts_with("<![CDATA[")) {
      // CDATA may stand in a string or key. In a number, date or data element the flag set below
      // makes the end tag fail.
      if (stack.empty() || isContainer(stack.back().tag)) return failure("misplaced CDATA");
      if (!skipTo("]]>", i + 9)) return failure("unterminated CDATA");
      stack.back().markup = true;
      continue;
    }
    if (rest.starts_with("<!")) {
      // A document type declaration, possibly with an internal subset in brackets.
      if (!stack.empty() || rootDone) return failure("misplaced declaration");
      const std::size_t j = closingAngle(xml, i + 2, true);
      if (j == xml.size()) return failure("unterminated declaration");
      i = j + 1;
      continue;
    }

    // A start or end tag: find its '>' outside quoted attribute values.
    const bool closing = rest.starts_with("</");
    std::size_t j = i + (closing ? 2 : 1);
    const std::size_t nameStart = j;
    while (j < xml.size() && !isSpace(xml[j]) && xml[j] != '/' && xml[j] != '>') ++j;
    const std::string_view name = xml.substr(nameStart, j - nameStart);
    j = closingAngle(xml, j, false);
    if (j == xml.size()) return failure("unterminated tag");
    if (name.empty()) return failure("tag without a name");
    const std::size_t tagEnd = j + 1;

    if (closing) {
      // Names are compared rather than tags, because <true> closed by </false> would have equal
      // tags.
      if (stack.empty() || stack.back().name != name) {
        return failure("unexpected </" + std::string(name) + ">");
      }
      // This reference points into the stack, so its use must end before pop_back.
      const Open& open = stack.back();
      if (open.tag == Tag::dict && open.children % 2 != 0) return failure("key without a value");
      if (hasCheckedText(open.tag)) {
        // The text is cut straight from the source, so a comment in the middle would become part
        // of the number. It is refused before the text is judged.
        if (open.markup) return failure("markup inside <" + std::string(name) + ">");
        if (auto error =
                checkText(open.tag, name, xml.substr(open.textStart, i - open.textStart))) {
          return error;
        }
      }
      if (open.tag == Tag::dict || open.tag == Tag::array) --containers;
      stack.pop_back();
      rootDone = stack.empty();
      i = tagEnd;
      continue;
    }

    const Tag tag = tagOf(name);
    if (tag == Tag::unknown) return failure("unknown element <" + std::string(name) + ">");
    // The root may be a bare value such as <dict>; the plist wrapper is not required.
    if (stack.empty()) {
      if (rootDone) return failure("content after the property list");
      if (tag == Tag::key) return failure("<key> outside a dictionary");
    } else {
      Open& parent = stack.back();
      if (!isContainer(parent.tag)) {
        return failure("element inside <" + std::string(parent.name) + ">");
      }
      if (parent.tag == Tag::plist && parent.children > 0) {
        return failure("more than one value in <plist>");
      }
      // Keys and values alternate, starting with a key. Elsewhere a value is needed, which also
      // refuses a key in an array and a nested plist.
      const bool wantKey = parent.tag == Tag::dict && parent.children % 2 == 0;
      if (wantKey ? tag != Tag::key : !isValue(tag)) {
        return failure("<" + std::string(name) + "> out of place in <" + std::string(parent.name) +
                       ">");
      }
      ++parent.children;
    }
    const bool selfClosing = xml[j - 1] == '/';
    if (selfClosing) {
      // A self-closing element has empty text: <integer/> fails here, while <data/> and <string/>
      // pass. It is never pushed, so it is complete at once and may itself be the root.
      if (auto error = checkText(tag, name, "")) return error;
      rootDone = stack.empty();
    } else {
      if (tag == Tag::dict || tag == Tag::array) {
        // The count is raised before the test, so exactly maximumDepth open containers are
        // allowed.
        if (++containers > maximumDepth) {
          return failure("nesting deeper than " + std::to_string(maximumDepth) + " containers");
        }
      }
      stack.push_back(Open{name, tag, 0, tagEnd, false});
    }
    i = tagEnd;
  }
  if (!stack.empty()) return failure("unterminated <" + std::string(stack.back().name) + ">");
  if (!rootDone) return failure("no value");
  return std::nullopt;
}

// ---------------------------------------------------------------------------------
// From libplist's tree to ours.

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// Counts bytes of decoded tree against the decoding budget. XML spends at least seven
// bytes ("<true/>") on every value and libplist expands no text beyond its size, so
// this holds by itself; the count keeps it so whatever libplist does.
class Budget {
 public:
  explicit Budget(std::size_t bytes) : left_(bytes) {}
  bool charge(std::size_t bytes) {
    // Comparing before subtracting keeps the unsigned remainder from wrapping round; a refused
    // charge leaves it unchanged.
    if (bytes > left_) return false;
    left_ -= bytes;
    return true;
  }

 private:
  std::size_t left_;
};

Error overBudget() { return failure("would decode to far more than its size"); }

// Copies one node, and its children by recursion, into out. The depth is that of the node itself,
// with the root at 1, and the one budget is shared by the whole tree. The node stays owned by
// libplist's tree.
std::optional<Error> convert(plist_t node, Value& out, std::size_t depth, Budget& budget) {
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      std::uint8_t value = 0;
      plist_get_bool_val(node, &value);
      out = Value(value != 0);
      return std::nullopt;
    }
    case PLIST_UINT: {
      // The text was checked to lie in the int64 range; libplist keeps negative values
      // in two's complement.
      std::uint64_t value = 0;
      plist_get_uint_val(node, &value);
      out = Value(static_cast<std::int64_t>(value));
      return std::nullopt;
    }
    case PLIST_REAL: {
      double value = 0;
      plist_get_real_val(node, &value);
      out = Value(value);
      return std::nullopt;
    }
    case PLIST_DATE: {
      std::int32_t seconds = 0;
      std::int32_t microseconds = 0;
      plist_get_date_val(node, &seconds, &microseconds);
      // The microseconds are dropped: the accepted date form has no fraction.
      out = Value(Date{static_cast<double>(seconds)});
      return std::nullopt;
    }
    case PLIST_STRING: {
      std::uint64_t length = 0;
      const char* text = plist_get_string_ptr(node, &length);
      // The charge comes before the copy, so an oversized length is refused without allocating for
      // it.
      if (!budget.charge(length)) return overBudget();
      std::string value(text != nullptr ? text : "", text != nullptr ? length : 0);
      if (!isValidText(value)) return failure("a string is not valid UTF-8");
      out = Value(std::move(value));
      return std::nullopt;
    }
    case PLIST_DATA: {
      std::uint64_t length = 0;
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(plist_get_data_ptr(node, &length));
      if (!budget.charge(length)) return overBudget();
      out = Value(bytes != nullptr ? Data(bytes, bytes + length) : Data{});
      return std::nullopt;
    }
    case PLIST_ARRAY: {
      // Repeats the bound of scan on the finished tree, and so also covers self-closing
      // containers, which scan does not count.
      if (depth > maximumDepth) return failure("nesting too deep");
      const std::uint32_t size = plist_array_get_size(node);
      if (!budget.charge(std::size_t{size} * sizeof(Value))) return overBudget();
      // The array gets its full size first, so each child is written in place and no element moves
      // during the recursion.
      Array items(size);
      for (std::uint32_t i = 0; i < size; ++i) {
        if (auto error = convert(plist_array_get_item(node, i), items[i], depth + 1, budget)) {
          return error;
        }
      }
      out = Value(std::move(items));
      return std::nullopt;
    }
    case PLIST_DICT: {
      if (depth > maximumDepth) return failure("nesting too deep");
      const std::uint32_t size = plist_dict_get_size(node);
      if (!budget.charge(std::size_t{size} * sizeof(std::pair<std::string, Value>))) {
        return overBudget();
      }
      Dictionary entries;
      entries.reserve(size);
      plist_dict_iter rawIterator = nullptr;
      plist_dict_new_iter(node, &rawIterator);
      // Owns the iterator so that the early returns in the loop release it too.
      const std::unique_ptr<void, FreeDeleter> iterator(rawIterator);
      for (;;) {
        char* rawKey = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, rawIterator, &rawKey, &item);
        const std::unique_ptr<char, FreeDeleter> key(rawKey);
        // A null item marks the end of the dictionary; the size read above serves the charge and
        // the reservation.
        if (item == nullptr) break;
        std::string name(key != nullptr ? key.get() : "");
        if (!budget.charge(name.size())) return overBudget();
        if (!isValidText(name)) return failure("a key is not valid UTF-8");
        // The entry is added with an empty value, which the recursion then fills in place.
        entries.emplace_back(std::move(name), Value());
        if (auto error = convert(item, entries.back().second, depth + 1, budget)) return error;
      }
      out = Value(std::move(entries));
      return std::nullopt;
    }
    default:
      return failure("unsupported value");
  }
}

}  // namespace

std::variant<Value, Error> readXml(std::span<const std::uint8_t> bytes) {
  std::string_view xml(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // plist_from_xml takes a 32-bit length, so a larger input would be cut short by the cast below.
  if (xml.size() > std::numeric_limits<std::uint32_t>::max()) return failure("too large");
  if (auto error = scan(xml)) return *std::move(error);
  if (xml.starts_with("\xEF\xBB\xBF")) xml.remove_prefix(3);  // libplist refuses the BOM

  // libplist reads reals with the C library, whose decimal point follows the locale.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
  // uselocale changes the calling thread alone. The old locale is put back right after the parse,
  // before any return. If the C locale could not be made, the thread's own stays in force.
  const locale_t previous = cLocale != nullptr ? uselocale(cLocale) : nullptr;
  plist_t root = nullptr;
  plist_from_xml(xml.data(), static_cast<std::uint32_t>(xml.size()), &root);
  if (previous != nullptr) uselocale(previous);
  // The parser's return code is not read; a null root stands for failure.
  if (root == nullptr) return failure("malformed");
  const std::unique_ptr<void, decltype(&plist_free)> owner(root, &plist_free);

  Value value;
  // The budget comes from the full input size, including a byte order mark removed above.
  Budget budget(decodingBudget(bytes.size()));
  if (auto error = convert(root, value, 1, budget)) return *std::move(error);
  return value;
}

}  // namespace orvane::plist::internal
