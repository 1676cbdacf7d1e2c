#include "platform/foundation/binary_property_list.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orvane::plist::internal {
namespace {

constexpr std::string_view kMagic = "bplist00";
constexpr std::size_t kTrailerSize = 32;

// Object markers: the high nibble is the type; for sized types the low nibble is the
// count, or 0xF when an integer object with the count follows.
enum Marker : std::uint8_t {
  kFalse = 0x08,
  kTrue = 0x09,
  kInteger = 0x10,
  kReal = 0x20,
  kDate = 0x33,
  kData = 0x40,
  kAsciiString = 0x50,
  kUtf16String = 0x60,
  kArray = 0xA0,
  kDictionary = 0xD0,
};

std::size_t bytesFor(std::uint64_t value) {
  if (value <= 0xFF) return 1;
  if (value <= 0xFFFF) return 2;
  if (value <= 0xFFFFFFFF) return 4;
  return 8;
}

// ---------------------------------------------------------------------------------
// Writer

struct WriteObject {
  const Value* value = nullptr;  // null for a string object, whose text is below
  std::string_view text;
  bool ascii = true;
  std::size_t utf16Length = 0;
  std::size_t refsBegin = 0;
  std::size_t entries = 0;  // elements of an array, or pairs of a dictionary
};

class Writer {
 public:
  std::variant<Data, Error> write(const Value& root);

 private:
  std::optional<Error> addString(std::string_view text, std::size_t& index);
  std::optional<Error> add(const Value& value, std::size_t depth, std::size_t& index);
  void writeBigEndian(std::uint64_t value, std::size_t size);
  void writeMarker(std::uint8_t type, std::size_t count);
  void writeInteger(std::int64_t value);
  void writeObject(const WriteObject& object, std::size_t refSize);

