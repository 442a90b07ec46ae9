/*
 * Holds the window-free rules of the local files view. listRows filters a folder's entries into
 * folder and file rows. It takes icons and type names from TypeCache, or from the shell callback
 * on a miss, and counts those queries. explorerRowAfter keeps ".." and folders in their groups;
 * the folder helpers work on paths ending in a backslash. selectionAfterListing maps saved row
 * keys back to display positions. Names are compared and cached case-insensitively through one
 * folding function.
 */
#include "ui/explorer_logic.h"

#include <algorithm>
#include <string>
#include <tuple>

namespace brevlin::ui {

namespace {

// Case folding for names: Latin, Latin-1, Greek and Cyrillic capitals.
char16_t folded(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 0x20);
  // Latin-1 capitals 0xC0 to 0xDE lie 0x20 below their small letters; 0xD7, the multiplication
  // sign, is skipped.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 0x20);
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return static_cast<char16_t>(c + 0x20);
  if (c >= 0x410 && c <= 0x42F) return static_cast<char16_t>(c + 0x20);
  // The Cyrillic capitals 0x400 to 0x40F have their small letters at 0x450 to 0x45F.
  if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 0x50);
  return c;
}

std::u16string foldedText(const std::u16string& text) {
  std::u16string out(text);
  for (char16_t& c : out) c = folded(c);
  return out;
}

