// The dialog templates in the built language libraries: every control the
// dialog code looks up is there, in both languages, with the class and the
// styles the code relies on; both languages have the same controls in the
// same tab order; and the layouts hold together (margins, no overlapping
// controls, labels with their own access keys right before their fields).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/resources.h"
#include "core/text.h"
#include "lang/library_bytes.h"
#include "resource_ids.h"

namespace brevlin {
namespace {

using langtest::accessKey;
using langtest::kLibraries;
using langtest::library;
using langtest::u16;

constexpr unsigned kDialogType = 5;

// Window and control styles (the values of the Windows headers).
constexpr uint32_t kWsPopup = 0x80000000, kWsChild = 0x40000000, kWsVisible = 0x10000000,
                   kWsCaption = 0x00C00000, kWsVScroll = 0x00200000, kWsTabStop = 0x00010000;
constexpr uint32_t kDsSetFont = 0x40, kDsFixedSys = 0x08, kDsModalFrame = 0x80, kDsCenter = 0x800;
constexpr uint32_t kBsTypeMask = 0xF, kBsDefPushButton = 1, kBsAutoCheckBox = 3, kBsGroupBox = 7;
constexpr uint32_t kEsMultiLine = 0x4, kEsPassword = 0x20, kEsAutoVScroll = 0x40, kEsAutoHScroll = 0x80,
                   kEsWantReturn = 0x1000, kEsNumber = 0x2000;
constexpr uint32_t kCbsDropDown = 2, kCbsDropDownList = 3, kCbsAutoHScroll = 0x40;
constexpr uint32_t kSsTypeMask = 0x1F, kSsIcon = 3, kSsNotify = 0x100;
constexpr uint32_t kLvsReport = 1, kLvsTypeMask = 3, kLvsSingleSel = 4, kLvsShowSelAlways = 8,
                   kLvsNoSortHeader = 0x8000;
constexpr uint32_t kUdsSetBuddyInt = 2, kUdsAlignRight = 4, kUdsAutoBuddy = 0x10;
constexpr int kIdOk = 1, kIdCancel = 2;
constexpr int kMargin = 7;
constexpr int kClosedComboHeight = 14;  // a combo box's height in a template includes its list

// ---- DIALOGEX templates ---------------------------------------------------------

struct DialogItem {
  int id = 0;
  std::u16string cls;  // lower case; the predefined classes by name
  std::u16string text;
  unsigned textOrdinal = 0;  // a resource number instead of a text (icons)
  uint32_t style = 0;
  int x = 0, y = 0, cx = 0, cy = 0;
};

struct Dialog {
  uint32_t style = 0;
  int cx = 0, cy = 0;
  std::u16string caption, font;
  unsigned pointSize = 0;
  std::vector<DialogItem> items;
};

// Reads a resource's fields in order; any read past the end marks it bad.
class Reader {
 public:
  explicit Reader(std::string_view b) : b_(b) {}
  bool ok() const { return ok_; }
  unsigned word() {
    if (!ok_ || at_ + 2 > b_.size()) {
      ok_ = false;
      return 0;
    }
    const unsigned v = u16(b_, at_);
    at_ += 2;
    return v;
  }
  uint32_t dword() {
    const uint32_t lo = word();
    return lo | static_cast<uint32_t>(word()) << 16;
  }
  int coordinate() { return static_cast<int16_t>(word()); }
  std::u16string text(unsigned first) {
    std::u16string s;
    for (unsigned c = first; ok_ && c != 0; c = word()) s.push_back(static_cast<char16_t>(c));
    return s;
  }
  // A text, or 0xFFFF and a number, or 0 for nothing.
  void textOrOrdinal(std::u16string& text, unsigned& ordinal) {
    const unsigned first = word();
    if (first == 0xFFFF)
      ordinal = word();
    else
      text = this->text(first);
  }
  void alignToDword() { at_ = (at_ + 3) & ~size_t{3}; }
  void skip(size_t n) {
    if (at_ + n > b_.size()) ok_ = false;
    at_ += n;
  }

