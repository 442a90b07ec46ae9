// The local files view in a plain window over a real folder: what it lists,
// how it follows changes on disk, how it enters folders and links, and the
// files it hands on for upload.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/resources.h"
#include "platform/win32/wide.h"
#include "resource_ids.h"
#include "ui/explorer_view.h"
#include "views_support.h"

namespace brevlin::ui {
namespace {

using platform::win32::wide;
using test::itemText;
using test::pump;
using test::pumpUntil;

struct RecordingExplorer : ExplorerViewCallback {
  void uploadChosenFile(const std::u16string& path) override { uploads.push_back(path); }
  void showMessage(unsigned textId, UINT) override { messages.push_back(textId); }
  std::vector<std::u16string> uploads;
  std::vector<unsigned> messages;
};

void writeFile(const std::u16string& path, size_t size = 10) {
  const HANDLE file = CreateFileW(wide(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << test::narrow(path);
  const std::string bytes(size, 'x');
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

class ExplorerViewTest : public test::ViewsTest {
 protected:
  void SetUp() override {
    test::ViewsTest::SetUp();
    // A folder of its own: an earlier run under the same process number may have left one.
    const std::string unique = std::to_string(GetTickCount()) + "-" + std::to_string(counter++);
    base = test::folder() + u"explorer" + std::u16string(unique.begin(), unique.end()) + u"\\";
    CreateDirectoryW(wide(base), nullptr);
    CreateDirectoryW(wide(base + u"beta"), nullptr);
    CreateDirectoryW(wide(base + u"alpha"), nullptr);
    writeFile(base + u"alpha\\inside.txt");
    for (const char16_t* name : {u"b.txt", u"d.txt", u"c.jpg", u"a.zip"}) writeFile(base + name);
    ASSERT_NE(view.create(host.hwnd()), nullptr);
    host.place(view.hwnd());
    view.setFilters(false, false, false);
    ASSERT_TRUE(view.openFolder(base));
    pump();
  }
  void TearDown() override {
    view.destroy();
    test::ViewsTest::TearDown();
  }

  HWND list() { return view.list().listHwnd(); }
  std::vector<std::u16string> names() {
    std::vector<std::u16string> out;
    for (int i = 0, n = ListView_GetItemCount(list()); i < n; ++i) out.push_back(itemText(list(), i, 0));
    return out;
  }
  int positionOf(const std::u16string& name) {
    const auto all = names();
    const auto it = std::find(all.begin(), all.end(), name);
    return it == all.end() ? -1 : static_cast<int>(it - all.begin());
  }
  void select(std::initializer_list<const char16_t*> which) {
    ListView_SetItemState(list(), -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    bool first = true;
    for (const char16_t* name : which) {
      const int at = positionOf(name);
      ASSERT_GE(at, 0) << test::narrow(name);
      ListView_SetItemState(list(), at, LVIS_SELECTED | (first ? LVIS_FOCUSED : 0),
                            LVIS_SELECTED | (first ? LVIS_FOCUSED : 0));
      first = false;
    }
    pump();
  }
  std::vector<std::u16string> selectedNames() {
    std::vector<std::u16string> out;
    for (int pos = ListView_GetNextItem(list(), -1, LVNI_SELECTED); pos >= 0;
         pos = ListView_GetNextItem(list(), pos, LVNI_SELECTED))
      out.push_back(itemText(list(), pos, 0));
    return out;
  }

  static inline int counter = 0;
  std::u16string base;
  RecordingExplorer recorder;
  ExplorerView view{recorder};
};

TEST_F(ExplorerViewTest, ListsFoldersFirstWithTheirTypesAndTheStatusLine) {
  EXPECT_EQ(test::columnTitles(list()), (std::vector<std::u16string>{loadString(401), loadString(405),
                                                                     loadString(402), loadString(406)}));
  const auto shown = names();
  std::string all;
  for (const auto& n : shown) all += test::narrow(n) + "|";
  ASSERT_EQ(shown.size(), 7u) << all;
  EXPECT_EQ(shown[0], u"..");
  EXPECT_EQ(itemText(list(), positionOf(u"alpha"), 1), loadString(103));
  EXPECT_EQ(itemText(list(), positionOf(u"alpha"), 2), u"");
  EXPECT_FALSE(itemText(list(), positionOf(u"b.txt"), 2).empty());
  // Four files; the shell was asked for "..", two folders and three extensions.
  EXPECT_EQ(view.statusText(), statusLineText(loadString(109), 4, 6));
  EXPECT_EQ(view.currentFolder(), base);
  EXPECT_EQ(view.history().front(), base);
  // Sorting by size in both directions keeps ".." and the folders on top.
  for (bool descending : {false, true}) {
    view.list().sortBy(2, descending);
    pump();
    const auto sorted = names();
    EXPECT_EQ(sorted[0], u"..");
    EXPECT_TRUE((sorted[1] == u"alpha" || sorted[1] == u"beta") &&
                (sorted[2] == u"alpha" || sorted[2] == u"beta"));
  }
}

// A download writing into the shown folder: every 0.4 s the view lists it
// again, and the user's selection, focus and scroll position stay on their rows.
TEST_F(ExplorerViewTest, ChangesOnDiskAreListedAndTheSelectionStaysOnItsRows) {
  select({u"d.txt", u"c.jpg"});
  writeFile(base + u"0-new.bin");
  ASSERT_TRUE(pumpUntil([&] { return positionOf(u"0-new.bin") >= 0; }, 3000)) << "the new file shows";
  pump();
  auto selected = selectedNames();
  std::sort(selected.begin(), selected.end());
  EXPECT_EQ(selected, (std::vector<std::u16string>{u"c.jpg", u"d.txt"}));
  EXPECT_EQ(itemText(list(), ListView_GetNextItem(list(), -1, LVNI_FOCUSED), 0), u"d.txt");
  // A file that grows lists the folder again too; still the same rows.
  writeFile(base + u"0-new.bin", 5000);
  pumpUntil([] { return false; }, 900);
  selected = selectedNames();
  std::sort(selected.begin(), selected.end());
  EXPECT_EQ(selected, (std::vector<std::u16string>{u"c.jpg", u"d.txt"}));
}

TEST_F(ExplorerViewTest, EnterOpensFoldersAndGoesUpToTheFolderLeft) {
  select({u"alpha"});
  test::pressKey(list(), VK_RETURN);
  EXPECT_EQ(view.currentFolder(), base + u"alpha\\");
  EXPECT_EQ(names(), (std::vector<std::u16string>{u"..", u"inside.txt"}));
  EXPECT_EQ(view.history().size(), 2u);
  select({u".."});
  test::pressKey(list(), VK_RETURN);
  EXPECT_EQ(view.currentFolder(), base);
  EXPECT_EQ(selectedNames(), (std::vector<std::u16string>{u"alpha"}));
  // The history holds each folder once, the newest on top.
  EXPECT_EQ(view.history(), (std::vector<std::u16string>{base, base + u"alpha\\"}));
  EXPECT_TRUE(recorder.uploads.empty());
}

// The folder holding "linked", a Unix symbolic link to its folder "target"
// with "inside.txt" (tests/gui/win/run.sh makes it and names it in
// BREVLIN_LINK_FIXTURE), as Wine shows it; empty without it.
std::u16string linkFixture() {
  char unix[1024] = "";
  if (!GetEnvironmentVariableA("BREVLIN_LINK_FIXTURE", unix, sizeof unix)) return {};
  using Convert = WCHAR*(CDECL*)(LPCSTR);
  const auto convert = reinterpret_cast<Convert>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
  WCHAR* dos = convert ? convert(unix) : nullptr;
  if (!dos) return {};
  std::u16string out = withBackslash(reinterpret_cast<const char16_t*>(dos));
  HeapFree(GetProcessHeap(), 0, dos);
  return out;
}

// A folder that is a link (under Wine a Unix symbolic link, a reparse point
// of tag 0) is entered by its own path: the system follows it.
TEST_F(ExplorerViewTest, ALinkedFolderIsEnteredByItsOwnPath) {
  std::u16string holder = linkFixture();
  if (holder.empty()) {
    if (!CreateSymbolicLinkW(wide(base + u"linked"), wide(base + u"alpha"), SYMBOLIC_LINK_FLAG_DIRECTORY) ||
        GetFileAttributesW(wide(base + u"linked")) == INVALID_FILE_ATTRIBUTES)
      GTEST_SKIP() << "no symbolic links here";
    holder = base;
  }
  ASSERT_TRUE(view.openFolder(holder));
  ASSERT_GE(positionOf(u"linked"), 0);
  // Shown as a link to a folder.
  EXPECT_EQ(itemText(list(), positionOf(u"linked"), 1), loadString(104));
  select({u"linked"});
  test::pressKey(list(), VK_RETURN);
  EXPECT_EQ(view.currentFolder(), holder + u"linked\\");
  EXPECT_EQ(names(), (std::vector<std::u16string>{u"..", u"inside.txt"}));
  // Hiding links takes it out of the list.
  select({u".."});
  test::pressKey(list(), VK_RETURN);
  EXPECT_TRUE(view.setFilters(false, false, true));
  view.refresh();
  pump();
  EXPECT_EQ(positionOf(u"linked"), -1);
}

TEST_F(ExplorerViewTest, UploadsTheSelectedFilesOrSaysNothingIsSelected) {
  select({u"alpha"});
  view.command(BRV_CMD_EXPLORER_UPLOAD);
  EXPECT_EQ(recorder.messages, (std::vector<unsigned>{121}));
  EXPECT_TRUE(recorder.uploads.empty());

  select({u"b.txt", u"alpha", u"a.zip"});
  view.command(BRV_CMD_EXPLORER_UPLOAD);
  std::vector<std::u16string> uploads = recorder.uploads;
  std::sort(uploads.begin(), uploads.end());
  EXPECT_EQ(uploads, (std::vector<std::u16string>{base + u"a.zip", base + u"b.txt"}));

  // Enter on several rows uploads the files among them; a double-click on one file uploads it.
  recorder.uploads.clear();
  select({u"d.txt", u"beta"});
  test::pressKey(list(), VK_RETURN);
  EXPECT_EQ(recorder.uploads, (std::vector<std::u16string>{base + u"d.txt"}));
  EXPECT_EQ(view.currentFolder(), base);
  select({u"c.jpg"});
  test::doubleClick(list(), positionOf(u"c.jpg"));
  EXPECT_EQ(recorder.uploads.back(), base + u"c.jpg");
}

TEST_F(ExplorerViewTest, AFolderThatCannotBeOpenedLeavesTheListing) {
  EXPECT_FALSE(view.openFolder(base + u"missing\\"));
  EXPECT_EQ(view.currentFolder(), base);
  EXPECT_EQ(names().size(), 7u);
}

// The saved folder is gone (or the shown one was deleted): the first fixed
// drive is listed instead.
TEST_F(ExplorerViewTest, AFolderThatIsGoneFallsBackToTheFirstFixedDrive) {
  std::u16string first;
  for (char16_t letter = u'A'; letter <= u'Z' && first.empty(); ++letter) {
    const std::u16string root{letter, u':', u'\\'};
    if (GetDriveTypeW(wide(root)) == DRIVE_FIXED) first = root;
  }
  ASSERT_FALSE(first.empty());
  view.setFolder(base + u"gone");
  view.refresh();
  pump();
  EXPECT_EQ(view.currentFolder(), first);
  EXPECT_EQ(view.history().front(), first);
}

}  // namespace
}  // namespace brevlin::ui
