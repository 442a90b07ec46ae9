// The mark a downloaded file carries on Windows, as browsers set it: a
// "Zone.Identifier" stream naming the internet zone and where the file came
// from, so that the shell warns before it runs. Other systems have none.
#pragma once

#include <string>

namespace brevlin::platform {

// False when the mark could not be written (a file system without streams);
// the file itself is not touched. True and nothing done where marks do not exist.
bool markDownloaded(const std::u16string& path, const std::u16string& url);

// The stream's text. Units above 255 become '?', control characters are
// left out, so the address cannot add lines of its own.
inline std::string webMarkText(const std::u16string& url) {
  std::string host;
  for (char16_t c : url) {
    if (c < 0x20 || c == 0x7f) continue;
    host += c < 256 ? static_cast<char>(c) : '?';
  }
  return "[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=" + host + "\r\n";
}

}  // namespace brevlin::platform
