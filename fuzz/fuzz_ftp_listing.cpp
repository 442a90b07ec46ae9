// The directory listing parser on arbitrary lines (the input split at its
// line ends, as the data connection's listing is), one line at a time and
// as a whole listing.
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
  std::vector<std::string> lines;
  for (size_t at = 0; at <= text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    at = end + 1;
  }
  size_t parsed = 0;
  for (const auto& line : lines) {
    FtpEntry entry;
    if (!parseListLine(line, entry)) continue;
    ++parsed;
    // A name is a part of its line.
    if (entry.name.size() > line.size()) std::abort();
    if (!entry.name.empty() && line.find(entry.name) == std::string::npos) std::abort();
  }
  const std::vector<FtpEntry> listing = parseListing(lines);
  // The whole listing skips at most its "total" line beyond what fails.
  if (listing.size() > parsed) std::abort();
  if (listing.size() + 1 < parsed) std::abort();
  return 0;
}
