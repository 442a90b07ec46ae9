#include "net/ftp_reply.h"

namespace brevlin {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool startsWithCode(std::string_view line) {
  return line.size() >= 3 && isDigit(line[0]) && isDigit(line[1]) && isDigit(line[2]);
}

int codeOf(std::string_view line) {
  if (!startsWithCode(line)) return 0;
  return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

// Digits only, no overflow.
bool parseUnsigned(std::string_view text, uint64_t max, uint64_t& out) {
  if (text.empty()) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (!isDigit(c)) return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (value > (max - digit) / 10) return false;
    value = value * 10 + digit;
  }
  out = value;
  return true;
}

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

struct Token {
  std::string_view text;
  size_t end = 0;  // offset just past the token in the line
};

std::vector<Token> tokens(std::string_view line) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isBlank(line[i])) ++i;
    if (i == line.size()) break;
    const size_t start = i;
    while (i < line.size() && !isBlank(line[i])) ++i;
    out.push_back({line.substr(start, i - start), i});
  }
  return out;
}

// What follows a token: the rest of the line after the blanks behind it.
std::string_view restAfter(std::string_view line, const Token& token) {
  std::string_view rest = line.substr(token.end);
  while (!rest.empty() && isBlank(rest.front())) rest.remove_prefix(1);
  return rest;
}

bool isMonth(std::string_view t) {
  static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
  if (t.size() != 3) return false;
  for (const char* m : kMonths) {
    bool same = true;
    for (size_t i = 0; i < 3 && same; ++i) {
      char c = t[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == m[i];
    }
    if (same) return true;
  }
  return false;
}

bool isDay(std::string_view t) {
  uint64_t d = 0;
  return t.size() <= 2 && parseUnsigned(t, 31, d) && d >= 1;
}

// "12:00" or a year.
bool isTimeOrYear(std::string_view t) {
  uint64_t v = 0;
  const size_t colon = t.find(':');
  if (colon == std::string_view::npos) return t.size() == 4 && parseUnsigned(t, 9999, v);
  return colon >= 1 && colon <= 2 && parseUnsigned(t.substr(0, colon), 23, v) && t.size() - colon - 1 == 2 &&
         parseUnsigned(t.substr(colon + 1), 59, v);
}

bool parseUnixLine(std::string_view line, FtpEntry& entry) {
  const std::vector<Token> t = tokens(line);
  if (t.size() < 6 || t[0].text.size() < 10) return false;
  const char kind = t[0].text[0];
  if (std::string_view("-dlbcps").find(kind) == std::string_view::npos) return false;
  // The date is the anchor: owner and group columns vary between servers,
  // the size always stands just before the month.
  for (size_t m = 2; m + 2 < t.size(); ++m) {
    if (!isMonth(t[m].text) || !isDay(t[m + 1].text) || !isTimeOrYear(t[m + 2].text)) continue;
    uint64_t size = 0;
    if (!parseUnsigned(t[m - 1].text, UINT64_MAX, size)) continue;
    std::string_view name = restAfter(line, t[m + 2]);
    if (kind == 'l') {
      const size_t arrow = name.find(" -> ");
      if (arrow != std::string_view::npos) name = name.substr(0, arrow);
    }
    if (name.empty()) return false;
    entry.name.assign(name);
    entry.size = size;
    entry.isDirectory = kind == 'd';
    return true;
  }
  return false;
}

bool parseWindowsLine(std::string_view line, FtpEntry& entry) {
  const std::vector<Token> t = tokens(line);
  if (t.size() < 4) return false;
  if (t[0].text.find_first_of("-/.") == std::string_view::npos) return false;
  if (t[1].text.find(':') == std::string_view::npos) return false;
  const std::string_view name = restAfter(line, t[2]);
  if (name.empty()) return false;
  uint64_t size = 0;
  const bool isDir = t[2].text == "<DIR>";
  if (!isDir && !parseUnsigned(t[2].text, UINT64_MAX, size)) return false;
  entry.name.assign(name);
  entry.size = size;
  entry.isDirectory = isDir;
  return true;
}

}  // namespace

std::string_view FtpReply::firstText() const {
  if (lines.empty()) return {};
  std::string_view first = lines.front();
  if (!startsWithCode(first)) return first;
  first.remove_prefix(first.size() > 3 ? 4 : 3);
  return first;
}

bool FtpReplyReader::takeLine(std::string& line) {
  std::string piece;
  bool cut = false;
  while (splitter_.take(piece, kMaxLineBytes, cut)) {
    if (skipping_) {
      if (cut) continue;
      skipping_ = false;
      line = std::move(partial_);
      partial_.clear();
      return true;
    }
    if (cut) {
      partial_ = std::move(piece);
      skipping_ = true;
      continue;
    }
    line.assign(withoutLineEnd(piece));
    return true;
  }
  return false;
}