 private:
  std::string_view b_;
  size_t at_ = 0;
  bool ok_ = true;
};

std::u16string lower(std::u16string s) {
  for (char16_t& c : s)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return s;
}

std::u16string predefinedClass(unsigned atom) {
  switch (atom) {
    case 0x80: return u"button";
    case 0x81: return u"edit";
    case 0x82: return u"static";
    case 0x83: return u"listbox";
    case 0x84: return u"scrollbar";
    case 0x85: return u"combobox";
    default: return u"?";
  }
}

// False when the resource is absent, not an extended template or damaged.
bool readDialog(const std::string& image, unsigned id, Dialog& out) {
  std::string_view b;
  if (!findPeResource(image, kDialogType, id, b)) return false;
  Reader r(b);
  if (r.word() != 1 || r.word() != 0xFFFF) return false;  // version 1, extended
  r.dword();                                              // help id
  r.dword();                                              // extended style
  out.style = r.dword();
  const unsigned count = r.word();
  r.coordinate();
  r.coordinate();
  out.cx = r.coordinate();
  out.cy = r.coordinate();
  std::u16string menu, cls;
  unsigned ordinal = 0;
  r.textOrOrdinal(menu, ordinal);
  r.textOrOrdinal(cls, ordinal);
  out.caption = r.text(r.word());
  if (out.style & kDsSetFont) {
    out.pointSize = r.word();
    r.word();  // weight
    r.word();  // italic, character set
    out.font = r.text(r.word());
  }
  for (unsigned i = 0; i < count && r.ok(); ++i) {
    r.alignToDword();
    DialogItem item;
    r.dword();  // help id
    r.dword();  // extended style
    item.style = r.dword();
    item.x = r.coordinate();
    item.y = r.coordinate();
    item.cx = r.coordinate();
    item.cy = r.coordinate();
    item.id = static_cast<int32_t>(r.dword());
    unsigned atom = 0;
    r.textOrOrdinal(item.cls, atom);
    item.cls = atom ? predefinedClass(atom) : lower(item.cls);
    r.textOrOrdinal(item.text, item.textOrdinal);
    r.skip(r.word());  // creation data
    out.items.push_back(std::move(item));
  }
  return r.ok();
}

const DialogItem* control(const Dialog& d, int id) {
  for (const DialogItem& i : d.items)
    if (i.id == id) return &i;
  return nullptr;
}

bool isGroupBox(const DialogItem& i) { return i.cls == u"button" && (i.style & kBsTypeMask) == kBsGroupBox; }
bool isSpin(const DialogItem& i) { return i.cls == u"msctls_updown32"; }
bool isLabel(const DialogItem& i) { return i.id == -1 && i.cls == u"static" && !i.text.empty(); }

// ---- What the code expects --------------------------------------------------------

enum class Kind {
  Text,           // static text the code fills or shows
  Link,           // static placeholder that the code replaces by a hyperlink
  Edit,           // one line of text, scrolling
  Number,         // digits only
  Password,       // hidden characters, scrolling
  Lines,          // several lines, Enter starts a new one
  CheckBox,       // checks itself when clicked
  Button,         // push button (the default one or not)
  DropDownList,   // pick one entry, no typing
  ComboWithEdit,  // type or pick, scrolling
  AccountList,    // report view, one row at a time
  Spin,           // attaches itself to its number field and writes the number
};

struct KindRule {
  Kind kind;
  const char16_t* cls;
  uint32_t mask, bits;  // style & mask == bits
  bool tabStop;
};

const KindRule kRules[] = {
    {Kind::Text, u"static", kSsTypeMask | kSsNotify, 0, false},
    {Kind::Link, u"static", kSsTypeMask | kSsNotify, kSsNotify, false},
    {Kind::Edit, u"edit", kEsMultiLine | kEsPassword | kEsNumber | kEsAutoHScroll, kEsAutoHScroll, true},
    {Kind::Number, u"edit", kEsMultiLine | kEsPassword | kEsNumber, kEsNumber, true},
    {Kind::Password, u"edit", kEsMultiLine | kEsPassword | kEsNumber | kEsAutoHScroll,
     kEsPassword | kEsAutoHScroll, true},
    {Kind::Lines, u"edit",
     kEsMultiLine | kEsAutoVScroll | kEsWantReturn | kWsVScroll | kEsPassword | kEsNumber,
     kEsMultiLine | kEsAutoVScroll | kEsWantReturn | kWsVScroll, true},
    {Kind::CheckBox, u"button", kBsTypeMask, kBsAutoCheckBox, true},
    {Kind::Button, u"button", kBsTypeMask & ~kBsDefPushButton, 0, true},
    {Kind::DropDownList, u"combobox", 3, kCbsDropDownList, true},
    {Kind::ComboWithEdit, u"combobox", 3 | kCbsAutoHScroll, kCbsDropDown | kCbsAutoHScroll, true},
    {Kind::AccountList, u"syslistview32", kLvsTypeMask | kLvsSingleSel | kLvsShowSelAlways | kLvsNoSortHeader,
     kLvsReport | kLvsSingleSel | kLvsShowSelAlways | kLvsNoSortHeader, true},
    {Kind::Spin, u"msctls_updown32", kUdsAutoBuddy | kUdsSetBuddyInt | kUdsAlignRight,
     kUdsAutoBuddy | kUdsSetBuddyInt | kUdsAlignRight, false},
};

const KindRule& rule(Kind kind) {
  return *std::find_if(std::begin(kRules), std::end(kRules),
                       [&](const KindRule& r) { return r.kind == kind; });
}

struct Template {
  unsigned id;
  bool page;  // a settings page: a child of the sheet, which has the buttons
  std::vector<std::pair<int, Kind>> controls;
};

const Template kTemplates[] = {
    {BRV_DLG_ABOUT, false, {{BRV_IDC_VERSION, Kind::Text}, {kIdOk, Kind::Button}}},
    {BRV_DLG_CONNECT,
     false,
     {{BRV_IDC_ACCOUNT_LIST, Kind::AccountList},
      {BRV_IDC_ACCOUNT_NAME, Kind::Edit},
      {BRV_IDC_PROJECT, Kind::DropDownList},
      {BRV_IDC_LOGIN, Kind::Edit},
      {BRV_IDC_PASSWORD, Kind::Password},
      {BRV_IDC_NO_PASSWORD_NOTE, Kind::Text},
      {BRV_IDC_AUTO, Kind::CheckBox},
      {BRV_IDC_SAVE, Kind::Button},
      {BRV_IDC_DELETE, Kind::Button},
      {BRV_IDC_USE, Kind::Button},
      {BRV_IDC_REGISTER, Kind::Button},
      {kIdOk, Kind::Button},
      {kIdCancel, Kind::Button}}},
    {BRV_DLG_REGISTER,
     false,
     {{BRV_IDC_EMAIL, Kind::Edit},
      {BRV_IDC_REG_PROJECT, Kind::DropDownList},
      {BRV_IDC_REG_LINK, Kind::Link},
      {kIdOk, Kind::Button},
      {kIdCancel, Kind::Button}}},
    {BRV_DLG_SET_PROGRAM,
     true,
     {{BRV_IDC_LANGUAGE, Kind::DropDownList},
      {BRV_IDC_TRAY, Kind::CheckBox},
      {BRV_IDC_STOPCONFIRM, Kind::CheckBox},
      {BRV_IDC_POWEROFF, Kind::CheckBox},
      {BRV_IDC_REPORTS, Kind::CheckBox},
      {BRV_IDC_AUTOSTART, Kind::CheckBox}}},
    {BRV_DLG_SET_EXPLORER,
     true,
     {{BRV_IDC_HIDDEN, Kind::CheckBox}, {BRV_IDC_SYSTEM, Kind::CheckBox}, {BRV_IDC_LINKS, Kind::CheckBox}}},
    {BRV_DLG_SET_NETWORK,
     true,
     {{BRV_IDC_UPLOADS, Kind::Number},
      {BRV_IDC_UPLOADS_SPIN, Kind::Spin},
      {BRV_IDC_DOWNLOADS, Kind::Number},
      {BRV_IDC_DOWNLOADS_SPIN, Kind::Spin},
      {BRV_IDC_ATTEMPTS, Kind::Number},
      {BRV_IDC_ATTEMPTS_SPIN, Kind::Spin},
      {BRV_IDC_TIMEOUT, Kind::Number},
      {BRV_IDC_TIMEOUT_SPIN, Kind::Spin},
      {BRV_IDC_TIMEOUTATT, Kind::Number},
      {BRV_IDC_TIMEOUTATT_SPIN, Kind::Spin}}},
    {BRV_DLG_SET_DOWNLOAD,
     true,
     {{BRV_IDC_DESTDIR, Kind::Edit},
      {BRV_IDC_BROWSE_DESTDIR, Kind::Button},
      {BRV_IDC_SPYLINKS, Kind::CheckBox}}},
    {BRV_DLG_SET_DIGEST, true, {{BRV_IDC_MD5SPEED, Kind::DropDownList}}},
    {BRV_DLG_DOWNLOAD,
     false,
     {{BRV_IDC_LINKS_TEXT, Kind::Lines},
      {BRV_IDC_DL_ACCOUNT, Kind::DropDownList},
      {BRV_IDC_DESTINATION, Kind::DropDownList},
      {BRV_IDC_BROWSE_DESTINATION, Kind::Button},
      {BRV_IDC_PREMIUM_CODE, Kind::ComboWithEdit},
      {BRV_IDC_FORGET_CODE, Kind::Button},
      {BRV_IDC_DL_PREMIUM_LINK, Kind::Link},
      {kIdOk, Kind::Button},
      {kIdCancel, Kind::Button}}},
    {BRV_DLG_DESTINATION,
     false,
     {{BRV_IDC_DEST_ACCOUNTS, Kind::DropDownList},
      {BRV_IDC_DEST_NEW_ACCOUNT, Kind::Button},
      {kIdOk, Kind::Button},
      {kIdCancel, Kind::Button}}},
    {BRV_DLG_PREMIUM,
     false,
     {{BRV_IDC_PREMIUM_EDIT, Kind::ComboWithEdit},
      {BRV_IDC_PREMIUM_LINK, Kind::Link},
      {kIdOk, Kind::Button},
      {kIdCancel, Kind::Button}}},
    {BRV_DLG_FEEDBACK,
     false,
     {{BRV_IDC_FEEDBACK_AUTHOR, Kind::Edit},
      {BRV_IDC_FEEDBACK_SUBJECT, Kind::Edit},
      {BRV_IDC_FEEDBACK_BODY, Kind::Lines},
      {BRV_IDC_FEEDBACK_SYSTEM, Kind::CheckBox},
      {BRV_IDC_FEEDBACK_ENDING, Kind::Text},
      {kIdOk, Kind::Button},
      {kIdCancel, Kind::Button}}},
    {BRV_DLG_SHUTDOWN, false, {{BRV_IDC_SHUTDOWN_TEXT, Kind::Text}, {kIdCancel, Kind::Button}}},
};

// Both libraries' templates, read once.
struct Libraries {
  std::map<unsigned, Dialog> dialogs[2];
  Libraries() {
    for (int lib = 0; lib < 2; ++lib) {
      const std::string image = library(kLibraries[lib]);
      for (const Template& t : kTemplates) {
        Dialog d;
        EXPECT_TRUE(readDialog(image, t.id, d)) << toUtf8(kLibraries[lib]) << " template " << t.id;
        dialogs[lib].emplace(t.id, std::move(d));
      }
    }
  }
};

const Libraries& libraries() {
  static const Libraries all;
  return all;
}

std::string where(int lib, unsigned id) {
  return toUtf8(kLibraries[lib]) + " template " + std::to_string(id);
}

bool isIcon(const DialogItem& i) { return i.cls == u"static" && (i.style & kSsTypeMask) == kSsIcon; }

// The rectangle a control takes on the screen: a combo box's list only
// drops down while open, and an icon given no size takes its own (32 pixels
// are about 22 x 20 units of the dialog font).
struct Box {
  int left, top, right, bottom;
};
Box box(const DialogItem& i) {
  int width = i.cx, height = i.cy;
  if (i.cls == u"combobox") height = std::min(height, kClosedComboHeight);
  if (isIcon(i) && width == 0 && height == 0) {
    width = 22;
    height = 20;
  }
  return {i.x, i.y, i.x + width, i.y + height};
}
bool overlap(const Box& a, const Box& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
bool inside(const Box& inner, const Box& outer) {
  return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
         inner.bottom <= outer.bottom;
}
std::string describe(const DialogItem& i) {
  return i.id == -1 ? "\"" + toUtf8(i.text) + "\"" : std::to_string(i.id);
}

// ---- Tests ----------------------------------------------------------------------

TEST(DialogResources, EveryControlTheCodeUsesHasItsClassAndStyles) {
  for (int lib = 0; lib < 2; ++lib) {
    for (const Template& t : kTemplates) {
      const Dialog& d = libraries().dialogs[lib].at(t.id);
      for (size_t k = 0; k < t.controls.size(); ++k) {
        const auto& [id, kind] = t.controls[k];
        SCOPED_TRACE(where(lib, t.id) + " control " + std::to_string(id));
        const DialogItem* c = control(d, id);
        ASSERT_NE(c, nullptr);
        const KindRule& r = rule(kind);
        EXPECT_EQ(toUtf8(c->cls), toUtf8(r.cls));
        EXPECT_EQ(c->style & r.mask, r.bits) << std::hex << c->style;
        EXPECT_EQ((c->style & kWsTabStop) != 0, r.tabStop);
        // Only the note about the stored password starts hidden.
        EXPECT_EQ((c->style & kWsVisible) != 0, id != BRV_IDC_NO_PASSWORD_NOTE);
        // A spin control attaches itself to the control before it: its
        // number field (the one listed before it here).
        if (kind == Kind::Spin) {
          const size_t at = static_cast<size_t>(c - d.items.data());
          ASSERT_GT(at, 0u);
          ASSERT_GT(k, 0u);
          EXPECT_EQ(d.items[at - 1].id, t.controls[k - 1].first);
        }
      }
      // Numbered controls the code does not know about are a mistake, too.
      for (const DialogItem& i : d.items) {
        if (i.id == -1) continue;
        const bool known =
            std::any_of(t.controls.begin(), t.controls.end(), [&](const auto& c) { return c.first == i.id; });
        EXPECT_TRUE(known) << where(lib, t.id) << " has control " << i.id;
      }
    }
  }
}

TEST(DialogResources, ModalDialogsAndSettingsPagesHaveTheirFrames) {
  for (int lib = 0; lib < 2; ++lib) {
    std::set<std::u16string> tabs;
    int pageWidth = 0, pageHeight = 0;
    for (const Template& t : kTemplates) {
      SCOPED_TRACE(where(lib, t.id));
      const Dialog& d = libraries().dialogs[lib].at(t.id);
      EXPECT_EQ(d.style & (kDsSetFont | kDsFixedSys), kDsSetFont | kDsFixedSys);  // the shell font
      EXPECT_EQ(d.pointSize, 8u);
      EXPECT_EQ(toUtf8(d.font), "MS Shell Dlg");
      EXPECT_EQ(d.style & kWsCaption, kWsCaption);
      EXPECT_FALSE(d.caption.empty());
      if (t.page) {
        // A child of the sheet; its caption is the tab. The sheet has the
        // buttons, so a page has none of its own, and all pages have one size.
        EXPECT_TRUE(d.style & kWsChild);
        EXPECT_FALSE(d.style & kWsPopup);
        EXPECT_EQ(control(d, kIdOk), nullptr);
        EXPECT_EQ(control(d, kIdCancel), nullptr);
        EXPECT_TRUE(tabs.insert(d.caption).second) << toUtf8(d.caption);
        if (pageWidth == 0) {
          pageWidth = d.cx;
          pageHeight = d.cy;
        }
        EXPECT_EQ(d.cx, pageWidth);
        EXPECT_EQ(d.cy, pageHeight);
      } else {
        EXPECT_EQ(d.style & (kWsPopup | kDsModalFrame | kDsCenter), kWsPopup | kDsModalFrame | kDsCenter);
        // OK is the default button, at the bottom right (Cancel, where there
        // is one, to its right); every modal dialog can be confirmed but the
        // shutdown countdown, which confirms itself: its one button, Cancel,
        // is the default.
        const DialogItem* ok = control(d, kIdOk);
        const DialogItem* cancel = control(d, kIdCancel);
        ASSERT_EQ(ok == nullptr, t.id == BRV_DLG_SHUTDOWN);
        const DialogItem* first = ok ? ok : cancel;
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->style & kBsTypeMask, kBsDefPushButton);
        const DialogItem* last = cancel ? cancel : ok;
        EXPECT_EQ(last->x + last->cx, d.cx - kMargin);
        EXPECT_EQ(last->y + last->cy, d.cy - kMargin);
        EXPECT_EQ(first->y, last->y);
        for (const DialogItem* b : {first, last}) {
          EXPECT_EQ(b->cx, 50);
          EXPECT_EQ(b->cy, 14);
        }
      }
    }
  }
  // The about box shows the program's icon.
  for (int lib = 0; lib < 2; ++lib) {
    const Dialog& about = libraries().dialogs[lib].at(BRV_DLG_ABOUT);
    EXPECT_TRUE(std::any_of(about.items.begin(), about.items.end(), [](const DialogItem& i) {
      return isIcon(i) && i.textOrdinal == BRV_IDR_MAIN;
    })) << where(lib, BRV_DLG_ABOUT);
  }
}

// The local files' folder history: a panel without a frame inside the
// view's header, its one control the drop-down list that the view stretches.
TEST(DialogResources, TheFolderHistoryPanelIsAFramelessChildWithItsList) {
  for (int lib = 0; lib < 2; ++lib) {
    SCOPED_TRACE(where(lib, BRV_DLG_LOCAL_HOST));
    Dialog d;
    ASSERT_TRUE(readDialog(library(kLibraries[lib]), BRV_DLG_LOCAL_HOST, d));
    EXPECT_TRUE(d.style & kWsChild);
    EXPECT_FALSE(d.style & (kWsPopup | kWsCaption));
    ASSERT_EQ(d.items.size(), 1u);
    const DialogItem* history = control(d, BRV_IDC_FOLDER_HISTORY);
    ASSERT_NE(history, nullptr);
    const KindRule& r = rule(Kind::DropDownList);
    EXPECT_EQ(toUtf8(history->cls), toUtf8(r.cls));
    EXPECT_EQ(history->style & r.mask, r.bits) << std::hex << history->style;
    EXPECT_TRUE(history->style & kWsVisible);
  }
}

TEST(DialogResources, BothLanguagesHaveTheSameControlsInTheSameOrder) {
  for (const Template& t : kTemplates) {
    SCOPED_TRACE("template " + std::to_string(t.id));
    const Dialog& en = libraries().dialogs[0].at(t.id);
    const Dialog& de = libraries().dialogs[1].at(t.id);
    ASSERT_EQ(en.items.size(), de.items.size());
    for (size_t i = 0; i < en.items.size(); ++i) {
      EXPECT_EQ(en.items[i].id, de.items[i].id) << "item " << i;
      EXPECT_EQ(en.items[i].cls, de.items[i].cls) << "item " << i;
      EXPECT_EQ(en.items[i].style, de.items[i].style) << "item " << i;
    }
    // The texts are translated (some, like "Downloads", stay the same).
    bool translated = en.caption != de.caption;
    for (size_t i = 0; i < en.items.size(); ++i) translated |= en.items[i].text != de.items[i].text;
    EXPECT_TRUE(translated);
  }
}

TEST(DialogResources, ControlsKeepTheMarginAndDoNotOverlap) {
  for (int lib = 0; lib < 2; ++lib) {
    for (const Template& t : kTemplates) {
      SCOPED_TRACE(where(lib, t.id));
      const Dialog& d = libraries().dialogs[lib].at(t.id);
      const Box client{kMargin, kMargin, d.cx - kMargin, d.cy - kMargin};
      std::vector<const DialogItem*> groups;
      for (const DialogItem& i : d.items) {
        EXPECT_TRUE(inside(box(i), client)) << describe(i) << " at " << i.x << "," << i.y;
        EXPECT_GT(box(i).right, i.x) << describe(i);
        EXPECT_GT(box(i).bottom, i.y) << describe(i);
        if (isGroupBox(i)) groups.push_back(&i);
      }
      for (size_t a = 0; a < d.items.size(); ++a) {
        const DialogItem& first = d.items[a];
        if (isGroupBox(first)) continue;
        // A control lies wholly inside a group box or wholly outside it.
        for (const DialogItem* g : groups) {
          EXPECT_TRUE(inside(box(first), box(*g)) || !overlap(box(first), box(*g)))
              << describe(first) << " crosses the frame of " << describe(*g);
        }
        for (size_t b = a + 1; b < d.items.size(); ++b) {
          const DialogItem& second = d.items[b];
          if (isGroupBox(second)) continue;
          // A spin control sits on the right end of the field before it.
          if (isSpin(second) && b == a + 1) {
            EXPECT_TRUE(inside(box(second), box(first))) << describe(second);
            continue;
          }
          EXPECT_FALSE(overlap(box(first), box(second))) << describe(first) << " and " << describe(second);
        }
      }
    }
  }
}

TEST(DialogResources, FieldsHaveLabelsWithTheirOwnAccessKeys) {
  for (int lib = 0; lib < 2; ++lib) {
    for (const Template& t : kTemplates) {
      SCOPED_TRACE(where(lib, t.id));
      const Dialog& d = libraries().dialogs[lib].at(t.id);
      // The access key of a label moves to the next control in tab order: each
      // field comes right after its label. The account list has a column
      // header instead.
      for (size_t i = 0; i < d.items.size(); ++i) {
        const DialogItem& c = d.items[i];
        const bool field = (c.cls == u"edit" || c.cls == u"combobox");
        if (!field) continue;
        ASSERT_GT(i, 0u) << describe(c);
        EXPECT_TRUE(isLabel(d.items[i - 1])) << describe(c);
        EXPECT_NE(accessKey(d.items[i - 1].text), 0) << describe(d.items[i - 1]);
      }
      // No two controls share an access key; every check box and every
      // button but OK and Cancel has one.
      std::map<char16_t, std::string> seen;
      for (const DialogItem& c : d.items) {
        const char16_t key = accessKey(c.text);
        const bool checkOrButton = c.cls == u"button" && !isGroupBox(c);
        if (checkOrButton && c.id != kIdOk && c.id != kIdCancel) {
          EXPECT_NE(key, 0) << describe(c);
        }
        if (key == 0) continue;
        auto [it, fresh] = seen.emplace(key, describe(c));
        EXPECT_TRUE(fresh) << describe(c) << " and " << it->second;
      }
    }
  }
}

}  // namespace
}  // namespace brevlin
