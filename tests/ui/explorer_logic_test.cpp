#include "ui/explorer_logic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>

namespace brevlin::ui {
namespace {

std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

FolderEntry file(const char* name, uint64_t size = 0, uint32_t attributes = 0) {
  return FolderEntry{u16(name), attributes, 0, size, 0};
}
FolderEntry folder(const char* name, uint32_t attributes = 0, uint32_t tag = 0) {
  return FolderEntry{u16(name), kAttributeDirectory | attributes, tag, 0, 0};
}

// A shell that counts its questions and answers with a new icon each time.
struct CountingShell {
  std::vector<std::u16string> asked;
  ShellInfo info() {
    return [this](const std::u16string& path, bool, TypeCache::Entry& out) {
      asked.push_back(path);
      out.icon = static_cast<int32_t>(asked.size());
      out.typeName = u"type of " + path;
      return true;
    };
  }
};

TEST(ExplorerListing, AsksTheShellOncePerExtensionButForEveryProgramShortcutSaverAndIcon) {
  std::vector<FolderEntry> entries{folder("."), folder(".."), folder("sub")};
  const char* extensions[] = {".txt", ".JPG", ".jpg", ".zip"};  // three extensions, in any case
  for (int i = 0; i < 200; ++i)
    entries.push_back(file(("f" + std::to_string(i) + extensions[i % 4]).c_str()));
  for (const char* own : {"a.exe", "b.EXE", "c.lnk", "d.scr", "e.ico"}) entries.push_back(file(own));
  TypeCache cache;
  CountingShell shell;
  const Listing listing =
      listRows(u"C:\\data\\", entries, HideFilters{false, false, false}, cache, shell.info());
  // 3 extensions + 5 own icons + 2 folders ("..", "sub").
  EXPECT_EQ(listing.shellQueries, 3 + 5 + 2);
  EXPECT_EQ(shell.asked.size(), 10u);
  EXPECT_EQ(listing.files.size(), 205u);
  ASSERT_EQ(listing.folders.size(), 2u);  // "." is no row
  EXPECT_EQ(listing.folders[0].name, u"..");
  // ".." is asked by itself, everything else by its full path.
  EXPECT_NE(std::find(shell.asked.begin(), shell.asked.end(), u".."), shell.asked.end());
  EXPECT_NE(std::find(shell.asked.begin(), shell.asked.end(), u"C:\\data\\sub"), shell.asked.end());
  // Files of one extension share the cached answer; "JPG" and "jpg" are one.
  EXPECT_EQ(listing.files[1].icon, listing.files[2].icon);
  EXPECT_EQ(listing.files[1].typeName, listing.files[5].typeName);

  // The cache lives on: listing again asks only for the folders and own icons.
  const Listing again =
      listRows(u"C:\\data\\", entries, HideFilters{false, false, false}, cache, shell.info());
  EXPECT_EQ(again.shellQueries, 5 + 2);
}

TEST(ExplorerListing, FiltersLeaveOutTheirEntries) {
  const std::vector<FolderEntry> entries{file("plain"), file("hidden", 0, kAttributeHidden),
                                         file("system", 0, kAttributeSystem),
                                         folder("junction", kAttributeReparsePoint, 0xA0000003)};
  struct Case {
    HideFilters filters;
    size_t rows;
  };
  const Case cases[] = {{{true, true, true}, 1},
                        {{false, false, false}, 4},
                        {{true, false, false}, 3},
                        {{false, true, false}, 3},
                        {{false, false, true}, 3}};
  for (const Case& c : cases) {
    TypeCache cache;
    const Listing l = listRows(u"C:\\", entries, c.filters, cache, nullptr);
    EXPECT_EQ(l.files.size() + l.folders.size(), c.rows)
        << c.filters.system << c.filters.hidden << c.filters.links;
  }
}

TEST(ExplorerListing, ExtensionIsTheTextAfterALastDotThatDoesNotStartTheName) {
  const std::pair<const char*, const char*> cases[] = {
      {"a.txt", "txt"}, {"archive.tar.GZ", "GZ"}, {".profile", ""}, {"noext", ""}, {"dot.", ""}};
  for (const auto& [name, ext] : cases) EXPECT_EQ(fileExtension(u16(name)), u16(ext)) << name;
}

// Sorts rows as the list does: ascending keeps rowAfter(y, x), descending
// turns it round.
std::vector<std::u16string> sorted(std::vector<ExplorerRow> rows, int column, bool descending) {
  std::stable_sort(rows.begin(), rows.end(), [&](const ExplorerRow& x, const ExplorerRow& y) {
    return descending ? explorerRowAfter(x, y, column, true) : explorerRowAfter(y, x, column, false);
  });
  std::vector<std::u16string> names;
  for (const ExplorerRow& r : rows) names.push_back(r.name);
  return names;
}

ExplorerRow row(const char* name, bool isFolder, uint64_t size, uint64_t time) {
  ExplorerRow r;
  r.name = u16(name);
  r.folder = isFolder;
  r.extension = isFolder ? u"" : fileExtension(r.name);
  r.size = size;
  r.writeTime = time;
  return r;
}

TEST(ExplorerSorting, ParentAndFoldersStayFirstInBothDirections) {
  const std::vector<ExplorerRow> rows{row("b.txt", false, 30, 1), row("beta", true, 0, 9),
                                      row("A.zip", false, 10, 3), row("..", true, 0, 5),
                                      row("alpha", true, 0, 2),   row("c.doc", false, 20, 2)};
  using V = std::vector<std::u16string>;
  struct Case {
    int column;
    bool descending;
    V order;
  };
  const Case cases[] = {
      {0, false, V{u"..", u"alpha", u"beta", u"A.zip", u"b.txt", u"c.doc"}},
      {0, true, V{u"..", u"beta", u"alpha", u"c.doc", u"b.txt", u"A.zip"}},
      {1, false, V{u"..", u"alpha", u"beta", u"c.doc", u"b.txt", u"A.zip"}},  // by extension; folders by name
      {2, false, V{u"..", u"alpha", u"beta", u"A.zip", u"c.doc", u"b.txt"}},  // by size
      {2, true, V{u"..", u"beta", u"alpha", u"b.txt", u"c.doc", u"A.zip"}},
      {3, false, V{u"..", u"alpha", u"beta", u"b.txt", u"c.doc", u"A.zip"}},  // folders by time too
      {3, true, V{u"..", u"beta", u"alpha", u"A.zip", u"c.doc", u"b.txt"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sorted(rows, c.column, c.descending), c.order) << c.column << c.descending;
}

TEST(ExplorerFolders, HistoryKeepsSixteenNewestFirstWithoutRepeats) {
  std::vector<std::u16string> history;
  for (int i = 0; i < 20; ++i) pushFolderHistory(history, u"C:\\f" + u16(std::to_string(i)) + u"\\");
  ASSERT_EQ(history.size(), kFolderHistorySize);
  EXPECT_EQ(history.front(), u"C:\\f19\\");
  EXPECT_EQ(history.back(), u"C:\\f4\\");
  // Opening one again moves it to the top, in whatever case it is written.
  pushFolderHistory(history, u"c:\\F10\\");
  EXPECT_EQ(history.size(), kFolderHistorySize);
  EXPECT_EQ(history.front(), u"c:\\F10\\");
  EXPECT_EQ(std::count_if(history.begin(), history.end(),
                          [](const std::u16string& h) { return h == u"C:\\f10\\"; }),
            0);
  EXPECT_EQ(history.back(), u"C:\\f4\\");
}

TEST(ExplorerFolders, RowsLeadToTheirFoldersAndUp) {
  EXPECT_EQ(parentFolder(u"C:\\a\\b\\"), u"C:\\a\\");
  EXPECT_EQ(parentFolder(u"C:\\a\\"), u"C:\\");
  EXPECT_EQ(parentFolder(u"C:\\"), u"C:\\");
  EXPECT_EQ(lastFolderName(u"C:\\a\\b\\"), u"b");
  EXPECT_EQ(lastFolderName(u"C:\\"), u"");
  EXPECT_EQ(driveOfFolder(u"D:\\x\\y\\"), u"D:\\");
  EXPECT_EQ(folderOfRow(u"C:\\a\\", row("..", true, 0, 0)), u"C:\\");
  EXPECT_EQ(folderOfRow(u"C:\\a\\", row("b", true, 0, 0)), u"C:\\a\\b\\");
}

// A junction, a symbolic link and a Unix symbolic link under Wine (reparse
// point with tag 0) are entered by their own path: the system follows them.
// Nothing of the link's target is read, so a link whose data cannot be read
// opens all the same.
TEST(ExplorerFolders, LinkFoldersAreEnteredByTheirOwnPath) {
  const uint32_t tags[] = {0xA0000003u /* junction */, 0xA000000Cu /* symbolic link */, 0u /* Wine */};
  for (uint32_t tag : tags) {
    TypeCache cache;
    const Listing l = listRows(u"C:\\Users\\me\\", {folder("Linked", kAttributeReparsePoint, tag)},
                               HideFilters{false, false, false}, cache, nullptr);
    ASSERT_EQ(l.folders.size(), 1u);
    EXPECT_TRUE(l.folders[0].isLink());
    EXPECT_EQ(folderOfRow(u"C:\\Users\\me\\", l.folders[0]), u"C:\\Users\\me\\Linked\\") << std::hex << tag;
  }
}

TEST(ExplorerListing, StatusLineFillsFilesThenShellQuestions) {
  EXPECT_EQ(statusLineText(u"%d files, %d items", 200, 12), u"200 files, 12 items");
  EXPECT_EQ(statusLineText(u"%d Dateien (%d)", 0, 3), u"0 Dateien (3)");
  EXPECT_EQ(statusLineText(u"%d %d %d", 1, 2), u"1 2 %d");
}

// ---- The selection across a listing ----------------------------------------------

std::vector<std::u16string> keysOf(std::initializer_list<const char*> names) {
  std::vector<std::u16string> keys;
  for (const char* n : names) keys.push_back(u16(n));
  return keys;
}

// A download writing into the shown folder makes the change watch list it
// again every 0.4 s: the user's rows stay selected, focused and at the top
// by name, wherever the new file lands.
TEST(ExplorerSelection, ListingTheSameFolderAgainKeepsTheUsersPlaceByName) {
  const ListPlace before{keysOf({"f:c", "f:e"}), u"f:e", u"f:b"};
  const auto after = keysOf({"d:..", "f:a", "f:b", "f:bb.part", "f:c", "f:d", "f:e"});
  const ListSelection s = selectionAfterListing(after, true, before, {});
  EXPECT_EQ(s.selected, (std::vector<int>{4, 6}));
  EXPECT_EQ(s.focused, 6);
  EXPECT_EQ(s.top, 2);
}

TEST(ExplorerSelection, FirstRowOrTheFolderLeftWhenThePlaceIsGone) {
  const auto keys = keysOf({"d:..", "d:left", "f:a"});
  struct Case {
    const char* what;
    bool sameFolder;
    ListPlace before;
    std::u16string left;
    std::vector<int> selected;
    int focused;
  };
  const Case cases[] = {
      {"new folder", false, {keysOf({"f:a"}), u"f:a", {}}, {}, {0}, 0},
      {"up from a folder", false, {}, u"d:left", {1}, 1},
      {"selected rows deleted", true, {keysOf({"f:gone"}), u"f:gone", {}}, {}, {0}, 0},
      {"focus without selection", true, {{}, u"f:a", {}}, {}, {}, 2},
  };
  for (const Case& c : cases) {
    const ListSelection s = selectionAfterListing(keys, c.sameFolder, c.before, c.left);
    EXPECT_EQ(s.selected, c.selected) << c.what;
    EXPECT_EQ(s.focused, c.focused) << c.what;
  }
  EXPECT_TRUE(selectionAfterListing({}, true, {}, {}).selected.empty());
}

TEST(ExplorerSelection, KeysTellFoldersFromFilesAndIgnoreCase) {
  EXPECT_NE(explorerRowKey(row("x", true, 0, 0)), explorerRowKey(row("x", false, 0, 0)));
  EXPECT_EQ(explorerRowKey(row("Report.TXT", false, 0, 0)), explorerRowKey(row("report.txt", false, 0, 0)));
}

}  // namespace
}  // namespace brevlin::ui