  std::vector<WriteObject> objects_;
  std::vector<std::size_t> refs_;
  std::vector<std::pair<std::size_t, std::size_t>> pending_;  // container, its depth
  std::unordered_map<std::string_view, std::size_t> strings_;
  Data out_;
};

std::optional<Error> Writer::addString(std::string_view text, std::size_t& index) {
  if (auto it = strings_.find(text); it != strings_.end()) {
    index = it->second;
    return std::nullopt;
  }
  WriteObject object;
  object.text = text;
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  const auto size = static_cast<utf8proc_ssize_t>(text.size());
  for (utf8proc_ssize_t i = 0; i < size;) {
    if (bytes[i] == 0) return Error{"a string holds a NUL character"};
    if (bytes[i] < 0x80) {
      ++i;
      ++object.utf16Length;
      continue;
    }
    utf8proc_int32_t codePoint = 0;
    const auto length = utf8proc_iterate(bytes + i, size - i, &codePoint);
    if (length < 0) return Error{"a string is not valid UTF-8"};
    object.ascii = false;
    object.utf16Length += codePoint >= 0x10000 ? 2 : 1;
    i += length;
  }
  index = objects_.size();
  objects_.push_back(object);
  strings_.emplace(text, index);
  return std::nullopt;
}

std::optional<Error> Writer::add(const Value& value, std::size_t depth, std::size_t& index) {
  if (const auto* text = value.string()) return addString(*text, index);
  index = objects_.size();
  WriteObject object;
  object.value = &value;
  objects_.push_back(object);
  if (value.kind() == Value::Kind::dictionary || value.kind() == Value::Kind::array) {
    if (depth + 1 > maximumDepth) {
      return Error{"nesting deeper than " + std::to_string(maximumDepth) + " containers"};
    }
    pending_.emplace_back(index, depth + 1);
  }
  return std::nullopt;
}

void Writer::writeBigEndian(std::uint64_t value, std::size_t size) {
  for (std::size_t i = size; i-- > 0;) out_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void Writer::writeMarker(std::uint8_t type, std::size_t count) {
  if (count < 15) {
    out_.push_back(static_cast<std::uint8_t>(type | count));
    return;
  }
  out_.push_back(static_cast<std::uint8_t>(type | 0x0F));
  writeInteger(static_cast<std::int64_t>(count));
}

void Writer::writeInteger(std::int64_t value) {
  // Negative values take eight bytes: only that size is read as signed.
  const std::size_t size = value < 0 ? 8 : bytesFor(static_cast<std::uint64_t>(value));
  out_.push_back(static_cast<std::uint8_t>(kInteger | std::countr_zero(size)));
  writeBigEndian(static_cast<std::uint64_t>(value), size);
}

void Writer::writeObject(const WriteObject& object, std::size_t refSize) {
  if (object.value == nullptr) {
    if (object.ascii) {
      writeMarker(kAsciiString, object.text.size());
      out_.insert(out_.end(), object.text.begin(), object.text.end());
      return;
    }
    writeMarker(kUtf16String, object.utf16Length);
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(object.text.data());
    const auto size = static_cast<utf8proc_ssize_t>(object.text.size());
    for (utf8proc_ssize_t i = 0; i < size;) {
      utf8proc_int32_t codePoint = 0;
      i += utf8proc_iterate(bytes + i, size - i, &codePoint);  // validated when added
      if (codePoint >= 0x10000) {
        const auto offset = static_cast<std::uint32_t>(codePoint - 0x10000);
        writeBigEndian(0xD800 + (offset >> 10), 2);
        writeBigEndian(0xDC00 + (offset & 0x3FF), 2);
      } else {
        writeBigEndian(static_cast<std::uint32_t>(codePoint), 2);
      }
    }
    return;
  }
  const Value& value = *object.value;
  switch (value.kind()) {
    case Value::Kind::boolean:
      out_.push_back(*value.boolean() ? kTrue : kFalse);
      return;
    case Value::Kind::integer:
      writeInteger(*value.integer());
      return;
    case Value::Kind::real:
      out_.push_back(kReal | 3);
      writeBigEndian(std::bit_cast<std::uint64_t>(*value.real()), 8);
      return;
    case Value::Kind::date:
      out_.push_back(kDate);
      writeBigEndian(std::bit_cast<std::uint64_t>(value.date()->secondsSinceReferenceDate), 8);
      return;
    case Value::Kind::data:
      writeMarker(kData, value.data()->size());
      out_.insert(out_.end(), value.data()->begin(), value.data()->end());
      return;
    case Value::Kind::array:
    case Value::Kind::dictionary: {
      const bool isDictionary = value.kind() == Value::Kind::dictionary;
      writeMarker(isDictionary ? kDictionary : kArray, object.entries);
      const std::size_t refs = isDictionary ? 2 * object.entries : object.entries;
      for (std::size_t i = 0; i < refs; ++i) writeBigEndian(refs_[object.refsBegin + i], refSize);
      return;
    }
    case Value::Kind::string:
      return;  // strings are objects of their own, written above
  }
}

std::variant<Data, Error> Writer::write(const Value& root) {
  std::size_t index = 0;
  if (auto error = add(root, 0, index)) return *std::move(error);
  while (!pending_.empty()) {
    const auto [container, depth] = pending_.back();
    pending_.pop_back();
    const Value& value = *objects_[container].value;
    const std::size_t begin = refs_.size();
    std::size_t entries = 0;
    if (const auto* dictionary = value.dictionary()) {
      entries = dictionary->size();
      for (const auto& [key, item] : *dictionary) {
        if (auto error = addString(key, index)) return *std::move(error);
        refs_.push_back(index);
      }
      for (const auto& [key, item] : *dictionary) {
        if (auto error = add(item, depth, index)) return *std::move(error);
        refs_.push_back(index);
      }
    } else {
      const auto& array = *value.array();
      entries = array.size();
      for (const auto& item : array) {
        if (auto error = add(item, depth, index)) return *std::move(error);
        refs_.push_back(index);
      }
    }
    objects_[container].refsBegin = begin;
    objects_[container].entries = entries;
  }

  const std::size_t refSize = bytesFor(objects_.size() - 1);
  std::vector<std::uint64_t> offsets;
  offsets.reserve(objects_.size());
  out_.assign(kMagic.begin(), kMagic.end());
  for (const auto& object : objects_) {
    offsets.push_back(out_.size());
    writeObject(object, refSize);
  }
  const std::uint64_t offsetTable = out_.size();
  const std::size_t offsetSize = bytesFor(offsets.back());
  for (const auto offset : offsets) writeBigEndian(offset, offsetSize);
  out_.insert(out_.end(), 6, 0);  // unused bytes and sort version
  out_.push_back(static_cast<std::uint8_t>(offsetSize));
  out_.push_back(static_cast<std::uint8_t>(refSize));
  writeBigEndian(objects_.size(), 8);
  writeBigEndian(0, 8);  // the top object is the first
  writeBigEndian(offsetTable, 8);
  return std::move(out_);
}

// ---------------------------------------------------------------------------------
// Reader

// Reads a big-endian unsigned number of eight bytes in one load.
inline std::uint64_t bigEndian64(const std::uint8_t* p) {
  std::uint64_t value = 0;
  std::memcpy(&value, p, sizeof value);
  return std::endian::native == std::endian::little ? __builtin_bswap64(value) : value;
}

struct Frame {
  std::pair<std::string, Value>* entries;  // a dictionary's slots, or
  Value* items;                            // an array's slots (both null when checking)
  std::uint64_t object;
  std::size_t valueRefs;  // position of the first value reference
  std::size_t count;
  std::size_t next;
};

// The containers being read, innermost last. The first few frames live inside the
// stack itself, so that reading an ordinary file allocates nothing for them.
class FrameStack {
 public:
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  Frame& back() {
    const std::size_t last = size_ - 1;
    return last < kInline ? inline_[last] : heap_[last - kInline];
  }
  void push(const Frame& frame) {
    if (size_ < kInline) {
      inline_[size_] = frame;
    } else {
      heap_.push_back(frame);
    }
    ++size_;
  }
  void pop() {
    --size_;
    if (size_ >= kInline) heap_.pop_back();
  }

 private:
  static constexpr std::size_t kInline = 16;
  std::array<Frame, kInline> inline_;
  std::vector<Frame> heap_;
  std::size_t size_ = 0;
};

// Per object: whether its container is being read (a second visit is a cycle), and
// whether it is a string whose text was already checked (keys are shared).
enum ObjectFlag : std::uint8_t { kOpen = 1, kCheckedText = 2 };

// Reads the object graph from the top object, one reference at a time. With kBuild it
// builds the tree; without, it walks the same graph in the same order, makes the same
// checks and charges the same budget, so that it refuses exactly what the building
// reader refuses, with the same message, while allocating nothing for an ordinary file.
template <bool kBuild>
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::variant<Value, Error> read();
  std::optional<Error> check(BinaryLayout& layout);
  // Whether the file passes, found in two tight passes (see QuickObject); false also
  // whenever it cannot tell, when check must decide.
  bool passesQuickly(BinaryLayout& layout);

 private:
  // passesQuickly once the trailer is read, for offsets of kOffsetSize bytes and
  // references of kRefSize (those of the trailer; 0 for whatever sizes it gives).
  template <std::size_t kOffsetSize, std::size_t kRefSize>
  bool passesQuicklyWith(BinaryLayout& layout);
  // sized for the quick check: false whenever sized refuses (and, as it gives no
  // reason, whenever it cannot tell at once, leaving it to sized).
  [[gnu::always_inline]] inline bool quickSized(std::size_t offset, std::size_t elementSize,
                                                std::size_t& count, std::size_t& start) const;

  // Where a slot would be: a Value to fill when building, nothing when checking.
  using Slot = std::conditional_t<kBuild, Value, const void>;

  bool readTrailer();
  std::uint64_t bigEndian(std::size_t position, std::size_t size) const {
    return readBigEndian(bytes_.data() + position, size);
  }
  // The steps below run for every reference and are kept inline.
  [[gnu::always_inline]] inline bool reference(std::size_t position, std::uint64_t& object) const;
  [[gnu::always_inline]] inline bool offsetOf(std::uint64_t object, std::size_t& offset) const;
  [[gnu::always_inline]] inline bool sized(std::size_t offset, std::size_t elementSize,
                                           std::size_t& count, std::size_t& start) const;
  // Counts bytes of decoded tree against the budget; false once it is spent.
  [[gnu::always_inline]] inline bool charge(std::size_t bytes);
  // Reads the string object at offset into out (when building) and gives where its
  // text lies.
  bool readString(std::uint64_t object, std::size_t offset, std::string* out, StoredText& text);
  // Reads object into slot. A container is opened (its frame pushed) at depth.
  bool readObject(std::uint64_t object, Slot* slot, std::size_t depth);
  bool checkText(std::string_view text) const;
  // Whether two of a dictionary's keys, already read, hold the same text.
  bool hasDuplicateKey(const std::pair<std::string, Value>* entries, const StoredText* texts,
                       std::size_t count) const;
  // Reads a dictionary's keys, at refs, into entries (when building), and checks that
  // they differ.
  bool readKeys(std::uint64_t object, std::size_t refs, std::size_t count,
                std::pair<std::string, Value>* entries);
  bool walk(Slot* root);
  std::uint8_t& flags(std::uint64_t object) { return flags_[static_cast<std::size_t>(object)]; }
  // Keeps the message, about object when given, and returns false; read() hands it out.
  [[gnu::cold, gnu::noinline]] bool fail(std::string_view what,
                                         std::optional<std::uint64_t> object = {}) const {
    error_.message = "binary property list: ";
    if (object) error_.message += "object " + std::to_string(*object) + " ";
    error_.message += what;
    return false;
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t offsetSize_ = 0;
  std::size_t refSize_ = 0;
  std::uint64_t objectCount_ = 0;
  std::uint64_t topObject_ = 0;
  std::size_t offsetTable_ = 0;  // also the end of the object area
  // ObjectFlag bits per object: in inlineFlags_ for a small file, else in heapFlags_.
  std::uint8_t* flags_ = nullptr;
  std::array<std::uint8_t, 256> inlineFlags_;
  std::vector<std::uint8_t> heapFlags_;
  FrameStack stack_;
  std::size_t budget_ = 0;
  mutable Error error_;
};

template <bool kBuild>
bool Reader<kBuild>::readTrailer() {
  if (bytes_.size() < kMagic.size() + 2 + kTrailerSize) return fail("too short");
  if (std::memcmp(bytes_.data(), kMagic.data(), kMagic.size()) != 0) {
    return fail("missing \"bplist00\" header");
  }
  const std::size_t trailer = bytes_.size() - kTrailerSize;
  offsetSize_ = bytes_[trailer + 6];
  refSize_ = bytes_[trailer + 7];
  objectCount_ = bigEndian64(bytes_.data() + trailer + 8);
  topObject_ = bigEndian64(bytes_.data() + trailer + 16);
  const std::uint64_t offsetTable = bigEndian64(bytes_.data() + trailer + 24);
  if (offsetSize_ < 1 || offsetSize_ > 8) return fail("bad offset size in trailer");
  if (refSize_ < 1 || refSize_ > 8) return fail("bad reference size in trailer");
  if (objectCount_ == 0) return fail("no objects");
  if (topObject_ >= objectCount_) return fail("top object outside the object table");
  if (offsetTable <= kMagic.size() || offsetTable > trailer) {
    return fail("offset table outside the file");
  }
  offsetTable_ = static_cast<std::size_t>(offsetTable);
  if (objectCount_ > (trailer - offsetTable_) / offsetSize_) {
    return fail("offset table runs past the trailer");
  }
  if (refSize_ < 8 && objectCount_ > (std::uint64_t{1} << (8 * refSize_))) {
    return fail("reference size too small for the object count");
  }
  return true;
}

template <bool kBuild>
bool Reader<kBuild>::reference(std::size_t position, std::uint64_t& object) const {
  object = bigEndian(position, refSize_);
  if (object >= objectCount_) return fail("is referenced but missing", object);
  return true;
}

template <bool kBuild>
bool Reader<kBuild>::offsetOf(std::uint64_t object, std::size_t& offset) const {
  // object < objectCount_, and the whole table lies inside the file.
  const std::uint64_t value =
      bigEndian(offsetTable_ + static_cast<std::size_t>(object) * offsetSize_, offsetSize_);
  if (value < kMagic.size() || value >= offsetTable_) {
    return fail("lies outside the object area", object);
  }
  offset = static_cast<std::size_t>(value);
  return true;
}

template <bool kBuild>
bool Reader<kBuild>::sized(std::size_t offset, std::size_t elementSize, std::size_t& count,
                           std::size_t& start) const {
  const std::uint8_t marker = bytes_[offset];
  std::uint64_t value = marker & 0x0F;
  start = offset + 1;
  if (value == 0x0F) {
    if (start >= offsetTable_) return fail("truncated object count");
    const std::uint8_t countMarker = bytes_[start];
    if ((countMarker & 0xF0) != kInteger || (countMarker & 0x0F) > 3) {
      return fail("bad object count");
    }
    const std::size_t size = std::size_t{1} << (countMarker & 0x0F);
    if (size > offsetTable_ - start - 1) return fail("truncated object count");
    value = bigEndian(start + 1, size);
    start += 1 + size;
  }
  if (value > (offsetTable_ - start) / elementSize) return fail("object runs past its area");
  count = static_cast<std::size_t>(value);
  return true;
}

template <bool kBuild>
bool Reader<kBuild>::quickSized(std::size_t offset, std::size_t elementSize, std::size_t& count,
                                std::size_t& start) const {
  const std::uint8_t* const data = bytes_.data();
  std::size_t value = data[offset] & 0x0F;
  start = offset + 1;
  if (value == 0x0F) {
    // offset lies before the offset table, which the 32 bytes of the trailer follow, so
    // the three bytes after the marker lie inside the file.
    const std::uint8_t countMarker = data[offset + 1];
    if (countMarker == kInteger) {
      value = data[offset + 2];
      start = offset + 3;
    } else if (countMarker == (kInteger | 1)) {
      value = (std::size_t{data[offset + 2]} << 8) | data[offset + 3];
      start = offset + 4;
    } else {
      return sized(offset, elementSize, count, start);
    }
  }
  // start is at most offsetTable_ + 4 and value below 65536: nothing here overflows,
  // and the test is that of sized, the count's own bytes included.
  if (start + value * elementSize > offsetTable_) return false;
  count = value;
  return true;
}

template <bool kBuild>
bool Reader<kBuild>::charge(std::size_t bytes) {
  // An object referenced many times is decoded once for each reference, so a small
  // file could otherwise expand into an enormous tree.
  if (bytes > budget_) return fail("would decode to far more than its size");
  budget_ -= bytes;
  return true;
}

template <bool kBuild>
bool Reader<kBuild>::checkText(std::string_view text) const {
  if (isValidText(text)) return true;
  return fail(text.find('\0') != std::string_view::npos ? "a string holds a NUL character"
                                                        : "a string is not valid UTF-8");
}

template <bool kBuild>
bool Reader<kBuild>::readString(std::uint64_t object, std::size_t offset, std::string* out,
                                StoredText& stored) {
  const std::uint8_t type = bytes_[offset] & 0xF0;
  std::size_t count = 0;
  std::size_t start = 0;
  std::uint8_t& flag = flags(object);
  if (type == kAsciiString) {
    if (!sized(offset, 1, count, start)) return false;
    if (!charge(count)) return false;
    const char* text = reinterpret_cast<const char*>(bytes_.data() + start);
    // A shared string (a key, above all) is checked on its first reference only.
    if ((flag & kCheckedText) == 0) {
      if (!checkText(std::string_view(text, count))) return false;
      flag |= kCheckedText;
    }
    stored = {bytes_.data() + start, count, false};
    // Built afresh and moved in: out is always a new, empty string, so the general
    // replace that assign goes through (overlap, growth in place) is not needed.
    if constexpr (kBuild) *out = std::string(text, count);
    return true;
  }
  if (type != kUtf16String) return fail("is not a string", object);
  if (!sized(offset, 2, count, start)) return false;
  // Each UTF-16 unit becomes at most three bytes of UTF-8.
  if (!charge(3 * count)) return false;
  stored = {bytes_.data() + start, count, true};
  // When checking, a string whose units passed once passes again.
  if (!kBuild && (flag & kCheckedText) != 0) return true;
  if constexpr (kBuild) {
    out->clear();
    out->reserve(count);
  }
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t unit = static_cast<std::uint32_t>(bigEndian(start + 2 * i, 2));
    if (unit == 0) return fail("a string holds a NUL character");
    if (unit >= 0xDC00 && unit <= 0xDFFF) return fail("a string holds a lone surrogate");
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const auto low = i + 1 < count ? bigEndian(start + 2 * (i + 1), 2) : 0;
      if (low < 0xDC00 || low > 0xDFFF) return fail("a string holds a lone surrogate");
      unit = 0x10000 + ((unit - 0xD800) << 10) + static_cast<std::uint32_t>(low - 0xDC00);
      ++i;
    }
    if constexpr (kBuild) {
      utf8proc_uint8_t encoded[4];
      const auto length = utf8proc_encode_char(static_cast<utf8proc_int32_t>(unit), encoded);
      out->append(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(length));
    }
  }
  flag |= kCheckedText;
  return true;
}

