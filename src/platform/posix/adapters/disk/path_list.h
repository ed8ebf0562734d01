#pragma once
// The relative paths an extraction made, in the order made, kept as their bytes: an archive of a
// million files costs about its names' length here, not a string and its allocation per file.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace navul::adapters {

class PathList {
 public:
  // A path holds no NUL: each one ends with it.
  void push_back(std::string_view path) {
    if (chunks_.empty()) chunks_.emplace_back();
    std::string* last = &chunks_.back();
    // A chunk grows until it is large; then the next one starts, since growing copies it and for a
    // while holds it twice.
    if (last->size() + path.size() + 1 > last->capacity() && last->capacity() >= kChunk) {
      last = &chunks_.emplace_back();
      last->reserve(std::max(kChunk, path.size() + 1));
    }
    last->append(path);
    last->push_back('\0');
    ++count_;
  }

  void Append(const PathList& other) {
    other.ForEach([this](std::string_view path) { push_back(path); });
  }

  void clear() {
    chunks_.clear();
    count_ = 0;
  }
  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }

  // Each path, in the order made.
  template <typename F>
  void ForEach(F&& f) const {
    for (const std::string& chunk : chunks_) {
      for (std::size_t at = 0; at < chunk.size();) {
        const std::size_t end = chunk.find('\0', at);
        f(std::string_view(chunk).substr(at, end - at));
        at = end + 1;
      }
    }
  }

 private:
  static constexpr std::size_t kChunk = 256 * 1024;
  std::vector<std::string> chunks_;
  std::size_t count_ = 0;
};

}  // namespace navul::adapters