bool FtpReplyReader::next(FtpReply& reply) {
  std::string line;
  while (takeLine(line)) {
    if (!inMultiLine_) {
      if (line.empty()) continue;  // a stray line end between replies
      pending_ = FtpReply{};
      pending_.code = codeOf(line);
      const bool opens = startsWithCode(line) && line.size() > 3 && line[3] == '-';
      pending_.lines.push_back(std::move(line));
      if (opens) {
        inMultiLine_ = true;
        continue;
      }
    } else {
      const std::string_view first = pending_.lines.front();
      const bool closes = line.size() >= 3 && line.compare(0, 3, first.substr(0, 3)) == 0 &&
                          (line.size() == 3 || line[3] == ' ');
      if (pending_.lines.size() < kMaxLines) pending_.lines.push_back(std::move(line));
      if (!closes) continue;
      inMultiLine_ = false;
    }
    reply = std::move(pending_);
    pending_ = FtpReply{};
    return true;
  }
  return false;
}

void FtpReplyReader::clear() {
  splitter_.clear();
  partial_.clear();
  skipping_ = false;
  pending_ = FtpReply{};
  inMultiLine_ = false;
}

bool parsePassiveReply(std::string_view text, std::string& address, uint16_t& port) {
  const size_t open = text.find('(');
  if (open == std::string_view::npos) return false;
  const size_t close = text.find(')', open + 1);
  if (close == std::string_view::npos) return false;
  std::string_view inside = text.substr(open + 1, close - open - 1);
  uint64_t parts[6] = {};
  for (int i = 0; i < 6; ++i) {
    const size_t comma = inside.find(',');
    if ((i < 5) == (comma == std::string_view::npos)) return false;  // exactly six numbers
    const std::string_view field = trimBlanks(inside.substr(0, comma));
    if (field.size() > 3 || !parseUnsigned(field, 255, parts[i])) return false;
    if (comma != std::string_view::npos) inside.remove_prefix(comma + 1);
  }
  const uint64_t p = parts[4] * 256 + parts[5];
  if (p < 1 || p > 65535) return false;
  address = std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]) + "." +
            std::to_string(parts[3]);
  port = static_cast<uint16_t>(p);
  return true;
}

bool parseDirectoryReply(std::string_view text, std::string& path) {
  const size_t open = text.find('"');
  if (open == std::string_view::npos) return false;
  std::string out;
  for (size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] != '"') {
      out.push_back(text[i]);
    } else if (i + 1 < text.size() && text[i + 1] == '"') {
      out.push_back('"');
      ++i;
    } else {
      path = std::move(out);
      return true;
    }
  }
  return false;
}

bool parseListLine(std::string_view line, FtpEntry& entry) {
  line = withoutLineEnd(line);
  if (line.empty()) return false;
  if (isDigit(line.front())) return parseWindowsLine(line, entry);
  return parseUnixLine(line, entry);
}

bool FtpListingReader::next(std::string& line) {
  bool cut = false;
  for (;;) {
    if (!splitter_.take(piece_, kMaxLineBytes, cut)) {
      if (!ended_ || !splitter_.takeLast(piece_)) return false;
      cut = false;
    }
    if (cut || skipping_) {
      // A piece of an over-long line: dropped up to its line end.
      skipping_ = cut;
      first_ = false;
      continue;
    }
    const std::string_view text = withoutLineEnd(piece_);
    if (text.empty()) continue;
    const bool first = first_;
    first_ = false;
    if (first && text.size() >= 5) {
      std::string head(text.substr(0, 5));
      for (char& c : head)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (head == "total") continue;
    }
    line.assign(text);
    return true;
  }
}

std::vector<FtpEntry> parseListing(std::string_view text) {
  FtpListingReader reader;
  reader.feed(text.data(), text.size());
  reader.finish();
  std::vector<FtpEntry> out;
  std::string line;
  while (reader.next(line)) {
    FtpEntry entry;
    if (parseListLine(line, entry)) out.push_back(std::move(entry));
  }
  return out;
}

FtpSizeAnswer readSizeReply(const FtpReply& reply, uint64_t& size) {
  if (reply.code == 213)
    return parseUnsigned(trimBlanks(reply.firstText()), UINT64_MAX, size) ? FtpSizeAnswer::Size
                                                                          : FtpSizeAnswer::Unknown;
  if (reply.code != 550) return FtpSizeAnswer::Unknown;
  std::string text(reply.firstText());
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  static const char* const kAboutTheCommand[] = {"command", "understood", "implemented", "unknown", "recogni",
                                                 "allowed", "supported",  "ascii",       "permi",   "denied"};
  for (const char* words : kAboutTheCommand)
    if (text.find(words) != std::string::npos) return FtpSizeAnswer::Unknown;
  return FtpSizeAnswer::Missing;
}

bool splitServerName(std::string_view name, std::string& host, uint16_t& port) {
  const size_t colon = name.rfind(':');
  std::string_view h = name;
  uint64_t p = 21;
  if (colon != std::string_view::npos) {
    h = name.substr(0, colon);
    const std::string_view digits = name.substr(colon + 1);
    if (digits.size() > 5 || !parseUnsigned(digits, 65535, p) || p == 0) return false;
  }
  if (h.empty()) return false;
  host.assign(h);
  port = static_cast<uint16_t>(p);
  return true;
}

}  // namespace brevlin