template <bool kBuild>
bool Reader<kBuild>::hasDuplicateKey(const std::pair<std::string, Value>* entries,
                                     const StoredText* texts, std::size_t count) const {
  if (count < 2) return false;
  if constexpr (kBuild) {
    if (count <= 32) {
      for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t j = i + 1; j < count; ++j) {
          if (entries[i].first == entries[j].first) return true;
        }
      }
      return false;
    }
    std::vector<std::string_view> keys;
    keys.reserve(count);
    for (std::size_t i = 0; i < count; ++i) keys.push_back(entries[i].first);
    std::sort(keys.begin(), keys.end());
    return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
  } else {
    // The keys are compared where they are stored: two texts are the same when they
    // are once decoded (an ASCII and a UTF-16 form of one text, say).
    if (count <= 32) {
      for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t j = i + 1; j < count; ++j) {
          if (sameText(texts[i], texts[j])) return true;
        }
      }
      return false;
    }
    std::vector<StoredText> sorted(texts, texts + count);
    std::sort(sorted.begin(), sorted.end(),
              [](const StoredText& a, const StoredText& b) { return compareTexts(a, b) < 0; });
    return std::adjacent_find(sorted.begin(), sorted.end(), sameText) != sorted.end();
  }
}

template <bool kBuild>
bool Reader<kBuild>::readKeys(std::uint64_t object, std::size_t refs, std::size_t count,
                              std::pair<std::string, Value>* entries) {
  // The texts of the keys, kept in place for a small dictionary.
  std::array<StoredText, 32> inlineTexts;
  std::vector<StoredText> heapTexts;
  StoredText* texts = inlineTexts.data();
  if (count > inlineTexts.size()) {
    heapTexts.resize(count);
    texts = heapTexts.data();
  }
  for (std::size_t i = 0; i < count; ++i) {
    std::uint64_t key = 0;
    if (!reference(refs + i * refSize_, key)) return false;
    std::size_t offset = 0;
    if (!offsetOf(key, offset)) return false;
    std::string* text = nullptr;
    if constexpr (kBuild) text = &entries[i].first;
    if (!readString(key, offset, text, texts[i])) return false;
  }
  if (hasDuplicateKey(entries, texts, count)) return fail("holds a key twice", object);
  return true;
}

