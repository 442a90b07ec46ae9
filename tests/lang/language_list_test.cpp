// The language list file: the one the build writes for the shipped
// libraries, and hand-made lists with one fault each.
#include "core/language_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brevlin_settings.h"
#include "core/config_store.h"
#include "core/md5.h"
#include "core/startup.h"
#include "core/text.h"
#include "platform/file.h"
#include "platform/folders.h"
#include "support/test_support.h"

namespace brevlin {
namespace {

std::u16string programFolder() {
  std::u16string folder;
  EXPECT_TRUE(platform::programFolder(folder));
  return folder;
}

std::string entry(const std::u16string& name, const std::string& file, const std::string& lcid,
                  const std::string& size, const std::string& digest) {
  std::string e;
  for (char16_t c : name) {
    e.push_back(static_cast<char>(c & 0xFF));
    e.push_back(static_cast<char>(c >> 8));
  }
  e.append(2, '\0');
  for (const std::string* f : {&file, &lcid, &size, &digest}) e += *f + '\0';
  return e;
}

std::string plainList(const std::string& area) {
  std::string out;
  const uint32_t n = static_cast<uint32_t>(area.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(n >> (8 * i)));
  return out + area + md5HexBytes(area) + '\0';
}

class LanguageListFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    languageListKey(key_);
    test::writeBytes(dir_.file(u"one.dll"), one_);
    test::writeBytes(dir_.file(u"two.dll"), two_);
  }
  std::string goodArea() const {
    return entry(u"English", "one.dll", "1033", std::to_string(one_.size()), md5HexBytes(one_)) +
           entry(u"Deutsch \u00fc", "two.dll", "1031", std::to_string(two_.size()), md5HexBytes(two_));
  }
  void writeList(const std::string& plain) {
    std::string bytes = plain;
    scrambleLanguageList(bytes, key_);
    test::writeBytes(dir_.file(languageListName()), bytes);
  }
  bool read(std::vector<LanguageEntry>& out) { return readLanguageList(dir_.path(), out); }

  uint8_t key_[5];
  test::ScratchDir dir_;
  const std::string one_ = std::string(300, 'x') + "first library";  // over one 256-byte piece
  const std::string two_ = "second";
};

TEST_F(LanguageListFiles, GoodListGivesEveryEntryInOrder) {
  writeList(plainList(goodArea()));
  std::vector<LanguageEntry> list;
  ASSERT_TRUE(read(list));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, u"English");
  EXPECT_EQ(list[0].libraryFile, u"one.dll");
  EXPECT_EQ(list[0].localeId, u"1033");
  EXPECT_EQ(list[0].librarySize, static_cast<int32_t>(one_.size()));
  EXPECT_EQ(list[0].libraryDigest, fromLatin1(md5HexBytes(one_)));
  EXPECT_EQ(list[1].name, u"Deutsch \u00fc");
  EXPECT_EQ(list[1].localeId, u"1031");
}

TEST_F(LanguageListFiles, EveryFaultRejectsTheWholeList) {
  const std::string good = goodArea();
  const std::string oneSize = std::to_string(one_.size());
  std::string wrongDigest = plainList(good);
  wrongDigest[4 + good.size()] = wrongDigest[4 + good.size()] == 'a' ? 'b' : 'a';
  std::string longer = plainList(good) + "x";
  std::string shorter = plainList(good);
  shorter.pop_back();
  std::string upper = md5HexBytes(one_);
  for (auto& c : upper) c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 32 : c);

  struct Case {
    const char* what;
    std::string plain;
  } cases[] = {
      {"digest of the entry area", wrongDigest},
      {"length one byte too long", longer},
      {"length one byte too short", shorter},
      {"no entry at all", plainList("")},
      {"library of another size",
       plainList(entry(u"E", "one.dll", "1033", std::to_string(one_.size() + 1), md5HexBytes(one_)))},
      {"library with another digest", plainList(entry(u"E", "one.dll", "1033", oneSize, md5HexBytes(two_)))},
      {"digest in capitals", plainList(entry(u"E", "one.dll", "1033", oneSize, upper))},
      {"missing library", plainList(good + entry(u"F", "missing.dll", "1036", "6", md5HexBytes(two_)))},
      {"size that is no number", plainList(entry(u"E", "one.dll", "1033", "3x", md5HexBytes(one_)))},
      {"entry cut short", plainList(good + entry(u"F", "two.dll", "", "", "").substr(0, 9))},
      {"too short to hold a length", std::string("\x01\x00", 2)},
  };
  for (const auto& c : cases) {
    writeList(c.plain);
    std::vector<LanguageEntry> list;
    EXPECT_FALSE(read(list)) << c.what;
    EXPECT_TRUE(list.empty()) << c.what;
  }
  platform::deleteFile(dir_.file(languageListName()));
  std::vector<LanguageEntry> list;
  EXPECT_FALSE(read(list)) << "no list file";
}

