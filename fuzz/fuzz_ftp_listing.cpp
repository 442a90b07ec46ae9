// The directory listing parser on arbitrary bytes: one line at a time, as a
// whole listing, and read as it arrives in two pieces split anywhere.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "net/ftp_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace brevlin;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  size_t parsed = 0, kept = 0;  // lines that parse; those short enough to be kept
  for (size_t at = 0; at <= text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    at = end + 1;
    FtpEntry entry;
    if (!parseListLine(line, entry)) continue;
    // A name is a part of its line.
    if (entry.name.size() > line.size()) std::abort();
    if (!entry.name.empty() && line.find(entry.name) == std::string::npos) std::abort();
    ++parsed;
    if (line.size() + 2 < FtpListingReader::kMaxLineBytes) ++kept;
  }
  const std::vector<FtpEntry> listing = parseListing(text);
  // The whole listing skips at most its "total" line beyond what fails and
  // what is too long to be kept.
  if (listing.size() > parsed) std::abort();
  if (listing.size() + 1 < kept) std::abort();
  // Read as it arrives, split anywhere, the listing is the same.
  const size_t split = size ? data[0] * size / 256 : 0;
  FtpListingReader reader;
  std::vector<FtpEntry> pieces;
  std::string line;
  const auto take = [&] {
    while (reader.next(line)) {
      FtpEntry entry;
      if (parseListLine(line, entry)) pieces.push_back(entry);
    }
  };
  reader.feed(text.data(), split);
  take();
  reader.feed(text.data() + split, text.size() - split);
  reader.finish();
  take();
  if (pieces.size() != listing.size()) std::abort();
  for (size_t i = 0; i < pieces.size(); ++i)
    if (pieces[i].name != listing[i].name || pieces[i].size != listing[i].size ||
        pieces[i].isDirectory != listing[i].isDirectory)
      std::abort();
  return 0;
}