template <bool kBuild>
bool Reader<kBuild>::readObject(std::uint64_t object, Slot* slot, std::size_t depth) {
  // Stores a value in the slot when building.
  const auto put = [slot](auto&& make) {
    if constexpr (kBuild) {
      *slot = make();
    } else {
      (void)slot;  // a checking reader has no slots
    }
  };
  std::size_t offset = 0;
  if (!offsetOf(object, offset)) return false;
  const std::uint8_t marker = bytes_[offset];
  const std::size_t available = offsetTable_ - offset - 1;  // bytes after the marker
  switch (marker & 0xF0) {
    case 0x00:
      if (marker == kFalse || marker == kTrue) {
        put([&] { return Value(marker == kTrue); });
        return true;
      }
      return fail("is of an unsupported kind", object);
    case kInteger: {
      const std::size_t exponent = marker & 0x0F;
      if (exponent > 4) return fail("is a bad integer", object);
      const std::size_t size = std::size_t{1} << exponent;
      if (size > available) return fail("runs past its area", object);
      if (size < 8) {
        put([&] { return Value(static_cast<std::int64_t>(bigEndian(offset + 1, size))); });
      } else if (size == 8) {
        put([&] { return Value(std::bit_cast<std::int64_t>(bigEndian(offset + 1, 8))); });
      } else {
        // Sixteen bytes hold integers beyond the int64 range; accept only those inside it.
        const std::uint64_t high = bigEndian(offset + 1, 8);
        const std::uint64_t low = bigEndian(offset + 9, 8);
        const bool negative = (low >> 63) != 0;
        if (high != (negative ? ~std::uint64_t{0} : 0)) {
          return fail("is an integer outside the 64-bit range", object);
        }
        put([&] { return Value(std::bit_cast<std::int64_t>(low)); });
      }
      return true;
    }
    case kReal:
      if (marker == (kReal | 2) && available >= 4) {
        put([&] {
          return Value(static_cast<double>(
              std::bit_cast<float>(static_cast<std::uint32_t>(bigEndian(offset + 1, 4)))));
        });
        return true;
      }
      if (marker == (kReal | 3) && available >= 8) {
        put([&] { return Value(std::bit_cast<double>(bigEndian(offset + 1, 8))); });
        return true;
      }
      return fail("is a bad real", object);
    case kDate & 0xF0:
      if (marker == kDate && available >= 8) {
        put([&] { return Value(Date{std::bit_cast<double>(bigEndian(offset + 1, 8))}); });
        return true;
      }
      return fail("is a bad date", object);
    case kData: {
      std::size_t count = 0;
      std::size_t start = 0;
      if (!sized(offset, 1, count, start)) return false;
      if (!charge(count)) return false;
      put([&] {
        return Value(Data(bytes_.begin() + static_cast<std::ptrdiff_t>(start),
                          bytes_.begin() + static_cast<std::ptrdiff_t>(start + count)));
      });
      return true;
    }
    case kAsciiString:
    case kUtf16String: {
      StoredText text;
      if constexpr (kBuild) {
        *slot = Value(std::string());
        return readString(object, offset, slot->string(), text);
      } else {
        return readString(object, offset, nullptr, text);
      }
    }
    case kArray:
    case kDictionary: {
      if (flags(object) & kOpen) return fail("contains itself", object);
      if (depth > maximumDepth) {
        return fail("nesting deeper than " + std::to_string(maximumDepth) + " containers");
      }
      const bool isDictionary = (marker & 0xF0) == kDictionary;
      std::size_t count = 0;
      std::size_t refs = 0;
      if (!sized(offset, isDictionary ? 2 * refSize_ : refSize_, count, refs)) return false;
      // Charged before the slots are allocated, so that an oversized container costs
      // nothing; count is bounded by the file's size.
      if (!charge(count * (isDictionary ? sizeof(std::pair<std::string, Value>) : sizeof(Value)))) {
        return false;
      }
      flags(object) |= kOpen;
      Frame frame{nullptr, nullptr, object, refs, count, 0};
      if (!isDictionary) {
        if constexpr (kBuild) {
          *slot = Value(Array(count));
          frame.items = slot->array()->data();
        }
        stack_.push(frame);
        return true;
      }
      if constexpr (kBuild) {
        *slot = Value(Dictionary(count));
        frame.entries = slot->dictionary()->data();
      }
      if (!readKeys(object, refs, count, frame.entries)) return false;
      frame.valueRefs = refs + count * refSize_;
      stack_.push(frame);
      return true;
    }
    default:
      return fail("is of an unsupported kind", object);
  }
}

