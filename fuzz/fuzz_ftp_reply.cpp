// The FTP reply reader on arbitrary bytes, fed in arbitrary pieces as the
// control connection would deliver them, and the readers of the PASV and
// PWD answers and of "host:port" server names on each reply's first line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "net/ftp_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace brevlin;
  if (size == 0) return 0;
  // The first byte chooses the piece size.
  const size_t piece = (data[0] % 64) + 1;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  const size_t n = size - 1;

  FtpReplyReader reader;
  size_t fed = 0, replies = 0;
  for (;;) {
    FtpReply reply;
    while (reader.next(reply)) {
      ++replies;
      // A reply is bounded whatever the server sends.
      if (reply.lines.empty() || reply.lines.size() > FtpReplyReader::kMaxLines) std::abort();
      for (const auto& line : reply.lines)
        if (line.size() > FtpReplyReader::kMaxLineBytes || line.find('\n') != std::string::npos) std::abort();
      if (reply.code < 0 || reply.code > 999) std::abort();
      if (reply.firstText().size() > reply.lines.front().size()) std::abort();

      std::string address, path, host;
      uint16_t port = 0;
      if (parsePassiveReply(reply.lines.front(), address, port) && (port == 0 || address.empty()))
        std::abort();
      parseDirectoryReply(reply.lines.front(), path);
      if (splitServerName(reply.firstText(), host, port) && (host.empty() || port == 0)) std::abort();
    }
    if (fed == n) break;
    const size_t k = n - fed < piece ? n - fed : piece;
    reader.feed(bytes + fed, k);
    fed += k;
  }
  // Every reply took at least one line end.
  if (replies > n) std::abort();
  return 0;
}
