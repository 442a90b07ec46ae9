// The command line: splitting, the start switches, the text handed to the
// running client, and what the argument processing makes of it.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/config_store.h"
#include "core/startup.h"
#include "core/text.h"
#include "platform/folders.h"

namespace brevlin {
namespace {

using Args = std::vector<std::u16string>;

// An absolute path on this system: a drive path on Windows, a rooted one
// elsewhere; `rest` uses "/" and gets the system's separator.
std::u16string abs(std::u16string rest) {
  for (auto& c : rest)
    if (c == u'/') c = platform::kPathSeparator;
  return (platform::kPathSeparator == u'\\' ? u"D:\\" : u"/") + rest;
}

TEST(CommandLine, SplitsAtSpacesWithTheQuoteRule) {
  struct Case {
    const char16_t* line;
    Args want;
  } cases[] = {
      {u"", {}},
      {u"   ", {}},
      {u"a b  c", {u"a", u"b", u"c"}},
      {u"a b   ", {u"a", u"b"}},
      {u"\"C:\\My Files\\a.txt\" -d", {u"C:\\My Files\\a.txt", u"-d"}},
      {u"\"\" x", {u"", u"x"}},
      // A quote inside ends the argument only when a space or the end follows.
      {u"\"say \"hi\" now\" next", {u"say \"hi", u"now\"", u"next"}},
      {u"\"a\"b\" c", {u"a\"b", u"c"}},
      {u"x\"y z", {u"x\"y", u"z"}},
      // Without its closing quote the argument is dropped (and the rest with it).
      {u"a \"b c", {u"a"}},
      {u"a \"b\"c", {u"a"}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitArguments(c.line), c.want) << toUtf8(c.line);
}

TEST(CommandLine, TrayAndLiteSwitches) {
  struct Case {
    Args args;
    bool tray;
    bool lite;
    Args rest;
  } cases[] = {
      {{u"-tray"}, true, false, {u"-tray"}},
      {{u"-tray", u"a.txt"}, false, false, {u"-tray", u"a.txt"}},
      {{u"-lite", u"-tray"}, false, true, {u"-tray"}},
      {{u"-lite"}, false, true, {}},
      {{u"a", u"-lite", u"-lite"}, false, true, {u"a", u"-lite"}},
      {{u"-TRAY"}, false, false, {u"-TRAY"}},
      {{u"-Lite"}, false, false, {u"-Lite"}},
  };
  for (const auto& c : cases) {
    const StartArguments s = takeStartSwitches(c.args);
    EXPECT_EQ(s.trayStart, c.tray);
    EXPECT_EQ(s.liteSwitch, c.lite);
    EXPECT_EQ(s.arguments, c.rest);
  }
}

TEST(CommandLine, ForwardedText) {
  const std::u16string cur = abs(u"Users/me");
  const std::u16string sep(1, platform::kPathSeparator);
  StartArguments s = takeStartSwitches({u"a.txt", u"http://host.example/f.zip"});
  EXPECT_EQ(forwardedCommandLine(s, cur), u"-cdir|" + cur + sep + u"|a.txt|http://host.example/f.zip");
  EXPECT_EQ(forwardedCommandLine(s, cur + sep), u"-cdir|" + cur + sep + u"|a.txt|http://host.example/f.zip");
  EXPECT_EQ(forwardedCommandLine(takeStartSwitches({u"-tray"}), cur), u"");
  EXPECT_EQ(forwardedCommandLine(takeStartSwitches({u"-lite"}), cur), u"");
  EXPECT_EQ(forwardedCommandLine(takeStartSwitches({}), cur), u"");
}

TEST(CommandLine, LiteSwitchIsStoredOnlyOnANormalStart) {
  struct Case {
    Args args;
    const char16_t* before;  // nullptr: absent
    const char16_t* after;
  } cases[] = {
      {{u"-lite"}, nullptr, u"1"}, {{u"-lite"}, u"0", u"1"},       {{u"-lite"}, u"1", u"1"},
      {{u"x"}, nullptr, nullptr},  {{u"-tray"}, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    ConfigStore store;
    if (c.before) store.setText(u"lite", c.before);
    applyLiteSwitch(store, takeStartSwitches(c.args));
    std::u16string v;
    EXPECT_EQ(store.getText(u"lite", v), c.after != nullptr);
    if (c.after) {
      EXPECT_EQ(v, c.after);
    }
  }
  // "-lite" on a tray start: removed, but lite mode stays off.
  StartArguments tray = takeStartSwitches({u"-tray"});
  tray.liteSwitch = true;
  ConfigStore store;
  applyLiteSwitch(store, tray);
  EXPECT_FALSE(store.has(u"lite"));
}

TEST(CommandLine, LinkTests) {
  EXPECT_TRUE(passesLinkTest(u"http://a.example/b"));  // 18 characters
  EXPECT_FALSE(passesLinkTest(u"http://a.example/"));  // 17
  EXPECT_TRUE(passesLinkTest(u"HTTP://A.EXAMPLE/BC"));
  EXPECT_FALSE(passesLinkTest(u"https://a.example/bc"));
  EXPECT_FALSE(passesLinkTest(u"ftp://a.example/bcdef"));

  const char16_t* hosts = u"brevlin.example,,share.brevlin.example";
  EXPECT_TRUE(isServicePageLink(u"http://brevlin.example/f/12/a.zip.html", hosts));
  EXPECT_TRUE(isServicePageLink(u"http://x.share.brevlin.example/f.htm?id=1", hosts));
  EXPECT_FALSE(isServicePageLink(u"http://brevlin.example/f/12/a.zip", hosts));
  EXPECT_FALSE(isServicePageLink(u"http://brevlin.example/page.html/a.zip", hosts));
  EXPECT_FALSE(isServicePageLink(u"http://other.example/a.html", hosts));
  EXPECT_FALSE(isServicePageLink(u"http://BREVLIN.EXAMPLE/a.html", hosts));
  EXPECT_FALSE(isServicePageLink(u"http://other.example/a.html", u""));
}

struct Expected {
  std::vector<std::pair<std::u16string, std::u16string>> links;   // link, dir
  std::vector<std::pair<std::u16string, std::u16string>> queued;  // fileId, address
  std::vector<std::u16string> files;
};

TEST(CommandLine, ProcessingTable) {
  const std::u16string cur = abs(u"cur");
  const std::u16string dest = abs(u"dest/");
  const std::u16string in = abs(u"in");
  const std::u16string inSep = platform::withTrailingSeparator(in);
  const std::u16string other = abs(u"other/");
  const std::u16string sep(1, platform::kPathSeparator);
  const std::u16string link = u"http://host.example/file.zip";
  const std::u16string service = u"http://brevlin.example/f/1/file.zip.html";
  const std::set<std::u16string> existing = {cur + sep + u"a.txt", other + u"b.txt", abs(u"x/c.txt"),
                                             cur + sep + u"-tray"};
  struct Case {
    const char* what;
    std::u16string text;
    Expected want;
  } cases[] = {
      {"empty text", u"", {}},
      {"-d, a drive path and a link", u"-d|" + in + u"|" + link, {{{link, inSep}}, {}, {}}},
      {"-d before a link stays pending for the next drive path",
       u"-d|" + link + u"|" + in,
       {{{link, inSep}}, {}, {}}},
      {"-d followed by a relative file is cleared", u"-d|a.txt|" + in, {{}, {}, {cur + sep + u"a.txt"}}},
      {"-cdir sets the base as given", u"-cdir|" + other + u"|b.txt", {{}, {}, {other + u"b.txt"}}},
      {"forwarded text of a start in another folder",
       u"-cdir|" + other + u"|b.txt|" + service,
       {{{service, dest}}, {}, {other + u"b.txt"}}},
      {"a drive path without a switch is a file",
       abs(u"x/c.txt") + u"|" + abs(u"x/missing.txt"),
       {{}, {}, {abs(u"x/c.txt")}}},
      {"queued request split at its second _",
       u"-q|ab_12_host.example/f_1.zip",
       {{}, {{u"ab_12", u"host.example/f_1.zip"}}, {}}},
      {"a text with http: is a link, even after -q", u"-q|ab_12_http://host.example/f.zip", {{}, {}, {}}},
      {"queued requests without two _ are ignored", u"-q|_a_b|-q|ab_cd|-q|a__x", {{}, {{u"a_", u"x"}}, {}}},
      {"queued requests skip the link test", u"-q|a_b_short", {{}, {{u"a_b", u"short"}}, {}}},
      {"a link is not a queued request", u"-q|" + link + u"|k_1_y", {{{link, dest}}, {{u"k_1", u"y"}}, {}}},
      {"short links and other schemes are ignored",
       u"http://a.example/|ftp://host.example/http:x|https://host.example/f.zip",
       {{}, {}, {}}},
      {"blank and empty pieces carry nothing", u"|| |" + link + u" ||", {{{link, dest}}, {}, {}}},
      {"-tray travels as a relative file name",
       u"-cdir|" + cur + sep + u"|-tray",
       {{}, {}, {cur + sep + u"-tray"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const CommandLineWork w =
        processCommandLine(c.text, cur, dest, u"brevlin.example",
                           [&](const std::u16string& p) { return existing.count(p) > 0; });
    std::vector<std::pair<std::u16string, std::u16string>> links, queued;
    for (const auto& l : w.links) {
      links.emplace_back(l.link, l.dir);
      EXPECT_EQ(l.isServiceLink, l.link == service);
      EXPECT_TRUE(l.fileId.empty());
    }
    for (const auto& q : w.queued) {
      queued.emplace_back(q.fileId, q.link);
      EXPECT_TRUE(q.isServiceLink);
      EXPECT_EQ(q.dir, dest);
    }
    EXPECT_EQ(links, c.want.links);
    EXPECT_EQ(queued, c.want.queued);
    EXPECT_EQ(w.files, c.want.files);
  }
}

}  // namespace
}  // namespace brevlin