template <bool kBuild>
bool Reader<kBuild>::walk(Slot* root) {
  if (!readTrailer()) return false;
  // objectCount_ is bounded by the size of the offset table, so this fits in memory.
  const auto objects = static_cast<std::size_t>(objectCount_);
  if (objects <= inlineFlags_.size()) {
    std::fill_n(inlineFlags_.begin(), objects, std::uint8_t{0});
    flags_ = inlineFlags_.data();
  } else {
    heapFlags_.assign(objects, 0);
    flags_ = heapFlags_.data();
  }
  budget_ = decodingBudget(bytes_.size());

  if (!readObject(topObject_, root, 1)) return false;
  while (!stack_.empty()) {
    Frame& frame = stack_.back();
    if (frame.next == frame.count) {
      flags(frame.object) &= static_cast<std::uint8_t>(~kOpen);
      stack_.pop();
      continue;
    }
    const std::size_t index = frame.next++;
    Slot* slot = nullptr;
    if constexpr (kBuild) {
      slot = frame.entries != nullptr ? &frame.entries[index].second : &frame.items[index];
    }
    std::uint64_t child = 0;
    if (!reference(frame.valueRefs + index * refSize_, child)) return false;
    // readObject may push a frame, so frame must not be used after this call.
    if (!readObject(child, slot, stack_.size() + 1)) return false;
  }
  return true;
}

// What the quick check learns about one object in its first pass: where its contents
// begin (a text's bytes, a container's references), its count (of bytes, UTF-16 units,
// elements or pairs), what each reference to it charges to the budget, its marker and
// whether it is a container being walked.
struct QuickObject {
  std::size_t begin;
  std::size_t count;
  std::size_t charge;
  std::uint8_t marker;
  bool open;
};

// The quick check keeps its facts on the stack, so it reads files of up to this many
// objects (an ordinary record has well under a hundred); check reads larger ones.
constexpr std::size_t kQuickObjects = 256;

// The quick check reads files of up to this many bytes (an ordinary record has a few
// thousand). In them, an object's count is below 2^26 and what a reference charges
// below 2^34 (see the assertion below), and there are fewer than 2^26 references, so
// that charges added up without a test, as the quick check adds them between tests,
// stay below 2^60.
constexpr std::size_t kQuickBytes = std::size_t{1} << 26;
static_assert(sizeof(std::pair<std::string, Value>) <= 256 && sizeof(Value) <= 256,
              "a reference to an object of count n charges at most 256n");

