// The FTP control connection's replies and the texts the client parses:
// the reply reader (built for partial input, multi-line "NNN-" replies), the
// PASV and PWD answers, directory listing lines and "host:port" server names.
// Everything here is pure text work; the client in ftp_client.h does the I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_lines.h"

namespace brevlin {

struct FtpReply {
  // The number at the start of the first line; 0 when it does not start
  // with three digits.
  int code = 0;
  // The reply's lines without their line ends (a very long reply keeps only
  // its first lines, see FtpReplyReader).
  std::vector<std::string> lines;

  bool isPreliminary() const { return code >= 100 && code <= 199; }
  bool isCompletion() const { return code >= 200 && code <= 299; }
  bool isIntermediate() const { return code >= 300 && code <= 399; }
  // The first line after its code and the separator.
  std::string_view firstText() const;
};

// Bytes of the control connection in any pieces in, whole replies out.
// A first line whose code is followed by "-" opens a multi-line reply that
// ends at the line beginning with the same three digits and a space.
class FtpReplyReader {
 public:
  // Longer lines are cut; a reply keeps at most this many lines (the rest
  // is read and dropped), so a hostile server cannot fill the memory.
  static constexpr size_t kMaxLineBytes = 4096;
  static constexpr size_t kMaxLines = 512;

  void feed(const char* data, size_t n) { splitter_.feed(data, n); }
  // True when a whole reply has arrived; `reply` then holds it. Never blocks.
  bool next(FtpReply& reply);
  // Forgets everything buffered (a new connection).
  void clear();

 private:
  bool takeLine(std::string& line);

  LineSplitter splitter_;
  std::string partial_;  // a cut line's first piece while its rest is skipped
  bool skipping_ = false;
  FtpReply pending_;
  bool inMultiLine_ = false;
};

// "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)": the text between "(" and
// ")" gives the address and the port p1 * 256 + p2. False when the address
// does not parse or the port is outside 1-65535.
bool parsePassiveReply(std::string_view text, std::string& address, uint16_t& port);

// The path between the double quotes of a PWD reply ("" inside is one quote).
bool parseDirectoryReply(std::string_view text, std::string& path);

struct FtpEntry {
  std::string name;  // as the server sent it (8-bit)
  uint64_t size = 0;
  bool isDirectory = false;
};

// One listing line: Unix style ("-rw-r--r-- 1 owner group 1234 Jan 01 12:00
// name", the group may be missing), or, for a line beginning with a digit,
// Windows style ("01-15-24  10:30AM  <DIR>  name" or "... 1234 name").
// Names keep their inner spaces; a symbolic link's name ends before " -> ".
// False for a line that fits neither form.
bool parseListLine(std::string_view line, FtpEntry& entry);

// A directory listing in any pieces in, one line at a time out, so that a
// listing of any length costs no more than its longest line. A line ends at
// LF (a CR before it is dropped); empty lines are left out, and so is a
// first line beginning with "total" (any case). A line longer than
// kMaxLineBytes is dropped whole: no name a server keeps comes near it.
class FtpListingReader {
 public:
  static constexpr size_t kMaxLineBytes = 8192;

  void feed(const char* data, size_t n) { splitter_.feed(data, n); }
  // The listing has ended: its last line needs no line end.
  void finish() { ended_ = true; }
  // The next line, without its line end; false when no whole line is
  // buffered.
  bool next(std::string& line);

 private:
  LineSplitter splitter_;
  std::string piece_;
  bool skipping_ = false;  // the rest of an over-long line is dropped
  bool first_ = true;
  bool ended_ = false;
};

// A whole listing: the entries of the lines FtpListingReader gives, lines
// that do not parse left out.
std::vector<FtpEntry> parseListing(std::string_view text);

// What the answer to "SIZE name" tells.
enum class FtpSizeAnswer {
  Size,     // 213 and a number: the file's size
  Missing,  // 550: there is no such file
  Unknown,  // anything else: the server cannot or will not say; the listing must
};
// A 550 whose text speaks of the command rather than the file (not
// understood, not implemented, not allowed in ASCII mode, permission) is
// Unknown: a file that may be there must never pass for a missing one.
FtpSizeAnswer readSizeReply(const FtpReply& reply, uint64_t& size);

// "host" or "host:port"; a bare name means port 21. False for an empty host
// or a port that is not a number from 1 to 65535.
bool splitServerName(std::string_view name, std::string& host, uint16_t& port);

}  // namespace brevlin
