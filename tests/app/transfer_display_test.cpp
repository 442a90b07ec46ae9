#include "app/transfer_display.h"

#include "client/transfer_rows.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace brevlin {
namespace {

// The display writes into a temporary file; text() reads back what it
// printed since the last call.
class DisplayOutput {
 public:
  DisplayOutput() : file_(std::tmpfile()) {}
  ~DisplayOutput() {
    if (file_) std::fclose(file_);
  }
  std::FILE* file() const { return file_; }
  std::string text() {
    std::fflush(file_);
    const long end = std::ftell(file_);
    std::string out(static_cast<size_t>(end - read_), '\0');
    std::fseek(file_, read_, SEEK_SET);
    out.resize(std::fread(out.data(), 1, out.size(), file_));
    std::fseek(file_, end, SEEK_SET);
    read_ = end;
    return out;
  }

 private:
  std::FILE* file_;
  long read_ = 0;
};

TransferRow row(std::u16string key, std::u16string status, double percent, int32_t kind = 0) {
  TransferRow r;
  r.id = std::hash<std::u16string>{}(key);  // one transfer per key here
  r.key = std::move(key);
  r.path = u"file.bin";
  r.size = 3u << 20;
  r.statusText = std::move(status);
  r.progressText = u"1.00 Mb/s";
  r.percent = percent;
  r.rowKind = kind;
  return r;
}

// The rows reach the display through the core's row model.
void send(TransferRows& m, const TransferRow& r) { m.apply(r); }

size_t lines(const std::string& s) {
  size_t n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

// Into a pipe or file: a line when the status changes, progress only every
// few seconds, and a finished download (the same transfer, finished) once,
// with its folder instead of a percent; the same file queued again is a
// new transfer and prints again.
TEST(TransferDisplay, PlainLinesOnStatusChangeAndThrottledProgress) {
  DisplayOutput out;
  TransferRows m;
  TransferDisplay d(out.file(), m.rows(), false, 0, 5000);
  struct Step {
    uint32_t now;
    const char16_t* status;
    double percent;
    size_t expectLines;
  } steps[] = {
      {1000, u"Getting the link", 0, 1},  // first sight
      {2000, u"Getting the link", 0, 0},  // nothing new
      {3000, u"Downloading", 1, 1},       // status changed
      {4000, u"Downloading", 20, 0},      // progress, but too soon
      {8000, u"Downloading", 60, 1},      // progress after 5 s
      {9000, u"Downloading", 60, 0},      // same percent
      {10000, u"Finishing", 100, 1},
  };
  for (const auto& s : steps) {
    send(m, row(u"http://x/link.html", s.status, s.percent));
    d.refresh(s.now);
    EXPECT_EQ(lines(out.text()), s.expectLines) << "at " << s.now;
  }
  TransferRow finished = row(u"http://x/link.html", u"Finished", 0, 2);
  finished.progressText = u"/home/me/Downloads/";
  send(m, finished);
  d.refresh(11000);
  const std::string last = out.text();
  EXPECT_EQ(lines(last), 1u);
  EXPECT_NE(last.find("Finished  /home/me/Downloads/"), std::string::npos) << last;
  EXPECT_EQ(last.find('%'), std::string::npos) << last;
  ASSERT_EQ(m.rows().size(), 1u);  // finished in place
  d.refresh(12000);
  EXPECT_EQ(lines(out.text()), 0u);
  // Removed, then queued again under a new id: its first status prints.
  ASSERT_TRUE(m.remove(finished.id));
  d.refresh(13000);
  TransferRow again = row(u"http://x/link.html", u"Getting the link", 0);
  again.id = finished.id + 1;
  send(m, again);
  d.refresh(14000);
  EXPECT_EQ(lines(out.text()), 1u);
}

// A row carries name, size, status, percent and the speed and time text; a
// name from a server cannot steer the terminal.
TEST(TransferDisplay, RowTextNeutralisesControlCharacters) {
  TransferRow r = row(u"k", u"Downloading", 42.5);
  r.path = u"evil\x1b[2J\rname";
  const std::string text = TransferDisplay::rowText(r);
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  for (const char* part : {"evil?[2J?name", "3.00 Mb", "Downloading", "42.5%", "1.00 Mb/s"})
    EXPECT_NE(text.find(part), std::string::npos) << part;
}

// A message carries texts from the service (a link, a name): its control
// characters, C1 ones included, are printed escaped; its line ends stay.
TEST(TransferDisplay, MessagesPrintControlCharactersEscaped) {
  DisplayOutput out;
  const std::vector<TransferRow> rows;
  TransferDisplay d(out.file(), rows, false, 0);
  d.message(
      "http://h/a\x1b]0;owned\x07"
      "b\rc\nnext \xc2\x9b"
      "2J caf\xc3\xa9");
  EXPECT_EQ(out.text(), "http://h/a\\x1b]0;owned\\x07b\\x0dc\nnext \\u009b2J caf\xc3\xa9\n");
  EXPECT_EQ(terminalText("a\x7f\tb"), "a\\x7f\\x09b");
  // Rows neutralise C1 controls as well.
  TransferRow r = row(u"k", u"Downloading", 1);
  r.path = u"x\u009b2Jy";
  EXPECT_NE(TransferDisplay::rowText(r).find("x?2Jy"), std::string::npos);
}

// On a terminal all rows are redrawn in place: the cursor goes back up over
// the rows drawn before, rows are cut to the width, and a message keeps the
// rows below it.
TEST(TransferDisplay, LiveRedrawMovesBackOverItsRows) {
  DisplayOutput out;
  TransferRows m;
  TransferDisplay d(out.file(), m.rows(), true, 20);
  send(m, row(u"a", u"Downloading with a long status text", 10));
  send(m, row(u"b", u"Queued", 0));
  d.refresh(1000);
  std::string first = out.text();
  EXPECT_EQ(first.find("\x1b["), std::string::npos);  // nothing to go back over yet
  EXPECT_EQ(lines(first), 2u);
  size_t at = 0;
  while (at < first.size()) {
    const size_t nl = first.find('\n', at);
    EXPECT_LE(nl - at, 19u);
    at = nl + 1;
  }
  send(m, row(u"a", u"Downloading", 50));
  d.refresh(2000);
  const std::string second = out.text();
  EXPECT_EQ(second.rfind("\x1b[2A\r\x1b[J", 0), 0u);
  EXPECT_EQ(lines(second), 2u);
  d.message("Queued: another link");
  const std::string third = out.text();
  EXPECT_EQ(third.rfind("\x1b[2A\r\x1b[JQueued: another link\n", 0), 0u);
  EXPECT_EQ(lines(third), 3u);
}

}  // namespace
}  // namespace brevlin
