// The header block reader, the URL parser, the Location reader and the
// Content-Range reader on arbitrary bytes, fed in arbitrary pieces as a
// socket would deliver them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/text.h"
#include "net/http_client.h"
#include "net/http_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace brevlin;
  if (size == 0) return 0;
  // The first byte chooses the piece size.
  const size_t piece = (data[0] % 64) + 1;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  const size_t n = size - 1;

  LineSplitter splitter;
  HeaderBlockReader reader;
  size_t fed = 0;
  HeaderBlockReader::Step step = HeaderBlockReader::NeedMore;
  for (;;) {
    step = reader.step(splitter, fed == n);
    if (step == HeaderBlockReader::Complete || step == HeaderBlockReader::Bad) break;
    if (step == HeaderBlockReader::NeedMore) {
      const size_t k = n - fed < piece ? n - fed : piece;
      splitter.feed(bytes + fed, k);
      fed += k;
    }
  }
  for (const auto& line : reader.lines())
    if (line.empty() || line.size() > HeaderBlockReader::kMaxLineBytes) std::abort();
  // The block is bounded whatever comes.
  if (reader.lines().size() > HeaderBlockReader::kMaxLines ||
      reader.consumed() > HeaderBlockReader::kMaxBlockBytes + HeaderBlockReader::kMaxLineBytes)
    std::abort();
  // Whatever follows the block is body and must come out unchanged in size.
  if (step == HeaderBlockReader::Complete && splitter.takeRest().size() > n) std::abort();

  ParsedUrl url;
  if (parseUrl(std::string_view(bytes, n), url) == kHttpOk) {
    if (url.host.empty() || url.host.size() > 255 || url.path.size() > 260) std::abort();
    if (url.path.find('#') != std::string::npos) std::abort();
  }

  // The input's halves as an answered URL and a Location value: a value
  // that begins with "/" names a place on the same scheme, host and port.
  const std::u16string text = fromLatin1(std::string_view(bytes, n));
  const std::u16string base = u"http://h:81/d/" + text.substr(0, text.size() / 2);
  const std::u16string location = text.substr(text.size() / 2);
  const std::u16string resolved = resolveLocation(base, location);
  if (location.empty() != resolved.empty()) std::abort();
  if (!location.empty() && location[0] == u'/' && !location.starts_with(u"//") &&
      !resolved.starts_with(u"http://h:81/"))
    std::abort();

  ContentRange range;
  if (parseContentRange(text, range)) {
    if (range.last < range.first) std::abort();
    if (range.total >= 0 && range.last >= static_cast<uint64_t>(range.total)) std::abort();
  }
  return 0;
}
