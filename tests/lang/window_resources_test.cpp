// The window's resources in the built language libraries: every text the main
// window, the transfer views and the tray name, the menus with their
// commands in the places the views rely on (both languages alike), the
// keyboard shortcuts, the icon and the pictures in the layouts their users
// expect.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/resources.h"
#include "core/text.h"
#include "lang/library_bytes.h"

namespace brevlin {
namespace {

constexpr unsigned kBitmapType = 2;
constexpr unsigned kMenuType = 4;
constexpr unsigned kAcceleratorType = 9;
constexpr unsigned kIconGroupType = 14;

using langtest::accessKey;
using langtest::binFile;
using langtest::i32;
using langtest::kLibraries;
using langtest::library;
using langtest::u16;

// ---- menu templates ----------------------------------------------------------

struct MenuItem {
  unsigned id = 0;  // 0 for separators and submenus
  bool separator = false;
  std::u16string text;
  std::vector<MenuItem> items;  // of a submenu
};

constexpr unsigned kMfPopup = 0x10;
constexpr unsigned kMfEnd = 0x80;

// Reads items up to and including the one marked last; false when damaged.
bool readItems(std::string_view b, size_t& at, std::vector<MenuItem>& out) {
  for (;;) {
    if (at + 2 > b.size()) return false;
    const unsigned flags = u16(b, at);
    at += 2;
    MenuItem item;
    if (!(flags & kMfPopup)) {
      if (at + 2 > b.size()) return false;
      item.id = u16(b, at);
      at += 2;
    }
    for (;;) {
      if (at + 2 > b.size()) return false;
      const unsigned c = u16(b, at);
      at += 2;
      if (c == 0) break;
      item.text.push_back(static_cast<char16_t>(c));
    }
    item.separator = !(flags & kMfPopup) && item.id == 0 && item.text.empty();
    if ((flags & kMfPopup) && !readItems(b, at, item.items)) return false;
    out.push_back(std::move(item));
    if (flags & kMfEnd) return true;
  }
}

std::vector<MenuItem> menu(const std::string& image, unsigned id) {
  std::string_view b;
  if (!findPeResource(image, kMenuType, id, b) || b.size() < 4) return {};
  size_t at = 4 + u16(b, 2);  // version, header size
  std::vector<MenuItem> top;
  EXPECT_TRUE(readItems(b, at, top)) << "menu " << id;
  return top;
}

// The command ids of a submenu, 0 for separators, in order.
std::vector<unsigned> ids(const MenuItem& popup) {
  std::vector<unsigned> out;
  for (const MenuItem& i : popup.items) out.push_back(i.id);
  return out;
}

// Commands the window and its views handle.
const std::set<unsigned> kHandled = {500,   501,   503,   504,   505,   506,   507,   508,   509,   510,
                                     32779, 32780, 32782, 32783, 32784, 32785, 32786, 32787, 32788, 32789,
                                     32790, 32791, 32792, 32793, 32794, 32795, 32796, 57664, 57665};

void collectIds(const std::vector<MenuItem>& items, std::vector<unsigned>& out) {
  for (const MenuItem& i : items) {
    if (i.id) out.push_back(i.id);
    collectIds(i.items, out);
  }
}

// Same shape and commands in both languages; every label has text.
void expectSameShape(const std::vector<MenuItem>& en, const std::vector<MenuItem>& de,
                     const std::string& where) {
  ASSERT_EQ(en.size(), de.size()) << where;
  for (size_t i = 0; i < en.size(); ++i) {
    const std::string here = where + "/" + std::to_string(i);
    EXPECT_EQ(en[i].id, de[i].id) << here;
    EXPECT_EQ(en[i].separator, de[i].separator) << here;
    EXPECT_EQ(en[i].text.empty(), de[i].text.empty()) << here;
    EXPECT_TRUE(en[i].separator || !en[i].text.empty()) << here;
    expectSameShape(en[i].items, de[i].items, here);
  }
}

// Within one menu level every item has an access key and no two share one.
void expectAccessKeys(const std::vector<MenuItem>& items, const std::string& where) {
  std::map<char16_t, std::string> seen;
  for (const MenuItem& i : items) {
    if (i.separator) continue;
    const char16_t key = accessKey(i.text);
    EXPECT_NE(key, 0) << where << ": " << toUtf8(i.text);
    auto [it, fresh] = seen.emplace(key, toUtf8(i.text));
    EXPECT_TRUE(fresh || key == 0) << where << ": " << toUtf8(i.text) << " and " << it->second;
  }
}

TEST(WindowResources, EveryStringTheWindowNamesExistsInBothLanguages) {
  // What the main window, the transfer views and the tray show.
  struct Use {
    unsigned id;
    const char* what;
  } uses[] = {
      {111, "settings sheet title"},
      {116, "language changes after a restart"},
      {117, "links file filter"},
      {118, "file dialog title"},
      {127, "clipboard link popup"},
      {128, "title, message box caption"},
      {129, "tray tool tip"},
      {110, "transfers panel"},
      {122, "links panel"},
      {130, "local files panel"},
      {134, "upload file filter"},
      {137, "help page"},
      {138, "remove one transfer?"},
      {139, "remove several transfers?"},
      {145, "compact view extra row"},
      {149, "statistics consent"},
      {151, "download limit reached"},
      {152, "version too old"},
      {153, "access denied"},
      {200, "account: retrying"},
      {201, "account: login refused"},
      {202, "account: bad answer"},
      {203, "account: not connected"},
      {204, "account: connecting"},
      {207, "links file not created"},
      {401, "column name"},
      {402, "column size"},
      {403, "column status"},
      {404, "column link"},
      {406, "column date"},
      {408, "column progress"},
      {409, "column server"},
      {410, "column details"},
      {500, "tool tip: accounts"},
      {501, "tool tip: upload selection"},
      {503, "tool tip: menu"},
      {504, "tool tip: settings"},
      {505, "tool tip: resume"},
      {506, "tool tip: pause"},
      {507, "tool tip: remove"},
      {508, "tool tip: download"},
      {509, "tool tip: compact view"},
      {510, "tool tip: help"},
  };
  ResourceLibrary en, de;
  ASSERT_TRUE(en.load(binFile(u"brevlin_en.dll")));
  ASSERT_TRUE(de.load(binFile(u"brevlin_de.dll")));
  for (const Use& u : uses) {
    EXPECT_FALSE(en.loadString(u.id).empty()) << "English " << u.id << " (" << u.what << ")";
    EXPECT_FALSE(de.loadString(u.id).empty()) << "German " << u.id << " (" << u.what << ")";
    if (u.id >= 500) {  // the tool tips are translated, not copied
      EXPECT_NE(en.loadString(u.id), de.loadString(u.id)) << u.id << " (" << u.what << ")";
    }
  }
}

TEST(WindowResources, MenusHoldTheirCommandsWhereTheViewsLookForThem) {
  const std::string en = library(u"brevlin_en.dll");
  const std::string de = library(u"brevlin_de.dll");
  // The views choose submenus by index and grey items by position.
  struct Expect {
    unsigned menu;
    size_t submenus;
    size_t sub;
    std::vector<unsigned> ids;  // 0: separator
  } expects[] = {
      {205, 8, 0, {32794, 32795, 32796, 0, 32791, 0, 32782}},  // one transfer: pause, resume, premium
      {205, 8, 1, {32794, 32795, 0, 32782}},                   // several transfers
      {205, 8, 2, {32788, 0, 32791, 0, 32782}},                // one upload without an account
      {205, 8, 3, {32788, 0, 32782}},                          // several of them
      {205, 8, 4, {508, 32790, 0, 509}},                       // compact view: outside / extra row
      {205, 8, 5, {508, 32790}},                               // outside the rows
      {205, 8, 6, {32792, 32791, 0, 32782}},                   // one finished download
      {205, 8, 7, {32782}},                                    // finished downloads
      {206, 2, 0, {32784, 32783, 0, 32787}},                   // one link
      {206, 2, 1, {32783, 0, 32787}},                          // several links
      {216, 2, 0, {32786}},                                    // one local file
      {216, 2, 1, {32786}},                                    // several local files
      {400, 1, 0, {32780, 0, 508, 32785, 0, 32779}},           // tray: restore is the default
  };
  for (const Expect& e : expects) {
    for (const std::string* image : {&en, &de}) {
      const std::vector<MenuItem> top = menu(*image, e.menu);
      ASSERT_EQ(top.size(), e.submenus) << "menu " << e.menu;
      EXPECT_EQ(ids(top[e.sub]), e.ids) << "menu " << e.menu << " submenu " << e.sub;
    }
  }
  // The menu button: the compact view's menu has no accounts command (it
  // does nothing there); both end with exit.
  for (const std::string* image : {&en, &de}) {
    const std::vector<MenuItem> top = menu(*image, 226);
    ASSERT_EQ(top.size(), 2u);
    std::vector<unsigned> full = ids(top[0]), compact = ids(top[1]);
    EXPECT_NE(std::find(full.begin(), full.end(), 500u), full.end());
    EXPECT_EQ(std::find(compact.begin(), compact.end(), 500u), compact.end());
    EXPECT_EQ(full.back(), 32779u);
    EXPECT_EQ(compact.back(), 32779u);
  }
  for (unsigned id : {128u, 205u, 206u, 216u, 226u, 400u}) {
    const std::string where = "menu " + std::to_string(id);
    const std::vector<MenuItem> a = menu(en, id), b = menu(de, id);
    ASSERT_FALSE(a.empty()) << where;
    expectSameShape(a, b, where);
    std::vector<unsigned> commands;
    collectIds(a, commands);
    for (unsigned c : commands) EXPECT_TRUE(kHandled.count(c)) << where << " command " << c;
    for (const auto* top : {&a, &b}) {
      if (id == 128) expectAccessKeys(*top, where);
      for (size_t i = 0; i < top->size(); ++i)
        expectAccessKeys((*top)[i].items, where + " submenu " + std::to_string(i));
    }
  }
}

TEST(WindowResources, ShortcutsRunMenuCommands) {
  for (const char16_t* name : kLibraries) {
    SCOPED_TRACE(toUtf8(name));
    const std::string image = library(name);
    std::string_view table;
    ASSERT_TRUE(findPeResource(image, kAcceleratorType, 128, table));
    std::vector<unsigned> commands;
    collectIds(menu(image, 128), commands);
    ASSERT_EQ(table.size() % 8, 0u);
    ASSERT_GE(table.size(), 8u);
    for (size_t at = 0; at < table.size(); at += 8) {
      const unsigned flags = u16(table, at), id = u16(table, at + 4);
      EXPECT_NE(std::find(commands.begin(), commands.end(), id), commands.end()) << id;
      EXPECT_EQ((flags & 0x80) != 0, at + 8 == table.size()) << "last-entry flag at " << at;
    }
  }
}

struct Bitmap {
  int width = 0, height = 0, bits = 0;
  std::string_view pixels;
  // RGB of a pixel, counted from the top left.
  uint32_t rgb(int x, int y) const {
    const size_t stride = ((static_cast<size_t>(width) * bits / 8) + 3) & ~size_t{3};
    const size_t at = stride * static_cast<size_t>(height - 1 - y) + static_cast<size_t>(x) * bits / 8;
    return static_cast<unsigned char>(pixels[at + 2]) << 16 |
           static_cast<unsigned char>(pixels[at + 1]) << 8 | static_cast<unsigned char>(pixels[at]);
  }
};

Bitmap bitmap(const std::string& image, unsigned id) {
  Bitmap bmp;
  std::string_view b;
  if (!findPeResource(image, kBitmapType, id, b) || b.size() < 40) return bmp;
  bmp.width = i32(b, 4);
  bmp.height = i32(b, 8);
  bmp.bits = static_cast<int>(u16(b, 14));
  bmp.pixels = b.substr(u16(b, 0));
  const size_t stride = ((static_cast<size_t>(bmp.width) * bmp.bits / 8) + 3) & ~size_t{3};
  EXPECT_GE(bmp.pixels.size(), stride * static_cast<size_t>(bmp.height)) << id;
  return bmp;
}

TEST(WindowResources, PicturesHaveTheLayoutsTheirUsersExpect) {
  struct Expect {
    unsigned id;
    int image;        // image size in pixels
    int columns;      // images side by side
    int rows;         // images one under the other
    uint32_t corner;  // the top left pixel: the key colour, or the toolbar's white
  } expects[] = {
      // The toolbar grid: four states side by side, one row per image (ten
      // toolbar images); the image size is a quarter of the width.
      {224, 32, 4, 10, 0xFFFFFF},
      {1224, 48, 4, 10, 0xFFFFFF},
      {2224, 64, 4, 10, 0xFFFFFF},
      // Transfer rows: six images (row kinds and the extra row), white key.
      {215, 16, 6, 1, 0xFFFFFF},
      {1215, 24, 6, 1, 0xFFFFFF},
      {2215, 32, 6, 1, 0xFFFFFF},
      // Account tabs: three states, key colour 248 grey.
      {208, 16, 3, 1, 0xF8F8F8},
      {1208, 24, 3, 1, 0xF8F8F8},
      {2208, 32, 3, 1, 0xF8F8F8},
  };
  for (const char16_t* name : kLibraries) {
    SCOPED_TRACE(toUtf8(name));
    const std::string image = library(name);
    for (const Expect& e : expects) {
      const Bitmap bmp = bitmap(image, e.id);
      EXPECT_EQ(bmp.width, e.image * e.columns) << e.id;
      EXPECT_EQ(bmp.height, e.image * e.rows) << e.id;
      ASSERT_TRUE(bmp.bits == 24 || bmp.bits == 32) << e.id;
      EXPECT_EQ(bmp.rgb(0, 0), e.corner) << e.id;
      // Each image has something drawn in it (not all background).
      for (int row = 0; row < e.rows; ++row) {
        for (int col = 0; col < e.columns; ++col) {
          int drawn = 0;
          for (int y = 0; y < e.image; ++y)
            for (int x = 0; x < e.image; ++x)
              drawn += bmp.rgb(col * e.image + x, row * e.image + y) != e.corner;
          EXPECT_GT(drawn, e.image * e.image / 10) << e.id << " image " << row << "," << col;
        }
      }
    }
  }
}

TEST(WindowResources, IconComesInTheSizesWindowsAsksFor) {
  for (const char16_t* name : kLibraries) {
    SCOPED_TRACE(toUtf8(name));
    const std::string image = library(name);
    std::string_view group;
    ASSERT_TRUE(findPeResource(image, kIconGroupType, 128, group));
    ASSERT_GE(group.size(), 6u);
    const unsigned count = u16(group, 4);
    ASSERT_EQ(group.size(), 6 + 14 * count);
    std::set<unsigned> sizes;
    for (unsigned i = 0; i < count; ++i) {
      const unsigned w = static_cast<unsigned char>(group[6 + 14 * i]);
      sizes.insert(w == 0 ? 256 : w);
      EXPECT_EQ(u16(group, 6 + 14 * i + 6), 32u) << "entry " << i << " bit count";
    }
    // Small and large icons at 100 %, 150 % and 200 %, and the big one.
    for (unsigned s : {16u, 24u, 32u, 48u, 64u, 256u}) EXPECT_TRUE(sizes.count(s)) << s;
  }
}

}  // namespace
}  // namespace brevlin
