// The line splitter of the line-based protocols (HTTP status and header
// lines, HTTP answer bodies read as lines, FTP replies). Bytes arrive in any
// pieces; take() hands out one line at a time or reports that none is
// complete yet, and never blocks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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

// Reads an HTTP status line and header block, one piece at a time: lines of
// at most 521 bytes, ended by a line that is exactly CR LF after at least one
// other line. A longer line keeps its first 521 bytes and the rest up to its
// line end is dropped, so that rest can never pass for the blank line.
// The first line must be a status line ("HTTP/1.0 200 OK"); an answer that
// starts otherwise is bad. A block is bounded: more than 100 lines, or more than 64 KiB in all
// (dropped rests included), is bad, so a server that streams header lines
// for ever costs neither memory nor time without end.
class HeaderBlockReader {
 public:
  static constexpr size_t kMaxLineBytes = 521;
  static constexpr size_t kMaxLines = 100;
  static constexpr size_t kMaxBlockBytes = 65536;
  enum Step { NeedMore, TookLine, Complete, Bad };

  // One step over what the splitter holds; `closed`: no more bytes will come.
  Step step(LineSplitter& lines, bool closed);

  // The number after the first space of the first line; 0 before it.
  int status() const { return status_; }
  // Every non-empty line, without its line end.
  const std::vector<std::string>& lines() const { return lines_; }
  // Bytes taken from the splitter so far.
  size_t consumed() const { return consumed_; }

 private:
  size_t count_ = 0;
  size_t consumed_ = 0;
  bool skipping_ = false;
  int status_ = 0;
  std::vector<std::string> lines_;
};

}  // namespace brevlin
