#include "app/transfer_display.h"

#include <algorithm>
#include <cstdio>

#include "client/client_core.h"
#include "core/routines.h"
#include "core/text.h"

namespace brevlin {

namespace {

// A text on one terminal line: its line breaks shown as \r and \n.
std::string shownText(const std::u16string& text) {
  std::u16string shown;
  for (char16_t c : text) {
    if (c == u'\r')
      shown += u"\\r";
    else if (c == u'\n')
      shown += u"\\n";
    else
      shown += c;
  }
  return toUtf8(shown);
}

// Cuts UTF-8 text to at most `columns` characters (code points), so that a
// redrawn row never wraps and the cursor arithmetic stays right.
std::string fitColumns(const std::string& text, unsigned columns) {
  if (columns == 0) return text;
  unsigned count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (count == columns) return text.substr(0, i);
    ++count;
  }
  return text;
}

// Control characters of a name (it may come from a server) must not move
// the terminal's cursor.
std::string printable(std::u16string_view text) {
  std::u16string clean(text);
  for (auto& c : clean)
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) c = u'?';
  return toUtf8(clean);
}

}  // namespace

std::string terminalText(std::string_view utf8) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const auto next = i + 1 < utf8.size() ? static_cast<unsigned char>(utf8[i + 1]) : 0;
    if ((b < 0x20 && b != '\n') || b == 0x7F) {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else if (b == 0xC2 && next >= 0x80 && next <= 0x9F) {  // U+0080 to U+009F
      out += "\\u00";
      out += kHex[next >> 4];
      out += kHex[next & 15];
      ++i;
    } else {
      out.push_back(static_cast<char>(b));
    }
  }
  return out;
}

TransferDisplay::TransferDisplay(std::FILE* out, const std::vector<TransferRow>& rows, bool live,
                                 unsigned width, uint32_t progressEveryMs)
    : out_(out), rows_(rows), live_(live), width_(width), progressEveryMs_(progressEveryMs) {}

std::string TransferDisplay::rowText(const TransferRow& row) {
  std::string text = printable(row.path);
  text += "  ";
  text += row.size ? toUtf8(sizeText(row.size)) : std::string("?");
  text += "  ";
  text += printable(row.statusText);
  // A finished download has no percent; its progress text names its folder.
  if (row.rowKind != 2) {
    char percent[32];
    std::snprintf(percent, sizeof percent, "  %5.1f%%", row.percent);
    text += percent;
  }
  if (!row.progressText.empty()) {
    text += "  ";
    text += printable(row.progressText);
  }
  return text;
}

void TransferDisplay::clearLive() {
  if (!live_ || liveLines_ == 0) return;
  // Up to the first row, then clear to the end of the screen.
  std::fprintf(out_, "\x1b[%uA\r\x1b[J", liveLines_);
  liveLines_ = 0;
}

void TransferDisplay::refresh(uint32_t now) {
  if (live_) {
    clearLive();
    for (const auto& row : rows_) {
      std::fprintf(out_, "%s\n", fitColumns(rowText(row), width_ ? width_ - 1 : 0).c_str());
      ++liveLines_;
    }
    std::fflush(out_);
    return;
  }
  // A transfer that left the rows and comes back (a file queued once more)
  // has a new id, and prints again.
  const uint64_t pass = ++refreshes_;
  bool wrote = false;
  for (const auto& row : rows_) {
    auto [at, added] = printed_.try_emplace(row.id);
    Printed& p = at->second;
    p.seen = pass;
    const bool statusChanged = added || p.status != row.statusText;
    const bool progressDue =
        !added && row.rowKind == 0 && row.percent != p.percent && now - p.at >= progressEveryMs_;
    if (!statusChanged && !progressDue) continue;
    p.status = row.statusText;
    p.percent = row.percent;
    p.at = now;
    std::fprintf(out_, "%s\n", rowText(row).c_str());
    wrote = true;
  }
  std::erase_if(printed_, [&](const auto& entry) { return entry.second.seen != pass; });
  if (wrote) std::fflush(out_);
}

void TransferDisplay::message(const std::string& text) {
  clearLive();
  std::fprintf(out_, "%s\n", terminalText(text).c_str());
  if (live_) {
    for (const auto& row : rows_) {
      std::fprintf(out_, "%s\n", fitColumns(rowText(row), width_ ? width_ - 1 : 0).c_str());
      ++liveLines_;
    }
  }
  std::fflush(out_);
}

std::string reportText(const CoreReport& r) {
  // Names, paths, links and account names are one line each.
  const std::string subject = shownText(r.subject);
  const std::string text = shownText(r.text);
  switch (r.kind) {
    case CoreReport::kQueued: return "Queued: " + subject + " -> " + text;
    case CoreReport::kAlreadyQueued: return "Already queued: " + subject + " -> " + text;
    case CoreReport::kWaitingForAny:
      return "Waiting for an account to connect (upload --account NAME chooses one): " + subject;
    case CoreReport::kWaitingFor: return "Waiting for the account " + text + ": " + subject;
    case CoreReport::kGroupState:
      return "Account " + subject + ": " + (groupLook(r.value) == kLookConnected ? "connected (" + text + ")" : text);
    case CoreReport::kGroupClosed: return "Account " + subject + " closed";
    case CoreReport::kUploaded: return "Uploaded: " + subject + " " + text;
    case CoreReport::kRefused: return toUtf8(r.text);
    case CoreReport::kNotSaved:
      return "Not saved in " + text + " (it would not read back unchanged): " + subject;
    case CoreReport::kSaveFailing:
      return r.value ? "Cannot save " + subject + "; trying again at the next save point"
                     : "Saved " + subject + " again";
  }
  return text;
}

}  // namespace brevlin
