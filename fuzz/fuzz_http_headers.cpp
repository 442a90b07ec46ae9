// The header block reader and the URL parser on arbitrary bytes, fed in
// arbitrary pieces as a socket would deliver them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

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
  // Whatever follows the block is body and must come out unchanged in size.
  if (step == HeaderBlockReader::Complete && splitter.takeRest().size() > n) std::abort();

  ParsedUrl url;
  if (parseUrl(std::string_view(bytes, n), url) == kHttpOk) {
    if (url.host.empty() || url.host.size() > 255 || url.path.size() > 260) std::abort();
    if (url.path.find('#') != std::string::npos) std::abort();
  }
  return 0;
}
