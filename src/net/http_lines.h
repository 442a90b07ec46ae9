// The line splitter of the line-based protocols (HTTP status and header
// lines, HTTP answer bodies read as lines, FTP replies). Bytes arrive in any
// pieces; take() hands out one line at a time or reports that none is
// complete yet, and never blocks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brevlin {

class LineSplitter {
 public:
  void feed(const char* data, size_t n) { buffer_.append(data, n); }
  void feed(std::string_view data) { buffer_.append(data); }

  // One piece: the bytes up to and including the next LF, or the first
  // maxBytes bytes when no LF comes within them (then `cut` is true).
  // False when neither is available yet.
  bool take(std::string& line, size_t maxBytes, bool& cut);
  // After the end of the stream: whatever is left, as a last piece.
  bool takeLast(std::string& line);

  size_t buffered() const { return buffer_.size() - start_; }
  // The bytes after the lines taken (the first bytes of a body).
  std::string takeRest();
  void clear();

 private:
  std::string buffer_;
  size_t start_ = 0;
};

// The line without its line end (LF, or CR LF).
std::string_view withoutLineEnd(std::string_view line);

}  // namespace brevlin