// Sixteen bytes, in GCC's portable vector extension: each target builds the operations
// on them from its own vector instructions, or from plain ones where it has none.
using ByteBlock = std::uint8_t __attribute__((vector_size(16)));
constexpr std::size_t kBlockSize = sizeof(ByteBlock);

// From kInside + 16 - count, count bytes (up to sixteen) of 0xFF and then zeros: a mask
// of the first count bytes of whatever is read there, in any byte order.
constexpr std::array<std::uint8_t, 2 * kBlockSize> kInside{
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The bytes of a block that are not plain ASCII (a high bit, or NUL) keep their high
// bit set in the block asciiFaults gives; no other byte does.
inline ByteBlock asciiFaults(ByteBlock bytes) {
  // A byte with its high bit set leaves it set, and so does a NUL byte, from which
  // subtracting one gives 0xFF.
  return bytes | (bytes - 1);
}

// For the count bytes at p, a block with a high bit set wherever one of them is not
// plain ASCII (above 0x7F, or NUL), found on whole blocks of sixteen: the last sixteen
// of a text of sixteen or more overlap the blocks before them, and a shorter text is
// read as one block whose bytes past it are masked off. The blocks of many texts are
// joined with |, and tested once (isPlainAscii). Every read lies inside the file: the
// offset table and the trailer (32 bytes) follow the object area, so sixteen bytes
// from any object's contents are there.
inline ByteBlock plainAsciiFaults(const std::uint8_t* p, std::size_t count) {
  const auto block = [p](std::size_t at) {
    ByteBlock bytes;
    std::memcpy(&bytes, p + at, kBlockSize);
    return bytes;
  };
  if (count >= kBlockSize) {
    ByteBlock seen = asciiFaults(block(count - kBlockSize));
    for (std::size_t i = 0; i + kBlockSize <= count; i += kBlockSize) seen |= asciiFaults(block(i));
    return seen;
  }
  ByteBlock inside;
  std::memcpy(&inside, kInside.data() + kBlockSize - count, kBlockSize);
  return asciiFaults(block(0)) & inside;
}

// Whether a block of plainAsciiFaults, or of several joined, finds every byte plain.
inline bool isPlainAscii(ByteBlock faults) {
  std::uint64_t words[2];
  std::memcpy(words, &faults, kBlockSize);
  return ((words[0] | words[1]) & 0x8080808080808080) == 0;
}

// Whether count UTF-16 big-endian units from p are valid text: no NUL, no lone
// surrogate.
bool isValidUtf16(const std::uint8_t* p, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t unit = readBigEndian(p + 2 * i, 2);
    if (unit == 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const auto low = i + 1 < count ? readBigEndian(p + 2 * (i + 1), 2) : 0;
      if (low < 0xDC00 || low > 0xDFFF) return false;
      ++i;
    }
  }
  return true;
}

// The quick check. The first pass takes every object in the offset table once, in
// order, and checks it on its own (offset, marker, size, text), as readObject would;
// the second walks the containers from the top object over those facts, making the
// checks that depend on the path (references, key kinds, duplicate keys, cycles,
// depth, budget). Every object a reader reaches is thus checked as the reader checks
// it, and a shared key's text once. It is stricter than the walk of check: it also
// refuses an object that nothing reaches, a dictionary of more than 32 keys and a file
// of more than kQuickObjects objects. It never gives the reason; check does, when this
// gives false, so the outcome is always check's own. The budget is charged in another
// order, but every charge is positive, so the total stays within it exactly when
// every running total does.
template <bool kBuild>
bool Reader<kBuild>::passesQuickly(BinaryLayout& layout) {
  if (bytes_.size() > kQuickBytes || !readTrailer() || objectCount_ > kQuickObjects) return false;
  // A small file has one-byte references and offsets of one or two bytes: the reads
  // of those sizes are made without asking the size each time.
  if (refSize_ == 1 && offsetSize_ == 1) return passesQuicklyWith<1, 1>(layout);
  if (refSize_ == 1 && offsetSize_ == 2) return passesQuicklyWith<2, 1>(layout);
  return passesQuicklyWith<0, 0>(layout);
}

