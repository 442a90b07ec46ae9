#include "client/transfer_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brevlin {
namespace {

TransferRow row(const std::u16string& key, const std::u16string& status) {
  TransferRow r;
  r.key = key;
  r.statusText = status;
  return r;
}

std::vector<std::u16string> keys(const TransferRows& m) {
  std::vector<std::u16string> out;
  for (const auto& r : m.rows()) out.push_back(r.key);
  return out;
}

// Rows stay in arrival order; an update lands on its own row, also after
// removals before it moved the rows up; a removal of an unknown key or a
// second removal changes nothing.
TEST(TransferRowsTest, UpdatesAndRemovalsKeepArrivalOrder) {
  TransferRows m;
  for (const char16_t* k : {u"a", u"b", u"c", u"d", u"e"})
    EXPECT_TRUE(m.apply(Notification::withRow(kNoteDownloadRow, row(k, u"Queued"))));
  EXPECT_TRUE(m.apply(Notification::withText(kNoteDownloadRemoved, u"b")));
  EXPECT_FALSE(m.apply(Notification::withText(kNoteDownloadRemoved, u"b")));
  EXPECT_FALSE(m.apply(Notification::withText(kNoteUploadRemoved, u"zz")));
  EXPECT_TRUE(m.apply(Notification::withRow(kNoteUploadRow, row(u"d", u"Uploading"))));
  EXPECT_TRUE(m.apply(Notification::withText(kNoteUploadRemoved, u"a")));
  EXPECT_TRUE(m.apply(Notification::withRow(kNoteDownloadRow, row(u"e", u"Downloading"))));
  EXPECT_TRUE(m.apply(Notification::withRow(kNoteDownloadRow, row(u"b", u"Again"))));
  EXPECT_EQ(keys(m), (std::vector<std::u16string>{u"c", u"d", u"e", u"b"}));
  for (const auto& [key, status] : std::vector<std::pair<std::u16string, std::u16string>>{
           {u"c", u"Queued"}, {u"d", u"Uploading"}, {u"e", u"Downloading"}, {u"b", u"Again"}}) {
    const TransferRow* r = m.find(key);
    ASSERT_NE(r, nullptr) << std::string(key.begin(), key.end());
    EXPECT_EQ(r->statusText, status);
  }
  EXPECT_EQ(m.find(u"a"), nullptr);
  m.clear();
  EXPECT_EQ(m.find(u"c"), nullptr);
  m.apply(Notification::withRow(kNoteDownloadRow, row(u"c", u"New")));
  EXPECT_EQ(keys(m), (std::vector<std::u16string>{u"c"}));
}

}  // namespace
}  // namespace brevlin