TEST_F(LanguageListFiles, AcceptsAtMost4096Bytes) {
  // One entry whose long name pads the file to the limit: 37 bytes of frame,
  // 2 per name unit plus 2, and the four 8-bit fields with their zeros.
  const std::string digest = md5HexBytes(two_);
  const std::string atLimit = plainList(entry(std::u16string(2004, u'n'), "two.dll", "01031", "6", digest));
  const std::string overLimit = plainList(entry(std::u16string(2005, u'n'), "two.dll", "1031", "6", digest));
  ASSERT_EQ(atLimit.size(), 4096u);
  ASSERT_EQ(overLimit.size(), 4097u);
  std::vector<LanguageEntry> list;
  writeList(atLimit);
  EXPECT_TRUE(read(list));
  writeList(overLimit);
  EXPECT_FALSE(read(list));
}

TEST(LanguageList, ScramblingRoundTripsAndSpreadsEveryByte) {
  uint8_t key[5];
  languageListKey(key);
  const std::string plain("\x05\x00\x00\x00hello, world", 16);
  std::string b = plain;
  scrambleLanguageList(b, key);
  EXPECT_NE(b, plain);
  descrambleLanguageList(b, key);
  EXPECT_EQ(b, plain);
  // The running XOR makes a change of one scrambled byte reach every later
  // plain byte.
  scrambleLanguageList(b, key);
  b[3] = static_cast<char>(b[3] ^ 1);
  descrambleLanguageList(b, key);
  for (size_t i = 3; i < plain.size(); ++i) EXPECT_NE(b[i], plain[i]) << i;
}

TEST(LanguageList, TheBuiltListNamesTheShippedLibraries) {
  EXPECT_EQ(languageListName(), fromUtf8(settings::kLangListName));
  std::vector<LanguageEntry> list;
  ASSERT_TRUE(readLanguageList(programFolder(), list));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, u"English");
  EXPECT_EQ(list[0].libraryFile, u"brevlin_en.dll");
  EXPECT_EQ(list[0].localeId, u"1033");
  EXPECT_EQ(list[1].name, u"Deutsch");
  EXPECT_EQ(list[1].libraryFile, u"brevlin_de.dll");
  EXPECT_EQ(list[1].localeId, u"1031");
  EXPECT_EQ(languageNames(list), u"English,Deutsch");
}

TEST(LanguageList, ChoosingTheLanguage) {
  std::vector<LanguageEntry> list(2);
  list[0].localeId = u"1033";
  list[1].localeId = u"1031";
  struct Case {
    bool loaded;
    const char16_t* stored;  // nullptr: no "lang"
    uint32_t lcid;
    int want;
    const char16_t* storedAfter;
  } cases[] = {
      {false, nullptr, 1031, 1, u"1"}, {true, nullptr, 1033, 0, u"0"},
      {true, nullptr, 1036, 0, u"-1"},  // no match: -1 stored, first entry loaded
      {true, u"1", 1033, 1, u"1"},     {true, u"7", 1033, 0, u"7"},
      {false, u"1", 1033, 0, u"0"},  // a failed load counts as no "lang"
  };
  for (const auto& c : cases) {
    ConfigStore store;
    if (c.stored) store.setText(u"lang", c.stored);
    EXPECT_EQ(chooseLanguage(store, c.loaded, list, c.lcid), c.want);
    std::u16string after;
    store.getText(u"lang", after);
    EXPECT_EQ(after, c.storedAfter);
  }
  EXPECT_EQ(languageToLoad({}, 0), -1);
}

}  // namespace
}  // namespace brevlin