template <bool kBuild>
template <std::size_t kOffsetSize, std::size_t kRefSize>
bool Reader<kBuild>::passesQuicklyWith(BinaryLayout& layout) {
  const std::size_t offsetSize = kOffsetSize != 0 ? kOffsetSize : offsetSize_;
  const std::size_t refSize = kRefSize != 0 ? kRefSize : refSize_;
  const auto objects = static_cast<std::size_t>(objectCount_);
  const std::uint8_t* const data = bytes_.data();
  std::array<QuickObject, kQuickObjects> facts;

  // The ASCII strings' bytes that are not plain ASCII, of all of them at once: those
  // are tested one by one only when there are any.
  ByteBlock asciiFaults{};
  const std::uint8_t* entry = data + offsetTable_;
  for (std::size_t i = 0; i < objects; ++i, entry += offsetSize) {
    std::uint64_t position = 0;
    if constexpr (kOffsetSize == 2) {
      // One load of both bytes, turned to the machine's order.
      std::uint16_t big = 0;
      std::memcpy(&big, entry, sizeof big);
      position = std::endian::native == std::endian::big ? big : __builtin_bswap16(big);
    } else {
      position = readBigEndian(entry, offsetSize);
    }
    // Both bounds in one test: offsetTable_ lies past the header.
    if (position - kMagic.size() >= offsetTable_ - kMagic.size()) return false;
    const auto offset = static_cast<std::size_t>(position);
    const std::uint8_t marker = data[offset];
    QuickObject& fact = facts[i];
    // Most objects of a record are ASCII strings, which are tested first.
    if ((marker & 0xF0) == kAsciiString) {
      std::size_t count = 0;
      std::size_t begin = 0;
      if (!quickSized(offset, 1, count, begin)) return false;
      asciiFaults |= plainAsciiFaults(data + begin, count);
      fact = {begin, count, count, marker, false};
      continue;
    }
    fact.marker = marker;
    fact.open = false;
    fact.charge = 0;
    switch (marker & 0xF0) {
      case kUtf16String:
        if (!quickSized(offset, 2, fact.count, fact.begin)) return false;
        if (!isValidUtf16(data + fact.begin, fact.count)) return false;
        fact.charge = 3 * fact.count;
        break;
      case kArray:
        if (!quickSized(offset, refSize, fact.count, fact.begin)) return false;
        fact.charge = fact.count * sizeof(Value);
        break;
      case kDictionary:
        if (!quickSized(offset, 2 * refSize, fact.count, fact.begin)) return false;
        fact.charge = fact.count * sizeof(std::pair<std::string, Value>);
        break;
      case kData:
        if (!quickSized(offset, 1, fact.count, fact.begin)) return false;
        fact.charge = fact.count;
        break;
      case 0x00:
        if (marker != kFalse && marker != kTrue) return false;
        break;
      case kInteger: {
        const std::size_t exponent = marker & 0x0F;
        if (exponent > 4) return false;
        const std::size_t size = std::size_t{1} << exponent;
        if (size > offsetTable_ - offset - 1) return false;
        if (size == 16) {
          const std::uint64_t high = readBigEndian(data + offset + 1, 8);
          const bool negative = (readBigEndian(data + offset + 9, 8) >> 63) != 0;
          if (high != (negative ? ~std::uint64_t{0} : 0)) return false;
        }
        break;
      }
      case kReal: {
        const std::size_t available = offsetTable_ - offset - 1;
        if (!(marker == (kReal | 2) && available >= 4) &&
            !(marker == (kReal | 3) && available >= 8)) {
          return false;
        }
        break;
      }
      case kDate & 0xF0:
        if (marker != kDate || offsetTable_ - offset - 1 < 8) return false;
        break;
      default:
        return false;
    }
  }

  if (!isPlainAscii(asciiFaults)) {
    // Some ASCII string holds other UTF-8, which is valid text, or a NUL or a byte that
    // is not.
    for (std::size_t i = 0; i < objects; ++i) {
      const QuickObject& fact = facts[i];
      if ((fact.marker & 0xF0) != kAsciiString) continue;
      if (!isValidText(
              std::string_view(reinterpret_cast<const char*>(data + fact.begin), fact.count))) {
        return false;
      }
    }
  }

  // What is left of the budget. Each reference takes its charge from it untested; it
  // is tested as each container ends, and is refused once below zero. Between two
  // tests, fewer references are read than the file holds, which take less than 2^60
  // (see kQuickBytes), so it never overflows; and a container reached again charges
  // for its reference each time, so that a file whose containers are reached over very
  // many paths soon spends the budget.
  static_assert(decodedBytesPerInputByte * kQuickBytes + decodedBytesAllowance < (1ULL << 62),
                "the budget of a file the quick check reads fits in 62 bits");
  auto budget = static_cast<std::int64_t>(decodingBudget(bytes_.size()));
  const auto take = [&budget](std::size_t charge) { budget -= static_cast<std::int64_t>(charge); };
  // Of the checked objects, only arrays and dictionaries have markers from kArray on.
  const auto isContainer = [](const QuickObject& fact) { return fact.marker >= kArray; };
  // The containers being walked, innermost last, and the next element of each: a
  // container is open at most once, so there are never more than there are objects.
  struct Open {
    const std::uint8_t* next;  // the next value reference
    const std::uint8_t* end;   // past the last
    std::size_t object;
  };
  // The innermost container is kept apart, in locals; stack holds those around it.
  Open current{nullptr, nullptr, 0};
  std::array<Open, kQuickObjects> stack;
  std::size_t depth = 0;  // the containers open, the innermost included
  // The key references of the last dictionary whose keys passed, and what they
  // charged: a dictionary with the same references (a list of records, most often)
  // names the same key objects, which pass again and charge the same.
  const std::uint8_t* passedKeys = nullptr;
  std::size_t passedCount = 0;
  std::size_t passedCharge = 0;
  // The references are compared eight bytes at a time (at most 32 of them, so 256
  // bytes): the last eight of eight or more overlap the words before them, and fewer
  // are read as one word whose bytes past them are masked off. Both lie in the object
  // area, which the offset table and the trailer follow, so every word read is inside
  // the file.
  const auto sameKeys = [&](const QuickObject& fact) {
    if (passedKeys == nullptr || fact.count != passedCount) return false;
    const std::uint8_t* keys = data + fact.begin;
    const std::size_t length = fact.count * refSize;
    const auto word = [](const std::uint8_t* p) {
      std::uint64_t value = 0;
      std::memcpy(&value, p, sizeof value);
      return value;
    };
    if (length < sizeof(std::uint64_t)) {
      const std::uint64_t mask = word(kInside.data() + kBlockSize - length);
      return ((word(keys) ^ word(passedKeys)) & mask) == 0;
    }
    const std::size_t last = length - sizeof(std::uint64_t);
    std::uint64_t differ = word(keys + last) ^ word(passedKeys + last);
    for (std::size_t i = 0; i < last; i += sizeof(std::uint64_t)) {
      differ |= word(keys + i) ^ word(passedKeys + i);
    }
    return differ == 0;
  };
  // Opens the container object, reached at the depth readObject would be given, once
  // its reference has been charged.
  const auto open = [&](std::size_t object, std::size_t at) __attribute__((always_inline)) {
    QuickObject& fact = facts[object];
    if (fact.open || at > maximumDepth) return false;
    if ((fact.marker & 0xF0) == kDictionary) {
      if (sameKeys(fact)) {
        take(passedCharge);
      } else {
        if (fact.count > 32) return false;
        std::array<StoredText, 32> keys;
        std::size_t charged = 0;
        for (std::size_t i = 0; i < fact.count; ++i) {
          const std::uint64_t key = readBigEndian(data + fact.begin + i * refSize, refSize);
          if (key >= objects) return false;
          const QuickObject& name = facts[static_cast<std::size_t>(key)];
          const std::uint8_t kind = name.marker & 0xF0;
          if (kind != kAsciiString && kind != kUtf16String) return false;
          charged += name.charge;
          keys[i] = {data + name.begin, name.count, kind == kUtf16String};
          for (std::size_t j = 0; j < i; ++j) {
            if (sameText(keys[j], keys[i])) return false;
          }
        }
        take(charged);
        passedKeys = data + fact.begin;
        passedCount = fact.count;
        passedCharge = charged;
      }
    }
    fact.open = true;
    // A dictionary's values follow its keys.
    const std::uint8_t* values =
        data + fact.begin + ((fact.marker & 0xF0) == kDictionary ? fact.count * refSize : 0);
    if (depth != 0) stack[depth - 1] = current;
    current = {values, values + fact.count * refSize, object};
    ++depth;
    return true;
  };

  const auto top = static_cast<std::size_t>(topObject_);
  take(facts[top].charge);
  if (budget < 0) return false;
  if (isContainer(facts[top]) && !open(top, 1)) return false;
  while (depth != 0) {
    while (current.next != current.end) {
      const std::uint64_t child = readBigEndian(current.next, refSize);
      current.next += refSize;
      if (child >= objects) return false;
      const QuickObject& reached = facts[static_cast<std::size_t>(child)];
      take(reached.charge);
      if (isContainer(reached) && !open(static_cast<std::size_t>(child), depth + 1)) {
        return false;
      }
    }
    if (budget < 0) return false;
    facts[current.object].open = false;
    if (--depth != 0) current = stack[depth - 1];
  }
  layout = {offsetSize_, refSize_, objectCount_, topObject_, offsetTable_};
  return true;
}

