// Image: plays NSImage. An image is named by its source (a themed icon name or a file
// path that a host can display) and carries a display size in points. The source never
// changes, so a copy shares it with the original: copying costs the new image alone.
#pragma once

#include <memory>
#include <string>

namespace orvane {

struct Size {
  double width = 0;
  double height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

class Image {
 public:
  Image(std::string source, Size size)
      : source_(std::make_shared<const std::string>(std::move(source))), size_(size) {}
  virtual ~Image() = default;

  // "copy": an independent image, or nullptr when the copy is not an image.
  virtual std::shared_ptr<Image> copy() const { return std::make_shared<Image>(*this); }

  const std::string& source() const { return *source_; }
  Size size() const { return size_; }
  void setSize(Size size) { size_ = size; }

 private:
  std::shared_ptr<const std::string> source_;  // never null
  Size size_;
};

}  // namespace orvane