// Case-insensitive order: negative, 0, positive.
int compareText(const std::u16string& a, const std::u16string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const char16_t x = folded(a[i]), y = folded(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  // When the common prefix is equal, the shorter text comes first: "ab" before "abc".
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The ranks are 0 for "..", 1 for other folders and 2 for files, and explorerRowAfter compares
// them before anything else.
int rowRank(const ExplorerRow& row) { return row.isParent() ? 0 : (row.folder ? 1 : 2); }

}  // namespace

bool hiddenByFilters(const HideFilters& filters, uint32_t attributes) {
  return (filters.system && (attributes & kAttributeSystem)) ||
         (filters.hidden && (attributes & kAttributeHidden)) ||
         (filters.links && (attributes & kAttributeReparsePoint));
}

std::u16string fileExtension(const std::u16string& name) {
  const size_t dot = name.rfind(u'.');
  if (dot == std::u16string::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

bool TypeCache::ownIcon(const std::u16string& extension) {
  const std::u16string e = foldedText(extension);
  return e == u"exe" || e == u"lnk" || e == u"scr" || e == u"ico";
}

const TypeCache::Entry* TypeCache::find(const std::u16string& extension) const {
  // Extensions whose files carry their own icons are never cached, so each such file reaches the
  // shell.
  if (ownIcon(extension)) return nullptr;
  const auto it = entries_.find(foldedText(extension));
  return it == entries_.end() ? nullptr : &it->second;
}

void TypeCache::store(const std::u16string& extension, Entry entry) {
  if (!ownIcon(extension)) entries_[foldedText(extension)] = std::move(entry);
}

Listing listRows(const std::u16string& folder, const std::vector<FolderEntry>& entries,
                 const HideFilters& filters, TypeCache& cache, const ShellInfo& shell) {
  Listing out;
  for (const FolderEntry& entry : entries) {
    if (hiddenByFilters(filters, entry.attributes) || entry.name == u".") continue;
    ExplorerRow row;
    row.name = entry.name;
    row.attributes = entry.attributes;
    row.reparseTag = entry.reparseTag;
    row.size = entry.size;
    row.writeTime = entry.writeTime;
    row.folder = (entry.attributes & kAttributeDirectory) != 0;
    if (!row.folder) {
      row.extension = fileExtension(row.name);
      // Folders never use the cache, and a file whose extension is not cached keeps icon -1 until
      // the shell is asked.
      if (const TypeCache::Entry* known = cache.find(row.extension)) {
        row.icon = known->icon;
        row.typeName = known->typeName;
      }
    }
    if (row.icon < 0) {
      TypeCache::Entry info;
      // ".." is passed alone and every other entry with its full path. A missing shell or a failed
      // query still counts in shellQueries and leaves icon at -1.
      if (shell && shell(row.isParent() ? row.name : folder + row.name, row.folder, info)) {
        row.icon = info.icon;
        row.typeName = info.typeName;
        // Only file results are cached. Files with no extension share the entry stored under the
        // empty extension.
        if (!row.folder) cache.store(row.extension, info);
      }
      ++out.shellQueries;
    }
    (row.folder ? out.folders : out.files).push_back(std::move(row));
  }
  // ".." first: the search finds it anywhere.
  std::stable_partition(out.folders.begin(), out.folders.end(),
                        [](const ExplorerRow& r) { return r.isParent(); });
  return out;
}

bool explorerRowAfter(const ExplorerRow& a, const ExplorerRow& b, int column, bool descending) {
  const int ra = rowRank(a), rb = rowRank(b);
  // The list turns the comparison round for a descending order; the groups
  // keep their places.
  if (ra != rb) return descending ? ra < rb : ra > rb;
  if (ra == 0) return false;
  // Folders sort by write time in column 3 and by name in every other column, the size and
  // extension columns included.
  if (a.folder) {
    if (column == 3) return a.writeTime > b.writeTime;
    return compareText(a.name, b.name) > 0;
  }
  switch (column) {
    case 1: return compareText(a.extension, b.extension) > 0;
    case 2: return a.size > b.size;
    case 3: return a.writeTime > b.writeTime;
    default: return compareText(a.name, b.name) > 0;
  }
}

// ---- Folders ------------------------------------------------------------------

std::u16string withBackslash(std::u16string text) {
  if (text.empty() || text.back() != u'\\') text.push_back(u'\\');
  return text;
}

std::u16string folderOfRow(const std::u16string& current, const ExplorerRow& row) {
  if (row.isParent()) return parentFolder(current);
  return withBackslash(current) + row.name + u'\\';
}

std::u16string parentFolder(const std::u16string& folder) {
  const std::u16string f = withBackslash(folder);
  if (f.size() < 2) return f;
  // The search starts before the trailing backslash: "C:\a\b\" cuts at index 4, giving "C:\a\".
  // "C:\" has no earlier backslash and stays itself.
  const size_t cut = f.rfind(u'\\', f.size() - 2);
  return cut == std::u16string::npos ? f : f.substr(0, cut + 1);
}

std::u16string lastFolderName(const std::u16string& folder) {
  const std::u16string f = withBackslash(folder);
  if (f.size() < 2) return {};
  const size_t cut = f.rfind(u'\\', f.size() - 2);
  if (cut == std::u16string::npos) return {};
  // The name runs from after the cut to before the trailing backslash: a cut at 4 in "C:\a\b\"
  // gives length 7-4-2 = 1, which is "b".
  return f.substr(cut + 1, f.size() - cut - 2);
}

std::u16string driveOfFolder(const std::u16string& folder) { return folder.substr(0, 3); }

void pushFolderHistory(std::vector<std::u16string>& history, const std::u16string& folder) {
  // Equal entries use the same folding, so "C:\A\" removes an older "c:\a\".
  std::erase_if(history, [&](const std::u16string& h) { return compareText(h, folder) == 0; });
  history.insert(history.begin(), folder);
  if (history.size() > kFolderHistorySize) history.resize(kFolderHistorySize);
}

std::u16string statusLineText(const std::u16string& format, int32_t files, int32_t queries) {
  std::u16string out;
  int filled = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    // Only the first two "%d" are filled, files first and then queries; later ones and other '%'
    // sequences are copied as they are. "%d rows, %d asked" with 5 and 2 gives "5 rows, 2 asked".
    if (filled < 2 && format[i] == u'%' && i + 1 < format.size() && format[i + 1] == u'd') {
      for (char c : std::to_string(filled == 0 ? files : queries)) out.push_back(static_cast<char16_t>(c));
      ++filled;
      ++i;
    } else {
      out.push_back(format[i]);
    }
  }
  return out;
}

// ---- Keeping the selection across a listing -------------------------------------

std::u16string explorerRowKey(const ExplorerRow& row) {
  return (row.folder ? u"d:" : u"f:") + foldedText(row.name);
}

ListSelection selectionAfterListing(const std::vector<std::u16string>& keys, bool sameFolder,
                                    const ListPlace& before, const std::u16string& left) {
  ListSelection out;
  const auto positionOf = [&](const std::u16string& key) -> int {
    if (key.empty()) return -1;
    const auto it = std::find(keys.begin(), keys.end(), key);
    return it == keys.end() ? -1 : static_cast<int>(it - keys.begin());
  };
  if (sameFolder) {
    for (const std::u16string& key : before.selected)
      if (const int at = positionOf(key); at >= 0) out.selected.push_back(at);
    std::sort(out.selected.begin(), out.selected.end());
    out.focused = positionOf(before.focused);
    out.top = positionOf(before.top);
    // When the focused row is gone, focus falls back to the first selected row that is still
    // there.
    if (!out.selected.empty()) {
      if (out.focused < 0) out.focused = out.selected.front();
      return out;
    }
    // If nothing was selected before, a focused row that is still there is kept. Otherwise the
    // code falls through and selects row 0.
    if (before.selected.empty() && !keys.empty() && out.focused >= 0) return out;
  } else if (const int at = positionOf(left); at >= 0) {
    out.selected = {at};
    out.focused = at;
    return out;
  }
  // An empty listing leaves nothing selected and focused at -1.
  if (!keys.empty()) {
    out.selected = {0};
    out.focused = 0;
  }
  return out;
}

}  // namespace brevlin::ui
