// The texts the reports carry, before any of them goes out: the folding of
// a feedback message, the previous version left by the updater, and the
// statistics text cut into pieces and capped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brevlin_settings.h"
#include "channels/reports.h"
#include "channels/work_log.h"
#include "core/text.h"
#include "platform/file.h"
#include "support/test_support.h"

namespace brevlin {
namespace {

std::u16string rep(size_t n, char16_t c) { return std::u16string(n, c); }

std::u16string signature() { return u"Brevlin: " + fromLatin1(settings::kVersionText); }

TEST(FeedbackTextTest, LongLinesFoldAtABlankAndNothingTypedBecomesALineBreak) {
  const std::u16string x81 = rep(81, u'x');
  // 41 words of two letters: the blank after the 41st word is the first
  // one met with more than 80 letters counted (blanks are not).
  std::u16string words;
  for (int i = 0; i < 45; ++i) words += u"ab ";
  std::u16string wordsFolded;
  for (int i = 0; i < 41; ++i) wordsFolded += i < 40 ? u"ab " : u"ab";
  wordsFolded += u"\r\n";
  for (int i = 0; i < 4; ++i) wordsFolded += u"ab ";
  const struct {
    const char* what;
    std::u16string body, folded;
  } cases[] = {
      {"empty", u"", u""},
      {"200 characters without a blank stay whole", rep(200, u'y'), rep(200, u'y')},
      {"80 counted, then a blank: not yet", rep(80, u'x') + u" b", rep(80, u'x') + u" b"},
      {"81 counted, then a blank: the blank becomes the break", x81 + u" b", x81 + u"\r\nb"},
      {"only the first blank after 80 breaks; the count starts again", x81 + u" b c " + x81 + u" d",
       x81 + u"\r\nb c " + x81 + u"\r\nd"},
      {"blanks are not counted", words, wordsFolded},
      {"a typed backquote stays a backquote", u"a`b ``", u"a`b ``"},
      {"a typed backquote counts as a character", rep(80, u'x') + u"` y", rep(80, u'x') + u"`\r\ny"},
      {"a carriage return starts the count again", rep(50, u'x') + u"\r" + rep(50, u'x') + u" z",
       rep(50, u'x') + u"\r" + rep(50, u'x') + u" z"},
      {"so does a line feed", rep(50, u'x') + u"\n" + rep(50, u'x') + u" z",
       rep(50, u'x') + u"\n" + rep(50, u'x') + u" z"},
  };
  for (const auto& c : cases) EXPECT_EQ(foldFeedbackLines(c.body), c.folded) << c.what;
}

TEST(FeedbackTextTest, TheMessageEndsWithTheSystemWhenAttachedAndTheSignature) {
  EXPECT_EQ(feedbackMessage(u"hello", u"Windows 10 x64"), u"hello\r\nWindows 10 x64\r\n" + signature());
  // The check box cleared: CR LF and the signature only.
  EXPECT_EQ(feedbackMessage(u"hello", u""), u"hello\r\n" + signature());
  EXPECT_EQ(feedbackMessage(rep(81, u'x') + u" y", u""), rep(81, u'x') + u"\r\ny\r\n" + signature());
}

TEST(FeedbackTextTest, OneLineDropsLineFeedsAndMakesCarriageReturnsBlanks) {
  EXPECT_EQ(oneLine(u"a\r\nb\nc\rd"), u"a bc d");
  EXPECT_EQ(oneLine(u"\n"), u"");
}

// "brevlin.old" as the updater leaves it, and whatever else may stand
// there: only a version of digits and dots goes into the form, and the
// file never outlives the start that read it.
TEST(PreviousVersionTest, ReadsOneToEightBytesOfDigitsAndDotsAndAlwaysDeletes) {
  test::ScratchDir temp;
  const std::u16string path = temp.file(kPreviousVersionFile);
  const struct {
    const char* what;
    const char* bytes;  // null: no file
    const char16_t* version;
  } cases[] = {
      {"missing", nullptr, u""},
      {"empty", "", u""},
      {"3 bytes", "1.7", u"1.7"},
      {"4 bytes", "1.70", u"1.70"},
      {"5 bytes, not cut to 4", "1.100", u"1.100"},
      {"with a line break", "1.70\r\n", u"1.70"},
      {"8 bytes", "12.34.56", u"12.34.56"},
      {"9 bytes", "1.70.1234", u""},
      {"a form field hidden in it", "1&x=", u""},
      {"letters", "1.7a", u""},
      {"a blank inside", "1. 7", u""},
      {"blanks only", "   ", u""},
      {"dots only", "...", u""},
  };
  for (const auto& c : cases) {
    if (c.bytes) test::writeBytes(path, c.bytes);
    EXPECT_EQ(takePreviousVersion(temp.path()), c.version) << c.what;
    EXPECT_FALSE(platform::fileExists(path)) << c.what;
  }
}

TEST(StatisticsTextTest, LinesAreEscapedOnceAndCutIntoPiecesOfEighty) {
  const std::u16string x79 = rep(79, u'x');
  const std::u16string smile = u"\U0001F600";
  const struct {
    const char* what;
    std::u16string line;
    std::vector<std::u16string> pieces;
  } cases[] = {
      {"200 characters", rep(200, u'a'), {rep(80, u'a'), rep(80, u'a'), rep(40, u'a')}},
      {"exactly 80", rep(80, u'a'), {rep(80, u'a')}},
      {"a CR LF b", u"a\r\nb", {u"a", u"b"}},
      {"a carriage return at 80 ends a whole piece", rep(80, u'a') + u"\rb", {rep(80, u'a'), u"b"}},
      {"a carriage return at 81", rep(81, u'a') + u"\rb", {rep(80, u'a'), u"a", u"b"}},
      {"escaped once", u"a&b+c", {u"a%26b%2Bc"}},
      {"an escape that would end a piece goes whole into the next", x79 + u"&y", {x79, u"%26y"}},
      {"also when it would start two before the cut", rep(78, u'x') + u"+y", {rep(78, u'x'), u"%2By"}},
      {"an escape that ends at the cut stays", rep(77, u'x') + u"&y", {rep(77, u'x') + u"%26", u"y"}},
      {"a surrogate pair is never split", x79 + smile + u"z", {x79, smile + u"z"}},
      {"a lone surrogate becomes U+FFFD",
       u"a\xD800"
       u"b",
       {u"a\uFFFD"
        u"b"}},
      {"nothing", u"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(statisticsPieces(c.line), c.pieces) << c.what;
}

TEST(StatisticsTextTest, TheTextBeginsWithTheSystemAndStaysWithinItsCap) {
  EXPECT_EQ(statisticsText(u"Linux x64", {u"OK", rep(90, u'b')}),
            u"Linux x64\r\nOK\r\n" + rep(80, u'b') + u"\r\n" + rep(10, u'b') + u"\r\n");

  // Lines of 100 letters "é" (two bytes each, 204 with the line breaks)
  // under a 1000-byte cap: four fit with the room kept for the note, the
  // rest are counted.
  const std::vector<std::u16string> lines(10, rep(100, u'\u00E9'));
  const std::u16string text = statisticsText(u"sys", lines, 1000);
  std::u16string expected = u"sys\r\n";
  for (int i = 0; i < 4; ++i) expected += rep(80, u'\u00E9') + u"\r\n" + rep(20, u'\u00E9') + u"\r\n";
  expected += droppedLinesNote(6, 600) + u"\r\n";
  EXPECT_EQ(text, expected);
  EXPECT_EQ(droppedLinesNote(6, 600), u"... 6 lines (600 characters) dropped");
  EXPECT_LE(toUtf8(text).size(), 1000u);
}

TEST(StatisticsTextTest, TheLogKeepsAtMostTheCapAndCountsWhatItDropped) {
  WorkStatsLog log;
  const std::u16string value = rep(1000, u'v');
  const size_t lineChars = std::u16string(u"DOWNLOAD, url: ").size() + value.size();
  const size_t fit = kStatisticsCap / lineChars;
  for (size_t i = 0; i < fit + 42; ++i) log.addRecord(WorkRecord(kWorkDownload).set(kFieldUrl, value));
  std::vector<std::u16string> lines = log.takePending();
  ASSERT_EQ(lines.size(), fit + 1);
  EXPECT_EQ(lines.back(), droppedLinesNote(42, 42 * lineChars));
  // Taken: the count starts again.
  log.addRecord(WorkRecord(kWorkDownload));
  EXPECT_EQ(log.takePending(), std::vector<std::u16string>{u"DOWNLOAD"});
}

}  // namespace
}  // namespace brevlin
