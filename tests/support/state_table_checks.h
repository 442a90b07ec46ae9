// What every engine's state table must be, whatever its engine: rows in code
// order, each code once, each with a name of its own that the trace prints,
// a status text, and an end for every timed state.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace brevlin::test {

// `rows` of a table whose rows have code, name, textId, delayMs and
// expiryResult; `nameOf` and `rowOf` the engine's lookups by code.
template <class Rows, class NameOf, class RowOf>
void checkStateTable(const Rows& rows, NameOf nameOf, RowOf rowOf) {
  std::set<std::u16string> names;
  int32_t previous = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.code);
    EXPECT_GT(row.code, previous);  // in code order, each once
    previous = row.code;
    ASSERT_NE(nullptr, row.name);
    EXPECT_NE(u"", std::u16string(row.name));
    EXPECT_TRUE(names.insert(row.name).second) << "a second state named so";
    EXPECT_EQ(std::u16string(row.name), nameOf(row.code));
    EXPECT_EQ(&row, rowOf(row.code));
    EXPECT_GT(row.textId, 0);
    if (row.delayMs != 0) {
      EXPECT_NE(0, row.expiryResult) << "a timed state must end";
    }
  }
}

}  // namespace brevlin::test
