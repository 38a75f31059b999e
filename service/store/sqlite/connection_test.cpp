// The statement cache of a connection: statements come back reset and unbound, and two users of
// one statement text at once each get a statement of their own.
#include "service/store/sqlite/connection.hpp"
#include "service/testing/service_harness.hpp" // TempDir

#include <gtest/gtest.h>

namespace wrendle::service::sqlite {
namespace {

class ConnectionTest : public ::testing::Test {
protected:
  void SetUp() override {
    db_.exec("CREATE TABLE t (k INTEGER PRIMARY KEY, v TEXT)");
    db_.exec("INSERT INTO t VALUES (1, 'one'), (2, 'two'), (3, 'three')");
  }

  testing::TempDir dir_;
  Connection db_{(dir_.path() / "t.db").string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 1000};
};

constexpr const char* kByKey = "SELECT v FROM t WHERE k = ?1 OR ?2 IS NOT NULL ORDER BY k";

TEST_F(ConnectionTest, AReusedStatementStartsUnboundAndFromItsFirstRow) {
  {
    Statement s(db_, kByKey);
    s.bind(1, int64_t{3}).bind(2, "any");
    ASSERT_TRUE(s.step());
    EXPECT_EQ(s.text(0), "one"); // left mid-way: two more rows were not read
  }
  Statement again(db_, kByKey);
  again.bind(1, int64_t{2});
  ASSERT_TRUE(again.step());
  EXPECT_EQ(again.text(0), "two") << "?2 from the earlier use must not stay bound";
  EXPECT_FALSE(again.step());
}

TEST_F(ConnectionTest, NestedUsesOfOneTextEachHaveTheirOwnCursor) {
  std::vector<std::pair<std::string, std::string>> pairs;
  Statement outer(db_, "SELECT v FROM t ORDER BY k");
  while (outer.step()) {
    Statement inner(db_, "SELECT v FROM t ORDER BY k");
    ASSERT_TRUE(inner.step());
    pairs.emplace_back(outer.text(0), inner.text(0));
  }
  const std::vector<std::pair<std::string, std::string>> expected{
      {"one", "one"}, {"two", "one"}, {"three", "one"}};
  EXPECT_EQ(pairs, expected);
}

TEST_F(ConnectionTest, AStatementThatFailedIsUsableAgain) {
  {
    Statement insert(db_, "INSERT INTO t VALUES (?1, ?2)");
    insert.bind(1, int64_t{1}).bind(2, "duplicate");
    EXPECT_THROW(insert.run(), SqliteError);
  }
  Statement insert(db_, "INSERT INTO t VALUES (?1, ?2)");
  insert.bind(1, int64_t{4}).bind(2, "four").run();
  Statement count(db_, "SELECT COUNT(*) FROM t");
  ASSERT_TRUE(count.step());
  EXPECT_EQ(count.integer(0), 4);
}

TEST_F(ConnectionTest, BadStatementTextIsRefusedEveryTime) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    EXPECT_THROW(Statement(db_, "SELECT nothing FROM nowhere"), SqliteError);
  }
}

} // namespace
} // namespace wrendle::service::sqlite
