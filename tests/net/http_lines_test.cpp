// The header block reader's bounds: a block of many lines or many bytes is
// bad once it passes them, however the server goes on.
#include "net/http_lines.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace brevlin {
namespace {

struct Fed {
  HeaderBlockReader::Step step = HeaderBlockReader::NeedMore;
  size_t fed = 0;
  size_t lines = 0;
  size_t consumed = 0;
};

// Runs the reader over what `source` makes, 4096 bytes at a time; the
// source may go on for ever (up to 64 MiB here).
Fed feed(const std::function<std::string(size_t at)>& source) {
  LineSplitter splitter;
  HeaderBlockReader reader;
  Fed out;
  bool closed = false;
  for (;;) {
    out.step = reader.step(splitter, closed);
    if (out.step == HeaderBlockReader::Complete || out.step == HeaderBlockReader::Bad) break;
    if (out.step != HeaderBlockReader::NeedMore) continue;
    std::string more = out.fed < 64 * 1048576 ? source(out.fed) : std::string();
    closed = more.empty();
    splitter.feed(more);
    out.fed += more.size();
  }
  out.lines = reader.lines().size();
  out.consumed = reader.consumed();
  return out;
}

// `text` once, then nothing.
std::function<std::string(size_t)> once(std::string text) {
  return [text](size_t at) { return at < text.size() ? text.substr(at, 4096) : std::string(); };
}

std::string headerLines(size_t count) {
  std::string out = "HTTP/1.0 200 OK\r\n";
  for (size_t i = 1; i < count; ++i) out += "X-" + std::to_string(i) + ": v\r\n";
  return out;
}

TEST(HeaderBlockBounds, ManyLinesOrManyBytesMakeTheBlockBad) {
  const size_t kBound = HeaderBlockReader::kMaxBlockBytes;
  const struct {
    const char* what;
    std::function<std::string(size_t)> source;
    HeaderBlockReader::Step step;
  } cases[] = {
      {"header lines for ever",
       [](size_t) {
         std::string block;
         while (block.size() < 4096) block += "X-Flood: " + std::string(40, 'f') + "\r\n";
         return block;
       },
       HeaderBlockReader::Bad},
      {"one header line for ever", [](size_t) { return std::string(4096, 'a'); }, HeaderBlockReader::Bad},
      {"blank lines for ever", [](size_t) { return std::string(4096, '\n'); }, HeaderBlockReader::Bad},
      {"as many lines as allowed", once(headerLines(HeaderBlockReader::kMaxLines) + "\r\n"),
       HeaderBlockReader::Complete},
      {"one line more", once(headerLines(HeaderBlockReader::kMaxLines + 1) + "\r\n"), HeaderBlockReader::Bad},
      {"a long line within the bytes allowed",
       once("HTTP/1.0 200 OK\r\nX-Long: " + std::string(kBound - 100, 'a') + "\r\n\r\n"),
       HeaderBlockReader::Complete},
      {"a long line beyond them", once("HTTP/1.0 200 OK\r\nX-Long: " + std::string(kBound, 'a') + "\r\n\r\n"),
       HeaderBlockReader::Bad},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Fed f = feed(c.source);
    EXPECT_EQ(f.step, c.step);
    EXPECT_LE(f.consumed, kBound + HeaderBlockReader::kMaxLineBytes);
    EXPECT_LE(f.lines, HeaderBlockReader::kMaxLines);
    // It stopped asking for more soon after the bound.
    EXPECT_LE(f.fed, kBound + 2 * 4096);
  }
}

}  // namespace
}  // namespace brevlin
