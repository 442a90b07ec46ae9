// The FTP reply reader and the texts the client parses: PASV and PWD
// answers, listing lines in both styles, server names.
#include "net/ftp_reply.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace brevlin {
namespace {

// ---- replies arriving in any pieces ----

struct ReplyCase {
  const char* name;
  std::string stream;
  std::vector<std::pair<int, size_t>> replies;  // code, line count
};

std::vector<std::pair<int, size_t>> readAll(const std::vector<std::string>& pieces) {
  FtpReplyReader reader;
  std::vector<std::pair<int, size_t>> out;
  for (const std::string& p : pieces) {
    reader.feed(p.data(), p.size());
    FtpReply reply;
    while (reader.next(reply)) out.emplace_back(reply.code, reply.lines.size());
  }
  return out;
}

class ReplyReaderTest : public ::testing::TestWithParam<ReplyCase> {};

// The same replies come out whole, byte by byte and at every split point.
TEST_P(ReplyReaderTest, SameRepliesWhateverThePieces) {
  const ReplyCase& c = GetParam();
  EXPECT_EQ(readAll({c.stream}), c.replies);
  std::vector<std::string> bytes;
  for (char ch : c.stream) bytes.emplace_back(1, ch);
  EXPECT_EQ(readAll(bytes), c.replies);
  for (size_t cut = 1; cut < c.stream.size(); ++cut)
    EXPECT_EQ(readAll({c.stream.substr(0, cut), c.stream.substr(cut)}), c.replies) << "cut at " << cut;
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyReaderTest,
    ::testing::Values(
        ReplyCase{"Single", "220 ready\r\n", {{220, 1}}},
        ReplyCase{"MultiLine", "220-Welcome\r\n220-second\r\n220 last\r\n", {{220, 3}}},
        // Inside a multi-line reply only "same code + space" at the line start ends it.
        ReplyCase{"MultiLineLookalikes",
                  "230-a\r\n 230 indented\r\n200 other code\r\n230-dash\r\n230 end\r\n",
                  {{230, 5}}},
        ReplyCase{"TwoInOnePacket", "331 password\r\n230 in\r\n", {{331, 1}, {230, 1}}},
        ReplyCase{"MultiThenSingle", "211-features\r\n PASV\r\n211 end\r\n200 ok\r\n", {{211, 3}, {200, 1}}},
        ReplyCase{"BareLineFeeds", "200 ok\n150-a\n150 b\n", {{200, 1}, {150, 2}}},
        ReplyCase{"StrayLineEndBetween", "200 a\r\n\r\n200 b\r\n", {{200, 1}, {200, 1}}},
        ReplyCase{"CodeOnly", "220\r\n", {{220, 1}}}, ReplyCase{"NoCode", "hello there\r\n", {{0, 1}}},
        ReplyCase{"Unfinished", "220-a\r\n220 b", {}},
        ReplyCase{"UnfinishedMulti", "220-a\r\n220-b\r\n", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FtpReplyReaderTest, GivesTheTextAfterTheCode) {
  FtpReplyReader reader;
  const std::string s = "227 Entering Passive Mode (127,0,0,1,4,1)\r\n";
  reader.feed(s.data(), s.size());
  FtpReply reply;
  ASSERT_TRUE(reader.next(reply));
  EXPECT_EQ(reply.firstText(), "Entering Passive Mode (127,0,0,1,4,1)");
  EXPECT_TRUE(reply.isCompletion());
}

// A server that sends endless lines fills neither a line nor a reply without
// bound, and the reader stays in step for the next reply.
TEST(FtpReplyReaderTest, BoundsLongLinesAndLongReplies) {
  FtpReplyReader reader;
  std::string s = "220 " + std::string(100000, 'x') + "\r\n";
  s += "230-start\r\n";
  for (int i = 0; i < 3000; ++i) s += "230-line\r\n";
  s += "230 end\r\n331 next\r\n";
  reader.feed(s.data(), s.size());
  FtpReply reply;
  ASSERT_TRUE(reader.next(reply));
  EXPECT_EQ(reply.code, 220);
  EXPECT_EQ(reply.lines[0].size(), FtpReplyReader::kMaxLineBytes);
  ASSERT_TRUE(reader.next(reply));
  EXPECT_EQ(reply.code, 230);
  EXPECT_EQ(reply.lines.size(), FtpReplyReader::kMaxLines);
  ASSERT_TRUE(reader.next(reply));
  EXPECT_EQ(reply.code, 331);
  EXPECT_FALSE(reader.next(reply));
}

// ---- PASV ----

struct PassiveCase {
  const char* text;
  bool ok;
  const char* address;
  uint16_t port;
};

TEST(FtpPassiveReplyTest, AddressAndPortFromTheParentheses) {
  const PassiveCase cases[] = {
      {"227 Entering Passive Mode (10,0,0,5,19,137)", true, "10.0.0.5", 5001},
      {"227 Entering Passive Mode (127,0,0,1,0,1).", true, "127.0.0.1", 1},
      {"227 =(127,0,0,6,255,255)", true, "127.0.0.6", 65535},
      {"227 ( 192, 168, 1, 2 , 4, 1 )", true, "192.168.1.2", 1025},
      {"227 Entering Passive Mode (127,0,0,1,0,0)", false, "", 0},  // port 0
      {"227 Entering Passive Mode (256,0,0,1,4,1)", false, "", 0},
      {"227 Entering Passive Mode (127,0,0,1,4,256)", false, "", 0},
      {"227 Entering Passive Mode (127,0,0,1,4)", false, "", 0},      // five numbers
      {"227 Entering Passive Mode (127,0,0,1,4,1,9)", false, "", 0},  // seven
      {"227 Entering Passive Mode (127,0,0,1,4,x)", false, "", 0},
      {"227 Entering Passive Mode (127,0,0,1,4,-1)", false, "", 0},
      {"227 Entering Passive Mode (127,0,0,,4,1)", false, "", 0},
      {"227 Entering Passive Mode (0127,0,0,1,4,1)", false, "", 0},
      {"227 Entering Passive Mode 127,0,0,1,4,1", false, "", 0},  // no parentheses
      {"227 Entering Passive Mode (127,0,0,1,4,1", false, "", 0},
      {"227 Entering Passive Mode ()", false, "", 0},
  };
  for (const PassiveCase& c : cases) {
    std::string address = "unchanged";
    uint16_t port = 7;
    EXPECT_EQ(parsePassiveReply(c.text, address, port), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(address, c.address) << c.text;
      EXPECT_EQ(port, c.port) << c.text;
    }
  }
}

// ---- PWD ----

TEST(FtpDirectoryReplyTest, PathBetweenTheQuotes) {
  const struct {
    const char* text;
    bool ok;
    const char* path;
  } cases[] = {
      {"\"/\" is the current directory", true, "/"},
      {"\"/home/bvu1\"", true, "/home/bvu1"},
      {"\"/a \"\"quoted\"\" b\" created", true, "/a \"quoted\" b"},
      {"current directory is /", false, ""},
      {"\"/unclosed", false, ""},
  };
  for (const auto& c : cases) {
    std::string path;
    EXPECT_EQ(parseDirectoryReply(c.text, path), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(path, c.path) << c.text;
    }
  }
}

// ---- listing lines ----

struct ListCase {
  const char* line;
  bool ok;
  const char* name;
  uint64_t size;
  bool isDirectory;
};

TEST(FtpListLineTest, UnixAndWindowsLines) {
  const ListCase cases[] = {
      // the two server kinds of the service
      {"-rw-r--r--   1 owner    group        5001 Dec 13 08:00 a.brevlin", true, "a.brevlin", 5001, false},
      {"-rw-r--r--    1 65534      65534         1048576 Dec 13 08:55 6F1A.brevlin\r\n", true, "6F1A.brevlin",
       1048576, false},
      // no group column, a year instead of the time, inner spaces kept
      {"-rw-r--r-- 1 owner 12 Jan  1  2023 old  file.txt", true, "old  file.txt", 12, false},
      {"drwxr-xr-x   2 owner group 4096 Mar 05 10:11 sub dir", true, "sub dir", 4096, true},
      {"lrwxrwxrwx 1 o g 7 Jun 30 23:59 link -> target", true, "link", 7, false},
      {"-rw-r--r-- 1 o g 5368709120 Feb 29 2024 big", true, "big", 5368709120ull, false},
      // owner and group that look like months do not move the anchor
      {"-rw-r--r-- 1 jan dec 77 Apr 2 10:00 x", true, "x", 77, false},
      {"-rw-r--r-- 1 o g 18446744073709551615 Dec 13 08:00 max", true, "max", UINT64_MAX, false},
      // Windows style: a line beginning with a digit
      {"01-15-24  10:30AM             12345 report 2024.pdf", true, "report 2024.pdf", 12345, false},
      {"12-31-23  11:59PM       <DIR>          folder", true, "folder", 0, true},
      {"01-15-2024  10:30  1234 x", true, "x", 1234, false},
      // lines that are no entry
      {"total 12", false, "", 0, false},
      {"", false, "", 0, false},
      {"garbage line", false, "", 0, false},
      {"-rw-r--r-- 1 o g x Dec 13 08:00 n", false, "", 0, false},
      {"-rw-r--r-- 1 o g 5 Dec 13 08:00", false, "", 0, false},
      {"-rw-r--r-- 1 o g 5 Dec 32 08:00 n", false, "", 0, false},
      {"-rw-r--r-- 1 o g 18446744073709551616 Dec 13 08:00 n", false, "", 0, false},
      {"01-15-24  10:30AM", false, "", 0, false},
      {"1 2 3 4", false, "", 0, false},
  };
  for (const ListCase& c : cases) {
    FtpEntry entry;
    EXPECT_EQ(parseListLine(c.line, entry), c.ok) << c.line;
    if (!c.ok) continue;
    EXPECT_EQ(entry.name, c.name) << c.line;
    EXPECT_EQ(entry.size, c.size) << c.line;
    EXPECT_EQ(entry.isDirectory, c.isDirectory) << c.line;
  }
}

TEST(FtpListingTest, FirstTotalLineIsSkipped) {
  const std::string text =
      "TOTAL 12\r\n"
      "-rw-r--r-- 1 o g 5 Dec 13 08:00 total 5\r\n"  // a file named "total 5"
      "drwxr-xr-x 2 o g 4096 Dec 13 08:00 d\r\n";
  const std::vector<FtpEntry> entries = parseListing(text);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "total 5");
  EXPECT_EQ(entries[0].size, 5u);
  EXPECT_TRUE(entries[1].isDirectory);
  // without the total line the first line is an entry
  EXPECT_EQ(parseListing("-rw-r--r-- 1 o g 5 Dec 13 08:00 total 5").size(), 1u);
}

// The listing arrives in pieces cut anywhere: every piece boundary gives the
// same lines, a last line needs no line end, and a line longer than any name
// is dropped whole without taking its neighbours along.
TEST(FtpListingTest, ReadAsItArrivesInAnyPieces) {
  const std::string tooLong =
      "-rw-r--r-- 1 o g 7 Dec 13 08:00 " + std::string(FtpListingReader::kMaxLineBytes, 'x');
  const std::string text =
      "total 3\n\r\n-rw-r--r-- 1 o g 5 Dec 13 08:00 a b\r\n" + tooLong + "\r\n01-15-24  10:30AM  12 last";
  const std::vector<std::string> want = {"-rw-r--r-- 1 o g 5 Dec 13 08:00 a b", "01-15-24  10:30AM  12 last"};
  for (const size_t piece : {size_t{1}, size_t{2}, size_t{7}, size_t{4096}, text.size()}) {
    SCOPED_TRACE(piece);
    FtpListingReader reader;
    std::vector<std::string> lines;
    std::string line;
    for (size_t at = 0; at < text.size(); at += piece) {
      reader.feed(text.data() + at, std::min(piece, text.size() - at));
      while (reader.next(line)) lines.push_back(line);
    }
    EXPECT_EQ(lines.size(), 1u) << "the last line waits for the end";
    reader.finish();
    while (reader.next(line)) lines.push_back(line);
    EXPECT_EQ(lines, want);
  }
}

// The answer to SIZE: a 550 means no such file unless it speaks of the
// command; everything else that is not "213 N" leaves it to the listing.
TEST(FtpListingTest, SizeReplies) {
  const struct {
    int code;
    std::string line;
    FtpSizeAnswer answer;
    uint64_t size;
  } cases[] = {
      {213, "213 409500", FtpSizeAnswer::Size, 409500},
      {213, "213 0 ", FtpSizeAnswer::Size, 0},
      {213, "213 18446744073709551615", FtpSizeAnswer::Size, UINT64_MAX},
      {213, "213 18446744073709551616", FtpSizeAnswer::Unknown, 0},
      {213, "213 12 bytes", FtpSizeAnswer::Unknown, 0},
      {213, "213", FtpSizeAnswer::Unknown, 0},
      {550, "550 6F1A.brevlin: No such file or directory.", FtpSizeAnswer::Missing, 0},
      {550, "550 Could not get file size.", FtpSizeAnswer::Missing, 0},
      {550, "550 SIZE not allowed in ASCII mode", FtpSizeAnswer::Unknown, 0},
      {550, "550 SIZE: Command not understood", FtpSizeAnswer::Unknown, 0},
      {550, "550 Permission denied.", FtpSizeAnswer::Unknown, 0},
      {500, "500 Unknown command.", FtpSizeAnswer::Unknown, 0},
      {502, "502 Not implemented.", FtpSizeAnswer::Unknown, 0},
      {450, "450 File busy.", FtpSizeAnswer::Unknown, 0},
  };
  for (const auto& c : cases) {
    FtpReply reply;
    reply.code = c.code;
    reply.lines = {c.line};
    uint64_t size = 0;  // left alone unless there is a size
    EXPECT_EQ(readSizeReply(reply, size), c.answer) << c.line;
    EXPECT_EQ(size, c.size) << c.line;
  }
}

// ---- server names ----

TEST(FtpServerNameTest, HostAndOptionalPort) {
  const struct {
    const char* name;
    bool ok;
    const char* host;
    uint16_t port;
  } cases[] = {
      {"ftp.example", true, "ftp.example", 21},
      {"127.0.0.5:2121", true, "127.0.0.5", 2121},
      {"h:65535", true, "h", 65535},
      {"h:1", true, "h", 1},
      {"h:0", false, "", 0},
      {"h:65536", false, "", 0},
      {"h:", false, "", 0},
      {"h:21x", false, "", 0},
      {"h:-21", false, "", 0},
      {":21", false, "", 0},
      {"", false, "", 0},
  };
  for (const auto& c : cases) {
    std::string host;
    uint16_t port = 0;
    EXPECT_EQ(splitServerName(c.name, host, port), c.ok) << c.name;
    if (!c.ok) continue;
    EXPECT_EQ(host, c.host) << c.name;
    EXPECT_EQ(port, c.port) << c.name;
  }
}

}  // namespace
}  // namespace brevlin
