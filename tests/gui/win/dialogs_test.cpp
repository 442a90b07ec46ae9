// The settings sheet, the feedback dialog and the about box, worked as the
// user works them: the
// test's script runs inside the dialog's own message loop (a thread timer),
// types into the controls, leaves fields, changes pages and presses OK or
// Cancel; what the caller gets back is checked after the dialog has gone.
// With BREVLIN_DIALOG_SHOTS naming a folder, every page and the about box
// are also drawn into BMP files there.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/sysinfo.h"
#include "platform/win32/wide.h"
#include "resource_ids.h"
#include "ui/dialogs/about_dlg.h"
#include "ui/dialogs/feedback_dlg.h"
#include "ui/dialogs/folder_browser.h"
#include "ui/dialogs/settings_dlg.h"
#include "ui/ui_text.h"
#include "views_support.h"

namespace brevlin::ui::test {
namespace {

using platform::win32::fromWide;
using platform::win32::wide;

// ---- Working a modal window from inside its loop ---------------------------------

bool isDialogWindow(HWND w) {
  wchar_t name[16] = L"";
  GetClassNameW(w, name, 16);
  return lstrcmpW(name, L"#32770") == 0 && IsWindowVisible(w);
}

// The visible dialog windows of this thread owned by `owner`.
std::vector<HWND> ownedDialogs(HWND owner) {
  struct Search {
    HWND owner;
    std::vector<HWND> found;
  } search{owner, {}};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND w, LPARAM lp) -> BOOL {
        auto* s = reinterpret_cast<Search*>(lp);
        if (isDialogWindow(w) && GetWindow(w, GW_OWNER) == s->owner) s->found.push_back(w);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Once the modal window owned by `owner` shows, runs `script` on it from a
// thread timer inside the window's message loop. A window that the script
// causes (a message box, the folder browser) goes to `other`, which returns
// true when it is done with it; by default a message box's text is kept
// and the box answered with OK. A window still open after half a minute is
// cancelled, so a fault fails the test instead of hanging it.
class ModalDriver {
 public:
  using Script = std::function<void(HWND)>;
  using Other = std::function<bool(HWND)>;

  ModalDriver(HWND owner, Script script) : owner_(owner), script_(std::move(script)) {
    current_ = this;
    start_ = GetTickCount();
    timer_ = SetTimer(nullptr, 0, 40, &ModalDriver::tick);
  }
  ~ModalDriver() {
    KillTimer(nullptr, timer_);
    current_ = nullptr;
  }
  ModalDriver(const ModalDriver&) = delete;
  ModalDriver& operator=(const ModalDriver&) = delete;

  Other other = [this](HWND box) {
    wchar_t message[1024] = L"";
    GetDlgItemTextW(box, 0xFFFF, message, 1024);  // a message box's text
    messages.push_back(fromWide(message));
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    return true;
  };
  std::vector<std::u16string> messages;
  bool ran = false;
  bool timedOut = false;

 private:
  static void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD) {
    ModalDriver* self = current_;
    if (!self) return;
    if (!self->window_) {
      const std::vector<HWND> shown = ownedDialogs(self->owner_);
      if (shown.empty()) return;
      self->window_ = shown.front();
      self->script_(self->window_);
      self->ran = true;
      return;
    }
    for (HWND w : ownedDialogs(self->window_)) {
      if (w == self->handled_) continue;
      if (self->other(w)) self->handled_ = w;
      return;
    }
    if (GetTickCount() - self->start_ > 30000 && !self->timedOut) {
      self->timedOut = true;
      PostMessageW(self->window_, WM_COMMAND, IDCANCEL, 0);
    }
  }

  static inline ModalDriver* current_ = nullptr;
  HWND owner_;
  Script script_;
  HWND window_ = nullptr;
  HWND handled_ = nullptr;
  UINT_PTR timer_ = 0;
  DWORD start_ = 0;
};

// ---- The sheet as the script sees it ------------------------------------------------

enum Page { kProgram, kExplorer, kNetwork, kDownload, kDigest };

struct Sheet {
  HWND window;

