// RawBinaryPropertyList: assembles a binary property list ("bplist00") from objects
// given as raw bytes, with the offset table and trailer around them, so that tests can
// write files no encoder would: damaged, hostile or oddly shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvane::testing {

struct RawBinaryPropertyList {
  std::vector<std::vector<std::uint8_t>> objects;
  std::uint8_t offsetSize = 1;
  std::uint8_t refSize = 1;
  std::uint64_t top = 0;

  std::vector<std::uint8_t> bytes() const {
    std::vector<std::uint8_t> out = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<std::uint64_t> offsets;
    for (const auto& object : objects) {
      offsets.push_back(out.size());
      out.insert(out.end(), object.begin(), object.end());
    }
    const std::uint64_t table = out.size();
    const auto put = [&out](std::uint64_t value, std::size_t size) {
      for (std::size_t i = size; i-- > 0;) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
      }
    };
    for (const auto offset : offsets) put(offset, offsetSize);
    out.insert(out.end(), 6, 0);  // unused bytes and sort version
    out.push_back(offsetSize);
    out.push_back(refSize);
    put(objects.size(), 8);
    put(top, 8);
    put(table, 8);
    return out;
  }
};

}  // namespace orvane::testing
