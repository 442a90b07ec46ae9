// The language libraries as built: every string the client names is present
// in each language with the placeholders its callers replace, and the
// library reader (the system loader on Windows, our PE reader elsewhere)
// finds them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "brevlin_settings.h"
#include "core/resources.h"
#include "core/text.h"
#include "lang/library_bytes.h"
#include "support/test_support.h"

namespace brevlin {
namespace {

using langtest::binFile;
using langtest::kLibraries;

// Clears the host override for the tests that follow.
struct ServiceHostEnv {
  explicit ServiceHostEnv(const char* value) { test::setEnv(kServiceHostVariable, value); }
  ~ServiceHostEnv() { test::setEnv(kServiceHostVariable, ""); }
};

std::vector<unsigned> everyNamedString() {
  std::vector<unsigned> ids;
  for (unsigned id = 100; id <= 154; ++id) ids.push_back(id);
  for (unsigned id = 200; id <= 209; ++id) ids.push_back(id);
  for (unsigned id : {212u, 213u, 214u, 215u, 217u}) ids.push_back(id);
  for (unsigned id = 300; id <= 345; ++id) ids.push_back(id);
  for (unsigned id = 401; id <= 411; ++id) ids.push_back(id);
  ids.push_back(600);
  return ids;
}

bool has(const std::u16string& text, const char16_t* part) { return text.find(part) != std::u16string::npos; }

size_t count(const std::u16string& text, std::u16string_view part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::u16string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(LanguageLibrary, HoldsEveryNamedStringWithItsPlaceholders) {
  ServiceHostEnv env("");
  for (const char16_t* name : kLibraries) {
    SCOPED_TRACE(toUtf8(name));
    ResourceLibrary lib;
    ASSERT_TRUE(lib.load(binFile(name)));
    for (unsigned id : everyNamedString()) EXPECT_FALSE(lib.loadString(id).empty()) << "string " << id;

    for (unsigned id : {100u, 107u, 108u, 112u, 133u, 136u, 144u, 150u, 154u, 119u, 137u, 147u}) {
      EXPECT_TRUE(startsWithNoCase(lib.loadString(id), u"http://service.brevlin.example/"))
          << "string " << id;
    }
    const std::u16string upload = lib.loadString(res::kUploadProgress);
    const std::u16string download = lib.loadString(res::kDownloadProgress);
    for (const char16_t* p : {u"%s", u"%t", u"%f"}) {
      EXPECT_TRUE(has(upload, p)) << toUtf8(p);
      EXPECT_TRUE(has(download, p)) << toUtf8(p);
    }
    EXPECT_FALSE(has(upload, u"%h"));
    EXPECT_TRUE(has(download, u"%h"));
    EXPECT_TRUE(has(lib.loadString(123), u"%l") && has(lib.loadString(123), u"%p"));
    EXPECT_TRUE(has(lib.loadString(131), u"%s"));
    EXPECT_TRUE(has(lib.loadString(141), u"%s"));
    EXPECT_EQ(count(lib.loadString(109), u"%d"), 2u);
    EXPECT_EQ(count(lib.loadString(600), u"%d"), 1u);
    // The refused pieces follow on their own lines.
    EXPECT_EQ(count(lib.loadString(209), u"%s"), 1u);
    EXPECT_TRUE(has(lib.loadString(209), u"\n%s"));
    // The example path keeps its backslashes.
    EXPECT_TRUE(has(lib.loadString(213), u"C:\\Downloads\\"));
    EXPECT_EQ(lib.loadString(res::kAppTitle), u"Brevlin");
    EXPECT_EQ(lib.loadString(res::kServiceHosts), u"brevlin.example,share.brevlin.example");
    // Filters are "|"-separated pairs.
    EXPECT_EQ(count(lib.loadString(117), u"|") % 2, 0u);
    EXPECT_EQ(count(lib.loadString(134), u"|") % 2, 0u);
  }
}

TEST(LanguageLibrary, TextsDifferByLanguageAndAbsentIdsAreEmpty) {
  ServiceHostEnv env("");
  ResourceLibrary en, de;
  ASSERT_TRUE(en.load(binFile(u"brevlin_en.dll")));
  ASSERT_TRUE(de.load(binFile(u"brevlin_de.dll")));
  EXPECT_EQ(en.loadString(335), u"Paused");
  EXPECT_EQ(de.loadString(335), u"Pausiert");
  // UTF-8 source text arrives as the right UTF-16 units.
  EXPECT_EQ(de.loadString(402), u"Gr\u00f6\u00dfe");
  // Absent: in an existing block (99 shares block 7 with 100), in a missing
  // block, and beyond every block.
  for (unsigned id : {99u, 155u, 250u, 65535u}) {
    EXPECT_EQ(en.loadString(id), u"") << id;
    std::u16string raw;
    EXPECT_FALSE(en.rawString(id, raw)) << id;
  }
}

TEST(LanguageLibrary, MissingOrForeignFileDoesNotLoad) {
  test::ScratchDir dir;
  ResourceLibrary lib;
  EXPECT_FALSE(lib.load(dir.file(u"absent.dll")));
  test::writeBytes(dir.file(u"text.dll"), "MZ this is not a library");
  EXPECT_FALSE(lib.load(dir.file(u"text.dll")));
  EXPECT_FALSE(lib.isLoaded());
  EXPECT_EQ(lib.loadString(128), u"");
}

// The build option decides whether the environment is read at all: a build
// without it (the shipped product) keeps the product's addresses.
TEST(LanguageLibrary, ServiceHostOverrideFollowsTheBuildOption) {
  ServiceHostEnv env("127.0.0.1:8099");
  ResourceLibrary lib;
  ASSERT_TRUE(lib.load(binFile(u"brevlin_en.dll")));
  if (settings::kServiceHostOverride) {
    EXPECT_EQ(lib.loadString(res::kServiceUrl), u"http://127.0.0.1:8099/api/client.php");
  } else {
    EXPECT_EQ(lib.serviceHost(), u"");
    EXPECT_EQ(lib.loadString(res::kServiceUrl), u"http://service.brevlin.example/api/client.php");
  }
#ifdef BREVLIN_EXPECT_SERVICE_HOST_OVERRIDE
  // The value the build was configured with reached the code.
  EXPECT_EQ(BREVLIN_EXPECT_SERVICE_HOST_OVERRIDE != 0, settings::kServiceHostOverride);
#endif
}

TEST(LanguageLibrary, ServiceHostOverrideRewritesEveryAddress) {
  if (!settings::kServiceHostOverride) GTEST_SKIP() << "this build ignores BREVLIN_SERVICE_HOST";
  ServiceHostEnv env("127.0.0.1:8099");
  ResourceLibrary lib;
  ASSERT_TRUE(lib.load(binFile(u"brevlin_en.dll")));
  EXPECT_EQ(lib.serviceHost(), u"127.0.0.1:8099");
  EXPECT_EQ(lib.loadString(res::kServiceUrl), u"http://127.0.0.1:8099/api/client.php");
  EXPECT_EQ(lib.loadString(res::kVersionFileUrl), u"http://127.0.0.1:8099/client/version.txt");
  // Links on the test service count as service links.
  EXPECT_EQ(lib.loadString(res::kServiceHosts), u"brevlin.example,share.brevlin.example,127.0.0.1:8099");
  EXPECT_EQ(lib.loadString(res::kAppTitle), u"Brevlin");
  std::u16string raw;
  ASSERT_TRUE(lib.rawString(res::kServiceUrl, raw));
  EXPECT_EQ(raw, u"http://service.brevlin.example/api/client.php");

  // The process-wide module serves the same texts.
  setResourceModule(&lib);
  EXPECT_EQ(loadString(res::kServiceUrl), u"http://127.0.0.1:8099/api/client.php");
  setResourceModule(nullptr);
  EXPECT_EQ(loadString(res::kServiceUrl), u"");
}

TEST(LanguageLibrary, OverrideThatIsNotAPlainHostIsIgnored) {
  for (const char* bad : {"evil.example/x", "a@b", "host name", "h?x"}) {
    ServiceHostEnv env(bad);
    ResourceLibrary lib;
    ASSERT_TRUE(lib.load(binFile(u"brevlin_en.dll")));
    EXPECT_EQ(lib.loadString(res::kServiceUrl), u"http://service.brevlin.example/api/client.php") << bad;
  }
}

TEST(ServiceHost, ReplacesOnlyTheAuthorityOfHttpAddresses) {
  struct Case {
    const char16_t* text;
    const char16_t* host;
    const char16_t* want;
  } cases[] = {
      {u"http://a.example/x/y.php?q=1", u"127.0.0.1:81", u"http://127.0.0.1:81/x/y.php?q=1"},
      {u"http://a.example", u"h", u"http://h"},
      {u"HTTP://a.example:8080?x", u"h", u"HTTP://h?x"},
      {u"http://a.example#frag", u"h", u"http://h#frag"},
      {u"https://a.example/x", u"h", u"https://a.example/x"},
      {u"brevlin.example,share", u"h", u"brevlin.example,share"},
      {u"http://a.example/x", u"", u"http://a.example/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(withServiceHost(c.text, c.host), c.want) << toUtf8(c.text);
}

TEST(PeReader, FindsStringBlocksInTheBuiltLibrary) {
  const std::string image = test::readBytes(binFile(u"brevlin_en.dll"));
  std::string_view block;
  ASSERT_TRUE(findPeResource(image, kStringTableType, stringBlockId(128), block));
  std::u16string text;
  ASSERT_TRUE(stringFromBlock(block, 128 % 16, text));
  EXPECT_EQ(text, u"Brevlin");
  EXPECT_FALSE(findPeResource(image, kStringTableType, 4000, block));
  EXPECT_FALSE(findPeResource(image, 5, stringBlockId(128), block));  // no dialogs yet
}

TEST(PeReader, DamagedImagesFailCleanly) {
  const std::string image = test::readBytes(binFile(u"brevlin_de.dll"));
  std::string_view block;
  ASSERT_TRUE(findPeResource(image, kStringTableType, 21, block));
  // The places a reader can trip over: the headers and the resource tree at
  // the front (the tree precedes all resource data), and the block read.
  // The pictures' pixels in between are plain data.
  const size_t blockAt = static_cast<size_t>(block.data() - image.data());
  const size_t front = std::min<size_t>(image.size(), 8192);
  std::vector<std::pair<size_t, size_t>> regions = {
      {0, front}, {blockAt > 64 ? blockAt - 64 : 0, std::min(image.size(), blockAt + block.size() + 64)}};
  std::vector<size_t> cuts;
  for (const auto& [from, to] : regions)
    for (size_t n = from; n < to; n += 7) cuts.push_back(n);
  for (size_t i = 0; i < 64; ++i) cuts.push_back(image.size() * i / 64);
  // Every such truncation, and every single damaged byte of those places,
  // either fails or still yields a block inside the image.
  for (size_t n : cuts) {
    const std::string cut = image.substr(0, n);
    if (findPeResource(cut, kStringTableType, 21, block)) {
      EXPECT_GE(block.data(), cut.data());
      EXPECT_LE(block.data() + block.size(), cut.data() + cut.size());
    }
  }
  std::string bad = image;
  for (const auto& [from, to] : regions) {
    for (size_t at = from; at < to; ++at) {
      bad[at] = static_cast<char>(bad[at] ^ 0xFF);
      if (findPeResource(bad, kStringTableType, 21, block)) {
        std::u16string text;
        stringFromBlock(block, 5, text);
        EXPECT_LE(block.data() + block.size(), bad.data() + bad.size());
      }
      bad[at] = static_cast<char>(bad[at] ^ 0xFF);
    }
  }
}

TEST(PeReader, StringBlockEntries) {
  // Entry 0 "Hi", entry 1 empty, entry 2 "A"; the rest missing.
  const std::string block(
      "\x02\x00H\x00i\x00\x00\x00\x01\x00"
      "A\x00",
      12);
  struct Case {
    unsigned index;
    bool found;
    const char16_t* text;
  } cases[] = {{0, true, u"Hi"}, {1, false, u""},  {2, true, u"A"},
               {3, false, u""},  {15, false, u""}, {16, false, u""}};
  for (const auto& c : cases) {
    std::u16string text;
    EXPECT_EQ(stringFromBlock(block, c.index, text), c.found) << c.index;
    if (c.found) {
      EXPECT_EQ(text, c.text);
    }
  }
  // A length running past the block.
  std::u16string text;
  EXPECT_FALSE(stringFromBlock(std::string("\x05\x00"
                                           "ab",
                                           4),
                               0, text));
}

}  // namespace
}  // namespace brevlin