  // The page shown; null once OK or Cancel has ended the sheet.
  HWND page() const { return PropSheet_GetCurrentPageHwnd(window); }
  // True when the page could be changed to (the current one let go).
  bool show(Page p) const {
    PropSheet_SetCurSel(window, nullptr, p);
    pump();
    return PropSheet_HwndToIndex(window, page()) == p;
  }
  void press(int button) const {
    PropSheet_PressButton(window, button);
    pump();
  }
  bool open() const { return page() != nullptr; }

  HWND control(int id) const { return GetDlgItem(page(), id); }
  std::u16string text(int id) const { return windowText(control(id)); }
  void type(int id, const std::u16string& text) const {
    SetFocus(control(id));
    SetWindowTextW(control(id), wide(text));
  }
  // The caret goes on from the control to the next one, as with the tab key.
  void leave(int id) const {
    SetFocus(GetNextDlgTabItem(page(), control(id), FALSE));
    pump();
  }
  bool checked(int id) const { return IsDlgButtonChecked(page(), id) == BST_CHECKED; }
  void click(int id) const {
    SendMessageW(control(id), BM_CLICK, 0, 0);
    pump();
  }
  int selected(int id) const { return static_cast<int>(SendMessageW(control(id), CB_GETCURSEL, 0, 0)); }
  int count(int id) const { return static_cast<int>(SendMessageW(control(id), CB_GETCOUNT, 0, 0)); }
  void select(int id, int position) const {
    SendMessageW(control(id), CB_SETCURSEL, static_cast<WPARAM>(position), 0);
  }
};

Settings sample() {
  Settings s;
  s.languageNames = u"English,Deutsch";
  s.language = 1;
  s.destdir = u"C:\\Downloads\\";
  return s;
}

// Every field the sheet edits, for "nothing changed".
void expectSame(const Settings& a, const Settings& b) {
  const int32_t Settings::*fields[] = {
      &Settings::tray,       &Settings::hidden,      &Settings::reports,  &Settings::autostart,
      &Settings::system,     &Settings::links,       &Settings::upload,   &Settings::download,
      &Settings::attempts,   &Settings::timeout,     &Settings::language, &Settings::spylinks,
      &Settings::timeoutatt, &Settings::stopconfirm, &Settings::md5speed, &Settings::poweroff};
  for (auto f : fields) EXPECT_EQ(a.*f, b.*f);
  EXPECT_TRUE(a.destdir == b.destdir);
  EXPECT_TRUE(a.languageNames == b.languageNames);
}

RECT rectOf(HWND w) {
  RECT r{};
  GetWindowRect(w, &r);
  return r;
}

// Centred on `owner` (within a pixel of rounding), when it fits beside it.
void expectCentredOn(HWND window, HWND owner) {
  const RECT w = rectOf(window);
  const RECT o = rectOf(owner);
  EXPECT_LE(std::abs((w.left + w.right) - (o.left + o.right)), 2);
  if (w.bottom - w.top <= o.bottom - o.top) {
    EXPECT_LE(std::abs((w.top + w.bottom) - (o.top + o.bottom)), 2);
  }
}

class DialogsTest : public ViewsTest {
 protected:
  // Runs the sheet over the host window with `script`; the sheet's answer.
  bool runSheet(Settings& record, const std::function<void(const Sheet&)>& script) {
    driver = std::make_unique<ModalDriver>(host.hwnd(), [&](HWND w) { script(Sheet{w}); });
    const bool ok = runSettingsSheet(host.hwnd(), record);
    EXPECT_TRUE(driver->ran);
    EXPECT_FALSE(driver->timedOut);
    return ok;
  }
  std::unique_ptr<ModalDriver> driver;
};

// ---- The network page ------------------------------------------------------------------

TEST_F(DialogsTest, ANumberIsBroughtIntoItsRangeWhenItsFieldIsLeft) {
  struct Case {
    int edit;
    const char16_t* typed;
    const char16_t* shown;
  };
  const Case cases[] = {
      {BRV_IDC_UPLOADS, u"0", u"1"},    {BRV_IDC_UPLOADS, u"9", u"6"},      {BRV_IDC_UPLOADS, u"4", u"4"},
      {BRV_IDC_DOWNLOADS, u"0", u"1"},  {BRV_IDC_DOWNLOADS, u"99", u"6"},   {BRV_IDC_ATTEMPTS, u"99", u"5"},
      {BRV_IDC_ATTEMPTS, u"0", u"1"},   {BRV_IDC_TIMEOUT, u"5", u"10"},     {BRV_IDC_TIMEOUT, u"99", u"60"},
      {BRV_IDC_TIMEOUTATT, u"0", u"0"}, {BRV_IDC_TIMEOUTATT, u"99", u"10"}, {BRV_IDC_ATTEMPTS, u"99", u"5"},
  };
  Settings record = sample();
  const bool ok = runSheet(record, [&](const Sheet& sheet) {
    ASSERT_TRUE(sheet.show(kNetwork));
    for (const Case& c : cases) {
      sheet.type(c.edit, c.typed);
      sheet.leave(c.edit);
      EXPECT_EQ(narrow(sheet.text(c.edit)), narrow(c.shown)) << c.edit << " " << narrow(c.typed);
    }
    // Typed and OK pressed while the caret is still in the field.
    sheet.type(BRV_IDC_DOWNLOADS, u"0");
    sheet.press(PSBTN_OK);
  });
  EXPECT_TRUE(ok);
  EXPECT_EQ(record.upload, 4);
  EXPECT_EQ(record.download, 1);
  EXPECT_EQ(record.attempts, 5);
  EXPECT_EQ(record.timeout, 60);
  EXPECT_EQ(record.timeoutatt, 10);
}

TEST_F(DialogsTest, AFieldWithoutANumberKeepsThePageOpen) {
  Settings record = sample();
  const bool ok = runSheet(record, [&](const Sheet& sheet) {
    ASSERT_TRUE(sheet.show(kNetwork));
    for (const char16_t* typed : {u"", u"x"}) {
      sheet.type(BRV_IDC_UPLOADS, typed);
      sheet.leave(BRV_IDC_UPLOADS);
      EXPECT_EQ(narrow(sheet.text(BRV_IDC_UPLOADS)), narrow(typed));  // left as typed
      EXPECT_FALSE(sheet.show(kProgram)) << narrow(typed);
      EXPECT_EQ(GetFocus(), sheet.control(BRV_IDC_UPLOADS));
      sheet.press(PSBTN_OK);
      EXPECT_TRUE(sheet.open()) << narrow(typed);
    }
    sheet.type(BRV_IDC_UPLOADS, u"2");
    sheet.press(PSBTN_OK);
    EXPECT_FALSE(sheet.open());
  });
  EXPECT_TRUE(ok);
  EXPECT_EQ(record.upload, 2);
}

// ---- The whole sheet --------------------------------------------------------------------

TEST_F(DialogsTest, CancelLeavesTheCallersRecordAsItWas) {
  const Settings before = sample();
  Settings record = before;
  const bool ok = runSheet(record, [&](const Sheet& sheet) {
    sheet.click(BRV_IDC_TRAY);
    sheet.select(BRV_IDC_LANGUAGE, 0);
    ASSERT_TRUE(sheet.show(kNetwork));
    sheet.type(BRV_IDC_UPLOADS, u"5");
    sheet.leave(BRV_IDC_UPLOADS);
    ASSERT_TRUE(sheet.show(kDownload));
    sheet.type(BRV_IDC_DESTDIR, u"D:\\elsewhere");
    ASSERT_TRUE(sheet.show(kDigest));  // the pages took the changes into the sheet's copy
    sheet.press(PSBTN_CANCEL);
  });
  EXPECT_FALSE(ok);
  expectSame(record, before);
}

TEST_F(DialogsTest, AFirstRunRecordComesBackWithinThePagesRanges) {
  Settings record = sample();
  record.language = -1;  // not chosen yet
  record.reports = -1;   // not asked yet
  record.tray = 5;       // no check box value: unchecked
  record.autostart = 1;
  record.attempts = 0;  // the store allows it, the page does not
  record.md5speed = 7;
  const bool ok = runSheet(record, [&](const Sheet& sheet) {
    expectCentredOn(sheet.window, GetWindow(sheet.window, GW_OWNER));
    wchar_t title[128] = L"";
    GetWindowTextW(sheet.window, title, 128);
    EXPECT_TRUE(std::wstring(title).find(text(111)) != std::wstring::npos);
    EXPECT_EQ(sheet.count(BRV_IDC_LANGUAGE), 2);
    EXPECT_EQ(sheet.selected(BRV_IDC_LANGUAGE), 0);
    EXPECT_FALSE(sheet.checked(BRV_IDC_REPORTS));
    EXPECT_FALSE(sheet.checked(BRV_IDC_TRAY));
    EXPECT_TRUE(sheet.checked(BRV_IDC_AUTOSTART));
    EXPECT_TRUE(sheet.checked(BRV_IDC_STOPCONFIRM));
    ASSERT_TRUE(sheet.show(kNetwork));
    EXPECT_EQ(narrow(sheet.text(BRV_IDC_ATTEMPTS)), "1");
    ASSERT_TRUE(sheet.show(kDigest));
    EXPECT_EQ(sheet.count(BRV_IDC_MD5SPEED), 3);
    EXPECT_EQ(sheet.selected(BRV_IDC_MD5SPEED), 1);
    sheet.press(PSBTN_OK);
  });
  EXPECT_TRUE(ok);
  EXPECT_EQ(record.language, 0);
  EXPECT_EQ(record.reports, 0);
  EXPECT_EQ(record.tray, 0);
  EXPECT_EQ(record.autostart, 1);
  EXPECT_EQ(record.attempts, 1);
  EXPECT_EQ(record.md5speed, 1);
}

TEST_F(DialogsTest, EachPageHandsBackWhatItsControlsHold) {
  Settings record = sample();
  record.md5speed = 0;
  const bool ok = runSheet(record, [&](const Sheet& sheet) {
    EXPECT_EQ(sheet.selected(BRV_IDC_LANGUAGE), 1);
    sheet.select(BRV_IDC_LANGUAGE, 0);
    sheet.click(BRV_IDC_REPORTS);
    sheet.click(BRV_IDC_POWEROFF);
    ASSERT_TRUE(sheet.show(kExplorer));
    EXPECT_TRUE(sheet.checked(BRV_IDC_HIDDEN));
    sheet.click(BRV_IDC_SYSTEM);
    ASSERT_TRUE(sheet.show(kDownload));
    EXPECT_EQ(narrow(sheet.text(BRV_IDC_DESTDIR)), "C:\\Downloads\\");
    sheet.click(BRV_IDC_SPYLINKS);
    ASSERT_TRUE(sheet.show(kDigest));
    EXPECT_EQ(sheet.selected(BRV_IDC_MD5SPEED), 0);
    sheet.select(BRV_IDC_MD5SPEED, 2);
    sheet.press(PSBTN_OK);
  });
  EXPECT_TRUE(ok);
  EXPECT_EQ(record.language, 0);
  EXPECT_EQ(record.reports, 1);
  EXPECT_EQ(record.poweroff, 1);
  EXPECT_EQ(record.system, 0);
  EXPECT_EQ(record.hidden, 1);
  EXPECT_EQ(record.spylinks, 0);
  EXPECT_EQ(record.md5speed, 2);
  EXPECT_TRUE(record.destdir == u"C:\\Downloads\\");
}

// ---- The download page ------------------------------------------------------------------

TEST_F(DialogsTest, ATypedDownloadFolderIsCheckedWhenThePageIsLeft) {
  Settings record = sample();
  const bool ok = runSheet(record, [&](const Sheet& sheet) {
    ASSERT_TRUE(sheet.show(kDownload));
    sheet.type(BRV_IDC_DESTDIR, u"C:\\x.ZIP\\dl");
    EXPECT_FALSE(sheet.show(kProgram));
    EXPECT_EQ(GetFocus(), sheet.control(BRV_IDC_DESTDIR));
    sheet.type(BRV_IDC_DESTDIR, u"downloads");
    sheet.press(PSBTN_OK);
    EXPECT_TRUE(sheet.open());
    sheet.type(BRV_IDC_DESTDIR, u"  E:\\dl  ");
    sheet.press(PSBTN_OK);
  });
  EXPECT_TRUE(ok);
  EXPECT_TRUE(record.destdir == u"E:\\dl\\") << narrow(record.destdir);
  EXPECT_EQ(driver->messages, (std::vector<std::u16string>{loadString(106), loadString(213)}));
}

// The folder browser answered by the test (the seam of the test builds):
// an accepted folder goes into the edit, a cancel or a refused folder
// leaves it.
TEST_F(DialogsTest, TheBrowsedFolderGoesIntoTheEdit) {
  const std::u16string seams = folder() + u"seams\\";
  ASSERT_TRUE(platform::createFolderTree(seams));
  ASSERT_EQ(_wputenv_s(L"BREVLIN_TEST_SEAMS", wide(seams)), 0);
  auto answer = [&](const std::string& line) {
    platform::File file;
    ASSERT_TRUE(file.open(seams + u"folder-browser.answer", platform::Access::Write, platform::ShareRead,
                          platform::Disposition::CreateAlways));
    ASSERT_TRUE(file.write(line.data(), line.size()));
  };
  Settings record = sample();
  const bool ok = runSheet(record, [&](const Sheet& sheet) {
    ASSERT_TRUE(sheet.show(kDownload));
    answer(" D:\\picked ");
    sheet.click(BRV_IDC_BROWSE_DESTDIR);
    EXPECT_EQ(narrow(sheet.text(BRV_IDC_DESTDIR)), "D:\\picked\\");
    answer("");
    sheet.click(BRV_IDC_BROWSE_DESTDIR);
    EXPECT_EQ(narrow(sheet.text(BRV_IDC_DESTDIR)), "D:\\picked\\");
    answer("D:\\films.zip");
    sheet.click(BRV_IDC_BROWSE_DESTDIR);
    EXPECT_EQ(narrow(sheet.text(BRV_IDC_DESTDIR)), "D:\\picked\\");
    sheet.press(PSBTN_OK);
  });
  _wputenv_s(L"BREVLIN_TEST_SEAMS", L"");
  EXPECT_TRUE(ok);
  EXPECT_TRUE(record.destdir == u"D:\\picked\\");
  EXPECT_EQ(driver->messages, (std::vector<std::u16string>{loadString(106)}));
}

// The text of the item selected in the first tree view inside `window`.
std::u16string selectedTreeItem(HWND window) {
  HWND tree = nullptr;
  EnumChildWindows(
      window,
      [](HWND w, LPARAM lp) -> BOOL {
        wchar_t name[32] = L"";
        GetClassNameW(w, name, 32);
        if (lstrcmpW(name, WC_TREEVIEWW) != 0) return TRUE;
        *reinterpret_cast<HWND*>(lp) = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&tree));
  if (!tree) return {};
  wchar_t name[MAX_PATH] = L"";
  TVITEMW item{};
  item.mask = TVIF_TEXT;
  item.hItem = TreeView_GetSelection(tree);
  item.pszText = name;
  item.cchTextMax = MAX_PATH;
  if (!item.hItem || !TreeView_GetItem(tree, &item)) return {};
  return fromWide(name);
}

// The system's browser itself: it opens on the current folder and a
// cancel changes nothing.
TEST_F(DialogsTest, TheSystemBrowserOpensOnTheCurrentFolder) {
  wchar_t windows[MAX_PATH] = L"";
  ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
  const std::u16string windowsFolder = fromWide(windows);
  // The folder's own name, as the tree shows it.
  const std::u16string name = windowsFolder.substr(windowsFolder.rfind(u'\\') + 1);
  std::u16string selected;
  std::u16string chosen = u"unchanged";
  ModalDriver driver(host.hwnd(), [&](HWND browser) {
    EXPECT_TRUE(pumpUntil(
        [&] {
          selected = selectedTreeItem(browser);
          return _wcsicmp(wide(selected), wide(name)) == 0;
        },
        5000))
        << narrow(selected) << " / " << narrow(name);
    PostMessageW(browser, WM_COMMAND, IDCANCEL, 0);
  });
  EXPECT_FALSE(browseForFolder(host.hwnd(), windowsFolder + u"\\", chosen));
  EXPECT_TRUE(driver.ran);
  EXPECT_TRUE(chosen == u"unchanged");
}

// ---- The about box ------------------------------------------------------------------------

COLORREF brushColour(INT_PTR brush) {
  LOGBRUSH b{};
  GetObjectW(reinterpret_cast<HBRUSH>(brush), sizeof b, &b);
  return b.lbColor;
}

TEST_F(DialogsTest, TheAboutBoxShowsTheVersionOnWhite) {
  ModalDriver driver(host.hwnd(), [&](HWND about) {
    expectCentredOn(about, host.hwnd());
    wchar_t version[32] = L"";
    GetDlgItemTextW(about, BRV_IDC_VERSION, version, 32);
    EXPECT_STREQ(version, L"1.71");
    const HDC dc = GetDC(about);
    EXPECT_EQ(brushColour(SendMessageW(about, WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(dc),
                                       reinterpret_cast<LPARAM>(about))),
              RGB(255, 255, 255));
    const HWND versionText = GetDlgItem(about, BRV_IDC_VERSION);
    EXPECT_EQ(brushColour(SendMessageW(about, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                       reinterpret_cast<LPARAM>(versionText))),
              RGB(255, 255, 255));
    ReleaseDC(about, dc);
    PostMessageW(about, WM_COMMAND, IDOK, 0);
  });
  runAboutBox(host.hwnd());
  EXPECT_TRUE(driver.ran);
  EXPECT_FALSE(driver.timedOut);
}

// ---- The feedback dialog --------------------------------------------------------------------

// Typed over the whole text, as the user types: the edit keeps its limit
// and tells the dialog.
void typeInto(HWND dialog, int id, const std::u16string& text) {
  const HWND edit = GetDlgItem(dialog, id);
  SendMessageW(edit, EM_SETSEL, 0, -1);
  SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(wide(text)));
  pump();
}

std::u16string itemText(HWND dialog, int id) { return windowText(GetDlgItem(dialog, id)); }
bool okEnabled(HWND dialog) { return IsWindowEnabled(GetDlgItem(dialog, IDOK)) != FALSE; }

TEST_F(DialogsTest, TheFeedbackDialogOpensWithTheDraftAndEnablesOkForASubjectAndAMessage) {
  FeedbackDraft message{u"Anna", u"Hello", u""};
  FeedbackDlg dialog(message);
  const std::u16string signature = u"Brevlin: 1.71";
  ModalDriver driver(host.hwnd(), [&](HWND w) {
    expectCentredOn(w, host.hwnd());
    EXPECT_EQ(narrow(itemText(w, BRV_IDC_FEEDBACK_AUTHOR)), "Anna");
    EXPECT_EQ(narrow(itemText(w, BRV_IDC_FEEDBACK_SUBJECT)), "Hello");
    EXPECT_EQ(narrow(itemText(w, BRV_IDC_FEEDBACK_BODY)), "");
    EXPECT_EQ(IsDlgButtonChecked(w, BRV_IDC_FEEDBACK_SYSTEM), static_cast<UINT>(BST_CHECKED));
    // The lines added below the message: the system while the box is ticked.
    EXPECT_EQ(narrow(itemText(w, BRV_IDC_FEEDBACK_ENDING)),
              narrow(platform::windowsVersionText() + u"\r\n" + signature));
    EXPECT_FALSE(okEnabled(w));
    struct Case {
      const char16_t* author;
      const char16_t* subject;
      const char16_t* body;
      bool ok;
    };
    const Case cases[] = {
        {u"Anna", u"Hello", u"Hi", true}, {u"Anna", u"", u"Hi", false}, {u"", u"Hello", u"Hi", true},
        {u"", u"Hello", u"", false},      {u"", u" ", u"\r\n", true},
    };
    for (const Case& c : cases) {
      typeInto(w, BRV_IDC_FEEDBACK_AUTHOR, c.author);
      typeInto(w, BRV_IDC_FEEDBACK_SUBJECT, c.subject);
      typeInto(w, BRV_IDC_FEEDBACK_BODY, c.body);
      EXPECT_EQ(okEnabled(w), c.ok) << narrow(c.author) << "|" << narrow(c.subject) << "|" << narrow(c.body);
    }
    // Enter in a one-line edit can still ask for OK while it is disabled.
    typeInto(w, BRV_IDC_FEEDBACK_BODY, u"");
    SendMessageW(w, WM_COMMAND, IDOK, 0);
    pump();
    EXPECT_TRUE(IsWindow(w));
    SendDlgItemMessageW(w, BRV_IDC_FEEDBACK_SYSTEM, BM_CLICK, 0, 0);
    pump();
    EXPECT_EQ(narrow(itemText(w, BRV_IDC_FEEDBACK_ENDING)), narrow(signature));
    typeInto(w, BRV_IDC_FEEDBACK_AUTHOR, u"Bob");
    typeInto(w, BRV_IDC_FEEDBACK_SUBJECT, u"Idea");
    typeInto(w, BRV_IDC_FEEDBACK_BODY, u"one\r\ntwo");
    PostMessageW(w, WM_COMMAND, IDOK, 0);
  });
  EXPECT_EQ(dialog.run(host.hwnd()), IDOK);
  EXPECT_TRUE(driver.ran);
  EXPECT_FALSE(driver.timedOut);
  EXPECT_EQ(narrow(message.author), "Bob");
  EXPECT_EQ(narrow(message.subject), "Idea");
  EXPECT_EQ(narrow(message.body), "one\r\ntwo");
  EXPECT_FALSE(dialog.attachSystem());
}

// Author and subject take 48 characters, the message 1024, whether typed
// or brought back from a send that failed.
TEST_F(DialogsTest, TheFeedbackFieldsKeepTheirLimits) {
  const std::u16string longName(60, u'n');
  const std::u16string longBody(1100, u'b');
  FeedbackDraft message{longName, longName, longBody};
  FeedbackDlg dialog(message);
  ModalDriver driver(host.hwnd(), [&](HWND w) {
    const std::pair<int, size_t> limits[] = {
        {BRV_IDC_FEEDBACK_AUTHOR, 48}, {BRV_IDC_FEEDBACK_SUBJECT, 48}, {BRV_IDC_FEEDBACK_BODY, 1024}};
    for (const auto& [id, limit] : limits) {
      EXPECT_EQ(itemText(w, id).size(), limit) << id << " as opened";
      typeInto(w, id, id == BRV_IDC_FEEDBACK_BODY ? longBody : longName);
      EXPECT_EQ(itemText(w, id).size(), limit) << id << " as typed";
    }
    PostMessageW(w, WM_COMMAND, IDCANCEL, 0);
  });
  EXPECT_EQ(dialog.run(host.hwnd()), IDCANCEL);
  EXPECT_TRUE(driver.ran);
  // Cancel, too, hands back what the fields held.
  EXPECT_EQ(message.author.size(), 48u);
  EXPECT_EQ(message.body.size(), 1024u);
  EXPECT_TRUE(dialog.attachSystem());
}

// ---- Pictures -----------------------------------------------------------------------------

// Painted before the screen is read. The display draws on its own time
// and tells nobody when it is done (a read at once finds the page erased
// but empty), so the picture waits a moment longer, handling messages.
void redrawNow(HWND window) {
  RedrawWindow(window, nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  pumpUntil([] { return false; }, 300);
}

TEST(DialogsShowcase, DrawsThePagesAndTheAboutBoxIntoFiles) {
  const char* shots = std::getenv("BREVLIN_DIALOG_SHOTS");
  if (!shots || !*shots) GTEST_SKIP() << "BREVLIN_DIALOG_SHOTS names the pictures' folder";
  ASSERT_TRUE(core().created());
  const std::string out = std::string(shots) + "\\";
  const char* names[] = {"settings-program", "settings-explorer", "settings-network", "settings-download",
                         "settings-digest"};
  Settings record = sample();
  record.destdir = u"C:\\Users\\anna\\Downloads\\";
  {
    ModalDriver driver(host().hwnd(), [&](HWND window) {
      const Sheet sheet{window};
      for (int p = kProgram; p <= kDigest; ++p) {
        EXPECT_TRUE(sheet.show(static_cast<Page>(p)));
        redrawNow(window);
        EXPECT_TRUE(saveWindowPicture(window, (out + names[p] + ".bmp").c_str(), true)) << names[p];
      }
      sheet.press(PSBTN_CANCEL);
    });
    runSettingsSheet(host().hwnd(), record);
    EXPECT_TRUE(driver.ran);
  }
  ModalDriver driver(host().hwnd(), [&](HWND about) {
    redrawNow(about);
    EXPECT_TRUE(saveWindowPicture(about, (out + "about.bmp").c_str(), true));
    PostMessageW(about, WM_COMMAND, IDOK, 0);
  });
  runAboutBox(host().hwnd());
  EXPECT_TRUE(driver.ran);
}

}  // namespace
}  // namespace brevlin::ui::test
