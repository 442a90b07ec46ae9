#include "client/transfer_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brevlin {
namespace {

TransferRow row(uint64_t id, const std::u16string& status) {
  TransferRow r;
  r.id = id;
  r.key = u"link";  // keys repeat (a link finished and queued again); ids do not
  r.statusText = status;
  return r;
}

std::vector<uint64_t> ids(const TransferRows& m) {
  std::vector<uint64_t> out;
  for (const auto& r : m.rows()) out.push_back(r.id);
  return out;
}

// Rows stay in arrival order; an update lands on its own row, also after
// removals before it moved the rows up; a removal of an unknown id or a
// second removal changes nothing.
TEST(TransferRowsTest, UpdatesAndRemovalsKeepArrivalOrder) {
  TransferRows m;
  for (uint64_t id : {1, 2, 3, 4, 5}) EXPECT_TRUE(m.apply(row(id, u"Queued")));
  EXPECT_TRUE(m.remove(2));
  EXPECT_FALSE(m.remove(2));
  EXPECT_FALSE(m.remove(99));
  EXPECT_FALSE(m.apply(row(4, u"Uploading")));
  EXPECT_TRUE(m.remove(1));
  EXPECT_FALSE(m.apply(row(5, u"Downloading")));
  EXPECT_TRUE(m.apply(row(2, u"Again")));
  EXPECT_EQ(ids(m), (std::vector<uint64_t>{3, 4, 5, 2}));
  for (const auto& [id, status] : std::vector<std::pair<uint64_t, std::u16string>>{
           {3, u"Queued"}, {4, u"Uploading"}, {5, u"Downloading"}, {2, u"Again"}}) {
    const TransferRow* r = m.find(id);
    ASSERT_NE(r, nullptr) << id;
    EXPECT_EQ(r->statusText, status);
  }
  EXPECT_EQ(m.find(1), nullptr);
  m.clear();
  EXPECT_EQ(m.find(3), nullptr);
  m.apply(row(3, u"New"));
  EXPECT_EQ(ids(m), (std::vector<uint64_t>{3}));
}

}  // namespace
}  // namespace brevlin
