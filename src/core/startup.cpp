#include "core/startup.h"

#include "core/config_store.h"
#include "core/language_list.h"
#include "core/text.h"
#include "platform/folders.h"

namespace brevlin {

std::vector<std::u16string> splitArguments(std::u16string_view s) {
  std::vector<std::u16string> out;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == u' ') {
      ++i;
      continue;
    }
    if (s[i] == u'"') {
      // The closing quote is one followed by a space or the end.
      size_t q = i + 1;
      for (;; ++q) {
        q = s.find(u'"', q);
        if (q == std::u16string_view::npos || q + 1 == s.size() || s[q + 1] == u' ') break;
      }
      if (q == std::u16string_view::npos) break;  // unterminated: dropped
      out.emplace_back(s.substr(i + 1, q - i - 1));
      i = q + 1;
      continue;
    }
    size_t end = s.find(u' ', i);
    if (end == std::u16string_view::npos) end = s.size();
    out.emplace_back(s.substr(i, end - i));
    i = end;
  }
  return out;
}

StartArguments takeStartSwitches(std::vector<std::u16string> arguments) {
  StartArguments start;
  start.trayStart = arguments.size() == 1 && arguments[0] == u"-tray";
  for (auto it = arguments.begin(); it != arguments.end(); ++it) {
    if (*it == u"-lite") {
      arguments.erase(it);
      start.liteSwitch = true;
      break;
    }
  }
  start.arguments = std::move(arguments);
  return start;
}

std::u16string forwardedCommandLine(const StartArguments& start, const std::u16string& currentFolder) {
  if (start.trayStart || start.arguments.empty()) return {};
  std::u16string text = u"-cdir|" + platform::withTrailingSeparator(currentFolder);
  for (const auto& a : start.arguments) text += u"|" + a;
  return text;
}

void applyLiteSwitch(ConfigStore& store, const StartArguments& start) {
  if (start.trayStart || !start.liteSwitch) return;
  int32_t lite = 0;
  store.getInt(u"lite", lite);
  if (lite == 0) store.setInt(u"lite", 1);
}

int chooseLanguage(ConfigStore& store, bool configLoaded, const std::vector<LanguageEntry>& languages,
                   uint32_t lcid) {
  int32_t lang = 0;
  if (!configLoaded || !store.getInt(u"lang", lang)) {
    lang = defaultLanguageIndex(languages, lcid);
    store.setInt(u"lang", lang);
  }
  return languageToLoad(languages, lang);
}

bool passesLinkTest(std::u16string_view link) {
  return link.size() >= 18 && startsWithNoCase(link, u"http://");
}

bool isServicePageLink(std::u16string_view link, std::u16string_view hostList) {
  const size_t dot = link.rfind(u'.');
  if (dot == std::u16string_view::npos || link.find(u"htm", dot + 1) == std::u16string_view::npos)
    return false;
  size_t at = 0;
  while (at <= hostList.size()) {
    size_t end = hostList.find(u',', at);
    if (end == std::u16string_view::npos) end = hostList.size();
    const std::u16string_view host = hostList.substr(at, end - at);
    if (!host.empty() && link.find(host) != std::u16string_view::npos) return true;
    at = end + 1;
  }
  return false;
}

namespace {

enum Pending { kNone, kDest, kQueue, kBase };

}  // namespace

CommandLineWork processCommandLine(std::u16string_view text, const std::u16string& currentFolder,
                                   const std::u16string& destDir, std::u16string_view hostList,
                                   const std::function<bool(const std::u16string&)>& exists) {
  CommandLineWork work;
  if (text.empty()) return work;
  std::u16string base = platform::withTrailingSeparator(currentFolder);
  std::u16string dest = destDir;
  Pending pending = kNone;  // setting one switch clears the other two
  std::vector<std::u16string> links, queued, files;

  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find(u'|', at);
    if (end == std::u16string_view::npos) end = text.size();
    const std::u16string piece = trim(text.substr(at, end - at));
    at = end + 1;
    // Empty pieces (also blank ones) carry nothing: a blank piece would
    // otherwise name the base folder itself as a file.
    if (piece.empty()) continue;
    if (piece.find(u"http:") != std::u16string::npos) {
      links.push_back(piece);
    } else if (platform::isAbsolutePath(piece)) {
      if (pending == kDest) {
        dest = platform::withTrailingSeparator(piece);
        pending = kNone;
      } else if (pending == kBase) {
        base = piece;
        pending = kNone;
      } else {
        files.push_back(piece);
      }
    } else if (piece == u"-d") {
      pending = kDest;
    } else if (piece == u"-q") {
      pending = kQueue;
    } else if (piece == u"-cdir") {
      pending = kBase;
    } else if (pending == kQueue) {
      queued.push_back(piece);
      pending = kNone;
    } else {
      files.push_back(base + piece);
      pending = kNone;
    }
  }

  for (const auto& link : links) {
    if (!passesLinkTest(link)) continue;
    work.links.push_back({link, dest, {}, isServicePageLink(link, hostList)});
  }
  for (const auto& q : queued) {
    const size_t first = q.find(u'_');
    if (first == std::u16string::npos || first == 0) continue;
    const size_t second = q.find(u'_', first + 1);
    if (second == std::u16string::npos) continue;
    work.queued.push_back({q.substr(second + 1), dest, q.substr(0, second), true});
  }
  for (const auto& f : files)
    if (exists(f)) work.files.push_back(f);
  return work;
}

}  // namespace brevlin
