#include "app/transfer_display.h"

#include "client/client_core.h"

#include <gtest/gtest.h>

#include <string>

namespace brevlin {
namespace {

// Names, paths and links in a report are one line each on the terminal: a
// line break inside a file name is shown as "\n", never printed.
TEST(ReportText, NamesAndLinksStayOnTheirLine) {
  struct Case {
    CoreReport report;
    std::string shown;
  };
  const Case cases[] = {
      {{CoreReport::kUploaded, u"two\nlines.bin", u"http://h/f\r\n"},
       "Uploaded: two\\nlines.bin http://h/f\\r\\n"},
      {{CoreReport::kQueued, u"http://h/a\nb", u"/d/\nx/"}, "Queued: http://h/a\\nb -> /d/\\nx/"},
      {{CoreReport::kWaitingForAny, u"/p/a\nb"},
       "Waiting for an account to connect (upload --account NAME chooses one): /p/a\\nb"},
      {{CoreReport::kWaitingFor, u"/p/a\nb", u"acc\nount"}, "Waiting for the account acc\\nount: /p/a\\nb"},
      {{CoreReport::kGroupClosed, u"we\nird"}, "Account we\\nird closed"},
      {{CoreReport::kUploaded, u"plain.bin", u"http://h/f"}, "Uploaded: plain.bin http://h/f"},
  };
  for (const Case& c : cases) EXPECT_EQ(reportText(c.report), c.shown);
}

}  // namespace
}  // namespace brevlin
