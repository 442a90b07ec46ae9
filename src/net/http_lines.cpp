#include "net/http_lines.h"

namespace brevlin {

bool LineSplitter::take(std::string& line, size_t maxBytes, bool& cut) {
  const size_t avail = buffer_.size() - start_;
  const size_t window = avail < maxBytes ? avail : maxBytes;
  const size_t lf = buffer_.find('\n', start_);
  if (lf != std::string::npos && lf - start_ < window) {
    line.assign(buffer_, start_, lf - start_ + 1);
    start_ = lf + 1;
    cut = false;
  } else if (avail >= maxBytes) {
    line.assign(buffer_, start_, maxBytes);
    start_ += maxBytes;
    cut = true;
  } else {
    return false;
  }
  // Keep the buffer small: drop what was handed out once it dominates.
  if (start_ > 4096 && start_ * 2 > buffer_.size()) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  return true;
}

bool LineSplitter::takeLast(std::string& line) {
  if (buffered() == 0) return false;
  line.assign(buffer_, start_, std::string::npos);
  clear();
  return true;
}

std::string LineSplitter::takeRest() {
  std::string rest = buffer_.substr(start_);
  clear();
  return rest;
}

void LineSplitter::clear() {
  buffer_.clear();
  start_ = 0;
}

std::string_view withoutLineEnd(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

namespace {

int statusNumber(std::string_view line) {
  size_t sp = line.find(' ');
  if (sp == std::string_view::npos) return 0;
  int value = 0;
  for (size_t i = sp + 1; i < line.size() && line[i] >= '0' && line[i] <= '9' && value < 100000; ++i)
    value = value * 10 + (line[i] - '0');
  return value;
}

// "HTTP/" and a version, a blank and three digits: an answer that starts
// otherwise is no HTTP, and none of its bytes are taken for headers or body.
bool isStatusLine(std::string_view line) {
  if (!line.starts_with("HTTP/")) return false;
  const size_t sp = line.find(' ');
  if (sp == std::string_view::npos || sp == 5 || line.size() < sp + 4) return false;
  for (size_t i = 5; i < sp; ++i)
    if ((line[i] < '0' || line[i] > '9') && line[i] != '.') return false;
  for (size_t i = sp + 1; i < sp + 4; ++i)
    if (line[i] < '0' || line[i] > '9') return false;
  return line.size() == sp + 4 || line[sp + 4] == ' ' || line[sp + 4] == '\r' || line[sp + 4] == '\n';
}

}  // namespace

HeaderBlockReader::Step HeaderBlockReader::step(LineSplitter& lines, bool closed) {
  std::string piece;
  bool cut = false;
  if (!lines.take(piece, kMaxLineBytes, cut)) return closed ? Bad : NeedMore;
  consumed_ += piece.size();
  if (consumed_ > kMaxBlockBytes) return Bad;
  if (skipping_) {
    skipping_ = cut;
    return TookLine;
  }
  skipping_ = cut;
  if (!cut && piece == "\r\n") return count_ > 0 ? Complete : Bad;
  if (++count_ > kMaxLines) return Bad;
  if (count_ == 1) {
    if (!isStatusLine(piece)) return Bad;
    status_ = statusNumber(piece);
  }
  std::string_view text = withoutLineEnd(piece);
  if (!text.empty()) lines_.emplace_back(text);
  return TookLine;
}

}  // namespace brevlin
