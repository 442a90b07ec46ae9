// The local files view's decisions that need no window: which entries a
// folder's listing shows, the rows' order, the folder history, the type
// cache and its rule, the folders a row leads to, and how a listing again
// of the same folder keeps what the user had selected. The view asks the
// system; these decide, and the native tests check them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace brevlin::ui {

// File attributes as the system reports them.
constexpr uint32_t kAttributeHidden = 0x2;
constexpr uint32_t kAttributeSystem = 0x4;
constexpr uint32_t kAttributeDirectory = 0x10;
constexpr uint32_t kAttributeReparsePoint = 0x400;

// The folder history holds at most this many folders.
constexpr size_t kFolderHistorySize = 16;
// The view looks at its change watch this often.
constexpr uint32_t kExplorerWatchMs = 400;

// One entry of a folder as the search found it.
struct FolderEntry {
  std::u16string name;
  uint32_t attributes = 0;
  uint32_t reparseTag = 0;
  uint64_t size = 0;
  uint64_t writeTime = 0;  // file time, 100 ns units
};

// A row of the list: a folder row (".." among them) or a file row.
struct ExplorerRow {
  std::u16string name;
  std::u16string extension;  // files: the text after the last "." that is not the first character
  uint32_t attributes = 0;
  uint32_t reparseTag = 0;
  uint64_t size = 0;
  uint64_t writeTime = 0;
  int32_t icon = -1;        // the system's small image list
  std::u16string typeName;  // files: from the type cache or the shell
  bool folder = false;
  bool isParent() const { return folder && name == u".."; }
  bool isLink() const { return (attributes & kAttributeReparsePoint) != 0; }
};

// The hide settings ("system", "hidden", "links"): all on until set.
struct HideFilters {
  bool system = true;
  bool hidden = true;
  bool links = true;
  bool operator==(const HideFilters&) const = default;
};

// True when the filters keep an entry of these attributes out of the list.
bool hiddenByFilters(const HideFilters& filters, uint32_t attributes);

// The extension of a file name ("a.TXT" -> "TXT", ".profile" -> "", "a." -> "").
std::u16string fileExtension(const std::u16string& name);

// Icons and type names per extension, asked of the shell once per
// extension for the view's lifetime. Programs, shortcuts, screen savers and
// icons have icons of their own: the shell is asked for every such file.
class TypeCache {
 public:
  struct Entry {
    int32_t icon = -1;
    std::u16string typeName;
  };
  static bool ownIcon(const std::u16string& extension);
  // The cached entry for a file of this extension; null when the shell has
  // to be asked.
  const Entry* find(const std::u16string& extension) const;
  void store(const std::u16string& extension, Entry entry);

 private:
  std::map<std::u16string, Entry> entries_;  // by lower-case extension
};

// What the shell tells about an entry (its full path, or ".." alone): false
// when it cannot tell.
using ShellInfo = std::function<bool(const std::u16string& path, bool folder, TypeCache::Entry& out)>;

struct Listing {
  std::vector<ExplorerRow> folders;  // ".." first when the search found it
  std::vector<ExplorerRow> files;
  int32_t shellQueries = 0;  // the entries the shell was asked about
};

// The rows of folder `folder` (ending with a backslash) from its entries:
// "." and filtered entries left out, icons and type names from the cache or
// the shell.
Listing listRows(const std::u16string& folder, const std::vector<FolderEntry>& entries,
                 const HideFilters& filters, TypeCache& cache, const ShellInfo& shell);

// The list's order: true when `a` belongs after `b` in ascending order of
// `column`. ".." stays first and folders before files in both directions
// (`descending` is the list's direction, whose comparison is turned round).
bool explorerRowAfter(const ExplorerRow& a, const ExplorerRow& b, int column, bool descending);

// ---- Folders ------------------------------------------------------------------

// `text` with a backslash at its end.
std::u16string withBackslash(std::u16string text);
// The folder a folder row leads to: the current folder, the name and a
// backslash, for links (junctions, symbolic links) too: the system follows
// them by their own path.
std::u16string folderOfRow(const std::u16string& current, const ExplorerRow& row);
// The parent of a folder ("C:\a\b\" -> "C:\a\"); a root stays itself.
std::u16string parentFolder(const std::u16string& folder);
// The name of the last folder of a path ("C:\a\b\" -> "b"); empty for a root.
std::u16string lastFolderName(const std::u16string& folder);
// The drive tab that shows a folder: its first three characters.
std::u16string driveOfFolder(const std::u16string& folder);

// Puts `folder` at the top of the history: an equal entry (in any case)
// leaves its old place; at most kFolderHistorySize entries stay.
void pushFolderHistory(std::vector<std::u16string>& history, const std::u16string& folder);

// The status line: string 109 with its two "%d" filled with the number of
// file rows and the entries the shell was asked about.
std::u16string statusLineText(const std::u16string& format, int32_t files, int32_t queries);

// ---- Keeping the selection across a listing -------------------------------------

// The row keys of a listing: folders and files apart, by name.
std::u16string explorerRowKey(const ExplorerRow& row);

// What the user had: selected row keys, the focused one, the one at the top.
struct ListPlace {
  std::vector<std::u16string> selected;
  std::u16string focused;
  std::u16string top;
};

// Where the selection goes after a listing of the rows `keys` (in display
// order). A folder newly opened selects its first row (or, coming up with
// "..", the folder that was left: `left`). A listing again of the same
// folder (the change watch, a changed setting) keeps `before` by name: the
// rows still there stay selected, focused and at the top; when none of the
// selected rows is left, the first row is selected.
struct ListSelection {
  std::vector<int> selected;  // display positions
  int focused = -1;
  int top = -1;  // -1: leave the scroll position alone
};
ListSelection selectionAfterListing(const std::vector<std::u16string>& keys, bool sameFolder,
                                    const ListPlace& before, const std::u16string& left);

}  // namespace brevlin::ui