template <bool kBuild>
std::variant<Value, Error> Reader<kBuild>::read() {
  Value root;
  if (!walk(&root)) return std::move(error_);
  return root;
}

template <bool kBuild>
std::optional<Error> Reader<kBuild>::check(BinaryLayout& layout) {
  if (!walk(nullptr)) return std::move(error_);
  layout = {offsetSize_, refSize_, objectCount_, topObject_, offsetTable_};
  return std::nullopt;
}

// The code point that begins at text[i] (valid UTF-8 or UTF-16), and where the next
// one begins.
char32_t nextCodePoint(const StoredText& text, std::size_t& i) {
  const std::uint8_t* p = text.bytes;
  if (text.utf16) {
    const std::uint32_t unit = readBigEndian(p + 2 * i, 2);
    ++i;
    if (unit < 0xD800 || unit > 0xDBFF) return unit;
    const std::uint32_t low = readBigEndian(p + 2 * i, 2);
    ++i;
    return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
  }
  const std::uint8_t lead = p[i];
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  char32_t point = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) point = (point << 6) | (p[i + k] & 0x3F);
  i += length;
  return point;
}

}  // namespace

int compareTexts(const StoredText& a, const StoredText& b) {
  if (!a.utf16 && !b.utf16) {
    const int order = std::memcmp(a.bytes, b.bytes, std::min(a.count, b.count));
    if (order != 0) return order;
    return a.count < b.count ? -1 : a.count > b.count ? 1 : 0;
  }
  // In code points, whose order is that of their UTF-8 bytes.
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.count && j < b.count) {
    const char32_t x = nextCodePoint(a, i);
    const char32_t y = nextCodePoint(b, j);
    if (x != y) return x < y ? -1 : 1;
  }
  if (i < a.count) return 1;
  return j < b.count ? -1 : 0;
}

bool textEquals(const StoredText& text, std::string_view utf8) {
  if (!text.utf16) {
    return text.count == utf8.size() && std::memcmp(text.bytes, utf8.data(), text.count) == 0;
  }
  // Each unit is one to three bytes of UTF-8 (a pair of them four).
  if (utf8.size() < text.count || utf8.size() > 3 * text.count) return false;
  std::size_t at = 0;
  for (std::size_t i = 0; i < text.count;) {
    utf8proc_uint8_t encoded[4];
    const auto length = static_cast<std::size_t>(
        utf8proc_encode_char(static_cast<utf8proc_int32_t>(nextCodePoint(text, i)), encoded));
    if (utf8.size() - at < length || std::memcmp(utf8.data() + at, encoded, length) != 0) {
      return false;
    }
    at += length;
  }
  return at == utf8.size();
}

std::string decodedText(const StoredText& text) {
  if (!text.utf16) return std::string(reinterpret_cast<const char*>(text.bytes), text.count);
  std::string out;
  out.reserve(text.count);
  for (std::size_t i = 0; i < text.count;) {
    utf8proc_uint8_t encoded[4];
    const auto length =
        utf8proc_encode_char(static_cast<utf8proc_int32_t>(nextCodePoint(text, i)), encoded);
    out.append(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(length));
  }
  return out;
}

std::optional<Error> checkBinary(std::span<const std::uint8_t> bytes, BinaryLayout& layout) {
  if (Reader<false>(bytes).passesQuickly(layout)) return std::nullopt;
  return Reader<false>(bytes).check(layout);
}

bool isValidText(std::string_view text) {
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  const auto size = static_cast<utf8proc_ssize_t>(text.size());
  constexpr std::uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
  // Whether eight characters from p are ASCII, none of them NUL.
  const auto plainWord = [&](const utf8proc_uint8_t* p) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, 8);
    return (word & highs) == 0 && ((word - ones) & ~word & highs) == 0;
  };
  utf8proc_ssize_t i = 0;
  for (; i + 8 <= size; i += 8) {
    if (!plainWord(bytes + i)) break;
  }
  // The last characters of a text of eight or more, as one word that overlaps.
  if (i < size && i + 8 > size && size >= 8 && plainWord(bytes + size - 8)) return true;
  while (i < size) {
    if (bytes[i] == 0) return false;
    if (bytes[i] < 0x80) {
      ++i;
      continue;
    }
    utf8proc_int32_t codePoint = 0;
    const auto length = utf8proc_iterate(bytes + i, size - i, &codePoint);
    if (length < 0) return false;
    i += length;
  }
  return true;
}

std::size_t decodingBudget(std::size_t inputSize) {
  return decodedBytesPerInputByte * inputSize + decodedBytesAllowance;
}

std::variant<Data, Error> writeBinary(const Value& value) { return Writer().write(value); }

std::variant<Value, Error> readBinary(std::span<const std::uint8_t> bytes) {
  return Reader<true>(bytes).read();
}

}  // namespace orvane::plist::internal
