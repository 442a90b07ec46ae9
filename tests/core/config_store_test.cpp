#include "core/config_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/md5.h"
#include "core/text.h"
#include "platform/file.h"
#include "platform/folders.h"
#include "support/test_support.h"

namespace brevlin {
namespace {

using test::readBytes;
using test::ScratchDir;
using test::writeBytes;

std::string u8(const std::u16string& s) { return toUtf8(s); }

// The lines of a file followed by the "cookie" line that makes it load.
std::string withCookie(const std::string& lines, const ConfigStore::Map& expected) {
  ConfigStore digest;
  for (const auto& [k, v] : expected) digest.setText(k, v);
  return lines + "cookie=" + u8(digest.checkDigest()) + "\r\n";
}

TEST(ConfigStore, SavedFileIsExactlyTheDocumentedBytes) {
  ScratchDir dir;
  ConfigStore store(dir.path());
  store.setText(u"a", u"1");
  ASSERT_TRUE(store.save(u"config.ini"));
  // MD5 hex of the MD5 hex of "a|1|".
  EXPECT_EQ(readBytes(dir.file(u"config.ini")), "a=1\r\ncookie=6634139bcac19a7c7018257701f075b0\r\n");
  EXPECT_FALSE(platform::fileExists(dir.file(u"config.ini.tmp")));

  ConfigStore loaded(dir.path());
  ASSERT_TRUE(loaded.load(u"config.ini"));
  EXPECT_EQ(loaded.entries(), store.entries());
}

TEST(ConfigStore, EmptyStoreSavesTheCookieLineOnly) {
  ScratchDir dir;
  ConfigStore store(dir.path());
  ASSERT_TRUE(store.save(u"config.ini"));
  EXPECT_EQ(readBytes(dir.file(u"config.ini")), "cookie=74be16979710d4c4e7c6647856088456\r\n");
  ConfigStore loaded(dir.path());
  ASSERT_TRUE(loaded.load(u"config.ini"));
  ASSERT_EQ(loaded.entries().size(), 1u);
  EXPECT_TRUE(loaded.has(u"cookie"));
}

TEST(ConfigStore, AnyChangeToTheFileEmptiesTheStore) {
  ScratchDir dir;
  ConfigStore store(dir.path());
  store.setText(u"destdir", u"C:\\Users\\me\\Desktop\\");
  store.setInt(u"upload", 3);
  ASSERT_TRUE(store.save(u"config.ini"));
  const std::string good = readBytes(dir.file(u"config.ini"));

  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  const std::string damaged[] = {
      replaced("upload=3", "upload=4"),  // a value
      replaced("upload=3", "uploaD=3"),  // a key
      replaced("cookie=", "cookiE="),    // the check key itself
      good.substr(0, good.size() - 2),   // last line without CR LF: lost
      replaced("upload=3\r\n", ""),      // a whole line
      replaced("upload=3\r\n", "upload=3\r\nextra=1\r\n"),
  };
  for (const auto& bytes : damaged) {
    writeBytes(dir.file(u"config.ini"), bytes);
    ConfigStore loaded(dir.path());
    loaded.setText(u"stale", u"x");
    EXPECT_FALSE(loaded.load(u"config.ini")) << bytes;
    EXPECT_TRUE(loaded.entries().empty()) << bytes;
  }

  ConfigStore missing(dir.path());
  missing.setText(u"stale", u"x");
  EXPECT_FALSE(missing.load(u"nothing.ini"));
  EXPECT_TRUE(missing.entries().empty());
}

// How lines become entries. Each case's file carries the cookie of the
// expected map, so the load succeeds exactly when the parse matches.
TEST(ConfigStore, LoaderLineRules) {
  struct Case {
    const char* name;
    std::string lines;
    ConfigStore::Map expected;
  };
  const std::vector<Case> cases = {
      {"value holding =", "x==y\r\n", {{u"x", u"=y"}}},
      {"key trimmed both ends, value at its start only", "  key  =  value \r\n", {{u"key", u"value "}}},
      {"leading = skipped", "==k=v\r\n", {{u"k", u"v"}}},
      {"empty, only-= and no-= lines ignored", "\r\n\r\n=\r\n===\r\nnoequals\r\nk=v\r\n", {{u"k", u"v"}}},
      {"LF and CR alone end lines", "a=1\nb=2\rc=3\r\n", {{u"a", u"1"}, {u"b", u"2"}, {u"c", u"3"}}},
      {"later line wins", "k=first\r\nk=second\r\n", {{u"k", u"second"}}},
      {"empty value", "k=\r\n", {{u"k", u""}}},
      {"keys are case-sensitive", "lang=1\r\nLang=2\r\n", {{u"lang", u"1"}, {u"Lang", u"2"}}},
  };
  for (const auto& c : cases) {
    ConfigStore store;
    ASSERT_TRUE(store.loadFromBytes(withCookie(c.lines, c.expected))) << c.name;
    ConfigStore::Map got = store.entries();
    got.erase(u"cookie");
    EXPECT_EQ(got, c.expected) << c.name;
  }

  // A last line without a line break is ignored: it is not part of the map,
  // so a cookie computed without it matches.
  ConfigStore store;
  ASSERT_TRUE(store.loadFromBytes(withCookie("a=1\r\n", {{u"a", u"1"}}) + "tail=2"));
  EXPECT_FALSE(store.has(u"tail"));
}

TEST(ConfigStore, LinesAreWrittenInCodeUnitOrder) {
  ScratchDir dir;
  ConfigStore store(dir.path());
  for (int i = 0; i < 12; ++i) store.setText(ConfigStore::itemKey(u"hp", i), decimal(i * 100));
  store.setInt(u"hpcount", 12);
  store.setInt(u"lang", 1);
  store.setInt(u"Lang", 2);
  store.setText(u"Z[", u"upper before [");
  store.setText(u"[", u"[ before lower");
  ASSERT_TRUE(store.save(u"config.ini"));

  const std::string file = readBytes(dir.file(u"config.ini"));
  std::string keys;
  for (size_t pos = 0; pos < file.size(); pos = file.find("\r\n", pos) + 2)
    keys += file.substr(pos, file.find('=', pos) - pos) + " ";
  EXPECT_EQ(keys,
            "Lang Z[ [ cookie hp[0] hp[10] hp[11] hp[1] hp[2] hp[3] hp[4] hp[5] hp[6] hp[7] hp[8] "
            "hp[9] hpcount lang ");

  ConfigStore loaded(dir.path());
  ASSERT_TRUE(loaded.load(u"config.ini"));
  for (int i = 0; i < 12; ++i) {
    std::u16string v;
    ASSERT_TRUE(loaded.getText(ConfigStore::itemKey(u"hp", i), v));
    EXPECT_EQ(v, decimal(i * 100));
  }
}

TEST(ConfigStore, GetIntReadsLikeTheRuntime) {
  struct Case {
    const char16_t* value;
    int32_t asInt;
    uint32_t asUInt;
  };
  const Case cases[] = {
      {u"12abc", 12, 12},
      {u"", 0, 0},
      {u"abc", 0, 0},
      {u"  -5", -5, 4294967291u},
      {u"+7", 7, 7},
      {u"4294967295", -1, 4294967295u},  // %u text read back by getInt
      {u"4294967296", 0, 0},             // low 32 bits of a 64-bit value
      {u"-2147483648", INT32_MIN, 2147483648u},
      {u"99999999999999999999", -1, 4294967295u},  // saturates at the 64-bit maximum
  };
  for (const auto& c : cases) {
    ConfigStore store;
    store.setText(u"k", c.value);
    int32_t i = 77;
    uint32_t u = 77;
    EXPECT_TRUE(store.getInt(u"k", i)) << toUtf8(c.value);
    EXPECT_TRUE(store.getUInt(u"k", u));
    EXPECT_EQ(i, c.asInt) << toUtf8(c.value);
    EXPECT_EQ(u, c.asUInt) << toUtf8(c.value);
  }
  ConfigStore store;
  int32_t i = 77;
  std::u16string text = u"default";
  EXPECT_FALSE(store.getInt(u"absent", i));
  EXPECT_FALSE(store.getText(u"absent", text));
  EXPECT_EQ(i, 77);
  EXPECT_EQ(text, u"default");
}

TEST(ConfigStore, LongValuesAreStored) {
  ScratchDir dir;
  ConfigStore store(dir.path());
  const std::u16string longValue = u"http://files.example/" + std::u16string(3000, u'x');
  store.setText(u"surl[0]", longValue);
  ASSERT_TRUE(store.save(u"config.ini"));
  ConfigStore loaded(dir.path());
  ASSERT_TRUE(loaded.load(u"config.ini"));
  std::u16string v;
  ASSERT_TRUE(loaded.getText(u"surl[0]", v));
  EXPECT_EQ(v, longValue);
}

// An entry that could not come back from the file as it is is left out of
// the file and named in the result; every other entry is written, and the
// file loads back without it.
TEST(ConfigStore, AnEntryThatCannotBeStoredIsSkippedAndTheRestIsWritten) {
  struct Case {
    const char16_t* key;
    std::u16string value;
  };
  const Case cases[] = {
      {u"k", std::u16string(u"bad") + char16_t(0xD800)},  // no 8-bit form
      {u"k", u"two\r\nlines"},
      {u"k", u"ends with a line break\n"},
      {u"k", u" leading space"},
      {u"k", u"\tleading tab"},
      {u"k=", u"v"},
      {u" k", u"v"},
      {u"k ", u"v"},
      {u"k\r", u"v"},
      {u"", u"v"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(toUtf8(c.key) + "=" + toUtf8(c.value));
    ScratchDir dir;
    ConfigStore store(dir.path());
    store.setText(u"a", u"before");
    store.setText(c.key, c.value);
    store.setText(u"z", u"after");
    const ConfigStore::SaveResult saved = store.save(u"config.ini");
    EXPECT_TRUE(saved.written);
    EXPECT_TRUE(saved);
    EXPECT_EQ(saved.skipped, std::vector<std::u16string>{c.key});
    EXPECT_FALSE(platform::fileExists(dir.file(u"config.ini.tmp")));
    // The value stays in memory for the rest of the run.
    EXPECT_TRUE(store.has(c.key));

    ConfigStore loaded(dir.path());
    ASSERT_TRUE(loaded.load(u"config.ini"));
    ConfigStore::Map want = {{u"a", u"before"}, {u"z", u"after"}};
    ConfigStore::Map got = loaded.entries();
    got.erase(u"cookie");
    EXPECT_EQ(got, want);

    // serialize says whether every entry went in; the bytes hold the rest.
    std::string bytes;
    EXPECT_FALSE(store.serialize(bytes));
    ConfigStore again;
    EXPECT_TRUE(again.loadFromBytes(bytes));
  }

  // Nothing to leave out: an empty list.
  ScratchDir dir;
  ConfigStore store(dir.path());
  store.setText(u"k", u"value with a trailing blank ");
  const ConfigStore::SaveResult saved = store.save(u"config.ini");
  EXPECT_TRUE(saved.written);
  EXPECT_TRUE(saved.skipped.empty());
}

// A store that touches every rule of the writer: list keys out of numeric
// order, upper case before "[" before lower case, "=" and "|" inside
// values, an empty value, a trailing blank, a long value, a stale cookie,
// and entries that cannot be stored (left out of the file and the digest).
// `wide` adds texts beyond ASCII, whose bytes depend on the code page.
ConfigStore fixedStore(const std::u16string& folder, bool wide) {
  ConfigStore store(folder);
  const std::pair<std::u16string, std::u16string> entries[] = {
      {u"upload", u"3"},
      {u"download", u"6"},
      {u"md5speed", u"1"},
      {u"lang", u"1033"},
      {u"Lang", u"upper case first"},
      {u"[", u"before lower case"},
      {u"Z[", u"upper then ["},
      {u"destdir", u"C:\\Users\\me\\Downloads\\"},
      {u"x", u"a=b==c"},
      {u"pipe|key", u"|value|"},
      {u"ffrom", u""},
      {u"fsubject", u"trailing blank "},
      {u"cookie", u"stale"},
      {u"surl[0]", u"http://files.example/" + std::u16string(300, u'q')},
      {u"bad", u"line\nbreak"},
      {u"lead", u" value"},
      {u"eq=key", u"v"},
      {u" k", u"v"},
  };
  for (const auto& [key, value] : entries) store.setText(key, value);
  for (int i = 0; i < 12; ++i) store.setInt(ConfigStore::itemKey(u"hp", i), i * 7 - 20);
  store.setUInt(u"hpcount", 12);
  if (wide) {
    store.setText(u"src[0]", u"/home/me/\u00e9t\u00e9/\u20ac 5.txt");
    store.setText(u"dgname[0]", u"\u6587\u4ef6 \U0001F600.zip");
    store.setText(u"k\u00fc", u"\u00fc");
    store.setText(u"lone", std::u16string(u"x") + char16_t(0xDC00));  // no 8-bit form: left out
  }
  return store;
}

// A file of tests/data/config.
std::u16string fixturePath(const char* name) {
  std::u16string path =
      platform::withTrailingSeparator(test::sourceDir()) + u"tests/data/config/" + fromUtf8(name);
  for (char16_t& c : path)
    if (c == u'/' || c == u'\\') c = platform::kPathSeparator;
  return path;
}

// The writer's bytes for a fixed store, against files written by an
// earlier writer that built every line and the digest one entry at a time:
// a faster writer must not change a single byte (the check digest is over
// exactly these bytes, so older and newer clients read each other's files).
TEST(ConfigStore, SavedBytesMatchTheFixtures) {
  struct Case {
    const char* fixture;
    bool wide;
    std::vector<std::u16string> skipped;
  };
  std::vector<Case> cases = {{"fixed-ascii.ini", false, {u" k", u"bad", u"eq=key", u"lead"}}};
#ifndef _WIN32
  // The 8-bit code page is UTF-8 here; on Windows it is the system's.
  cases.push_back({"fixed-utf8.ini", true, {u" k", u"bad", u"eq=key", u"lead", u"lone"}});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::string want = readBytes(fixturePath(c.fixture));
    ASSERT_FALSE(want.empty());
    ScratchDir dir;
    ConfigStore store = fixedStore(dir.path(), c.wide);
    const ConfigStore::SaveResult saved = store.save(u"config.ini");
    ASSERT_TRUE(saved.written);
    EXPECT_EQ(saved.skipped, c.skipped);
    EXPECT_EQ(readBytes(dir.file(u"config.ini")), want);
    std::string bytes;
    EXPECT_FALSE(fixedStore(dir.path(), c.wide).serialize(bytes));
    EXPECT_EQ(bytes, want);
    ConfigStore loaded(dir.path());
    EXPECT_TRUE(loaded.load(u"config.ini"));
    EXPECT_EQ(loaded.entries().size(), store.entries().size() - c.skipped.size());
  }
}

// A save that cannot write its file says so and keeps the previous file.
TEST(ConfigStore, FailedWriteKeepsThePreviousFile) {
  ScratchDir dir;
  ConfigStore store(dir.path());
  store.setText(u"keep", u"1");
  ASSERT_TRUE(store.save(u"config.ini"));
  const std::string before = readBytes(dir.file(u"config.ini"));

  // The temporary file cannot be created where a folder of its name is.
  ASSERT_TRUE(platform::createFolderTree(dir.file(u"config.ini.tmp")));
  store.setText(u"keep", u"2");
  const ConfigStore::SaveResult blocked = store.save(u"config.ini");
  EXPECT_FALSE(blocked.written);
  EXPECT_FALSE(blocked);
  EXPECT_EQ(readBytes(dir.file(u"config.ini")), before);

  // A folder that cannot be created: nothing written, false.
  writeBytes(dir.file(u"plainfile"), "x");
  ConfigStore nowhere(dir.file(u"plainfile") + platform::kPathSeparator + u"sub");
  EXPECT_FALSE(nowhere.save(u"config.ini"));
  EXPECT_FALSE(nowhere.load(u"config.ini"));
}

// Texts from outside (a pin file, a typed account, a service answer) made
// into values the store keeps as they are.
TEST(ConfigStore, StorableTextTrimsAndJoinsLines) {
  const struct {
    const char16_t* in;
    const char16_t* out;
  } cases[] = {
      {u"123\r\n", u"123"},
      {u" spaced", u"spaced"},
      {u"\t tabbed \t", u"tabbed"},
      {u"two\r\nlines", u"two lines"},
      {u"a\nb\rc\r\n\r\nd", u"a b c d"},
      {u"inner  blanks stay", u"inner  blanks stay"},
      {u" \r\n ", u""},
      {u"", u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toUtf8(storableText(c.in)), toUtf8(c.out)) << toUtf8(c.in);
    EXPECT_TRUE(ConfigStore::storable(u"k", storableText(c.in)));
  }
  EXPECT_FALSE(ConfigStore::storable(u"k", u"a\nb"));
  EXPECT_FALSE(ConfigStore::storable(u"k", u" a"));
  EXPECT_TRUE(ConfigStore::storable(u"k", u"a "));
}

TEST(ConfigStore, DefaultFolderIsBrevlinInAppDataAndCurrentFolderStays) {
  ScratchDir dir;
  test::setEnv("XDG_CONFIG_HOME", toUtf8(dir.path()).c_str());  // POSIX app data
  std::u16string appData;
  ASSERT_TRUE(platform::appDataFolder(appData));
  const std::u16string expected = platform::withTrailingSeparator(appData) + u"Brevlin";

  ConfigStore store;
  std::u16string folder;
  ASSERT_TRUE(store.storeFolder(folder));
  EXPECT_EQ(folder, expected);
  std::u16string before, after;
  ASSERT_TRUE(platform::currentFolder(before));
  store.setInt(u"lang", 0);
  ASSERT_TRUE(store.save(u"h-core-test.ini"));
  ASSERT_TRUE(store.load(u"h-core-test.ini"));
  ASSERT_TRUE(platform::currentFolder(after));
  EXPECT_EQ(after, before);
  EXPECT_TRUE(platform::deleteFile(platform::withTrailingSeparator(expected) + u"h-core-test.ini"));
}

TEST(ConfigStore, RemoveListHandlesAnyCount) {
  ConfigStore store;
  for (int i = 0; i < 5; ++i) store.setInt(ConfigStore::itemKey(u"dd", i), i);
  store.setInt(u"ddcount", 5);
  store.setInt(u"dd[x]", 1);
  store.setInt(u"dd[07]", 1);
  store.removeList(u"dd", 2);
  EXPECT_FALSE(store.has(u"dd[1]"));
  EXPECT_TRUE(store.has(u"dd[2]"));
  store.removeList(u"dd", 2147483647);  // far more than the map holds
  EXPECT_FALSE(store.has(u"dd[4]"));
  EXPECT_TRUE(store.has(u"dd[x]"));
  EXPECT_TRUE(store.has(u"dd[07]"));  // not an item key of any index
  EXPECT_TRUE(store.has(u"ddcount"));
  store.removeList(u"dd", -3);

  // A part of a list, from an index on: short ranges and long ones (which
  // walk the list's keys) remove the same keys.
  struct Case {
    int64_t count, from;
  } cases[] = {{10, 5}, {150, 20}, {200, 0}, {200, 190}, {5, 7}, {300, -4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + ".." + std::to_string(c.count));
    ConfigStore list;
    for (int i = 0; i < 200; ++i) list.setInt(ConfigStore::itemKey(u"src", i), i);
    list.setInt(u"src[007]", 1);
    list.setInt(u"src[-1]", 1);
    list.setInt(u"srcx", 1);
    list.removeList(u"src", c.count, c.from);
    for (int i = 0; i < 200; ++i)
      EXPECT_EQ(list.has(ConfigStore::itemKey(u"src", i)), i < c.from || i >= c.count) << i;
    for (const char16_t* other : {u"src[007]", u"src[-1]", u"srcx"})
      EXPECT_TRUE(list.has(other)) << toUtf8(other);
  }
}

TEST(ConfigStore, PersonalDataRemovalKeepsSettingsAndPlacement) {
  ConfigStore store;
  auto item = [&](const char16_t* base, int i) { store.setText(ConfigStore::itemKey(base, i), u"v"); };
  // Two downloads with every item key, including the obsolete ones.
  store.setInt(u"dgroups", 2);
  for (const char16_t* base : {u"cname", u"hasp", u"dgname", u"dir", u"file", u"fsizeL", u"fsizeH", u"dhost",
                               u"surl", u"url", u"dkey", u"fid", u"dpause"})
    for (int i = 0; i < 2; ++i) item(base, i);
  // Two upload groups of 2 and 1 files, plus one delayed file.
  store.setInt(u"groups", 2);
  item(u"group", 0);
  item(u"group", 1);
  store.setInt(u"gsize[0]", 2);
  store.setInt(u"gsize[1]", 1);
  for (const char16_t* base :
       {u"src", u"dst", u"sizeL", u"sizeH", u"time", u"md5", u"hname", u"ftp", u"pauseupl"})
    for (int i = 0; i < 3; ++i) item(base, i);
  store.setInt(u"delayed", 1);
  item(u"delayed", 0);
  store.setInt(u"accounts", 1);
  for (const char16_t* base : {u"auto", u"account", u"user", u"hash", u"host"}) item(base, 0);
  store.setInt(u"hpcount", 2);
  item(u"hp", 0);
  item(u"hp", 1);
  store.setText(u"ffrom", u"me@example.org");
  store.setText(u"fsubject", u"hello");

  // What stays: settings, placement, the identity, folder history, and an
  // item beyond the upload file count.
  const ConfigStore::Map kept = {{u"tray", u"1"},    {u"left", u"10"},        {u"uid", u"abc"},
                                 {u"ddcount", u"1"}, {u"dd[0]", u"C:\\in\\"}, {u"src[3]", u"not counted"}};
  for (const auto& [k, v] : kept) store.setText(k, v);

  removePersonalData(store);
  EXPECT_EQ(store.entries(), kept);
}

}  // namespace
}  // namespace brevlin
