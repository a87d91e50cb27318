// The connection layer through the real driver manager and a local driver:
// SQLite's ODBC driver (Debian libsqliteodbc) stands in for a server, so
// fetching, long values, NULLs and error records are checked without a
// network. That driver has no wide entry points (the driver manager narrows
// our UTF-16 for it), so non-ASCII text is left to the live tests. Skipped
// where the driver is not registered.

#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/server/ObjectModel.h"
#include "engine/server/odbc/OdbcConnection.h"

namespace qm::odbc {
namespace {

class OdbcConnectionSqlite : public ::testing::Test {
protected:
    void SetUp() override {
        Path = ::testing::TempDir() + "/quillmere_odbc_" + std::to_string(getpid()) + ".db";
        std::remove(Path.c_str());
        try {
            Conn.Open("Driver={SQLite3};Database=" + Path + ";", 5, "");
        } catch (const EServerError& e) {
            GTEST_SKIP() << "SQLite3 ODBC driver not available: " << e.what();
        }
    }
    void TearDown() override {
        Conn.Close();
        std::remove(Path.c_str());
    }
    std::string Path;
    TOdbcConnection Conn;
};

TEST_F(OdbcConnectionSqlite, RowsNullsAndLongValues) {
    std::string longText;
    while (longText.size() < 20000) longText += "syscomments row piece " + std::to_string(longText.size()) + "; ";
    ASSERT_TRUE(Conn.RunBatch("create table t (id integer, txt text)").Errors.empty());
    ASSERT_TRUE(Conn.RunBatch("insert into t values (1, '" + longText + "')").Errors.empty());
    ASSERT_TRUE(Conn.RunBatch("insert into t values (2, NULL)").Errors.empty());
    ASSERT_TRUE(Conn.RunBatch("insert into t values (3, 'it''s')").Errors.empty());
    const TRows rows = Conn.Query("select id, txt from t order by id");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][0], std::optional<std::string>("1"));
    EXPECT_EQ(rows[0][1], std::optional<std::string>(longText));
    EXPECT_FALSE(rows[1][1].has_value());
    EXPECT_EQ(rows[2][1], std::optional<std::string>("it's"));
}

TEST_F(OdbcConnectionSqlite, ErrorsCarrySqlStateAndRaiseFromQuery) {
    const TBatchResult r = Conn.RunBatch("select * from no_such_table");
    ASSERT_FALSE(r.Errors.empty());
    EXPECT_EQ(r.Errors.front().front(), '[');
    EXPECT_NE(r.Errors.front().find("no_such_table"), std::string::npos) << r.Errors.front();
    EXPECT_THROW(Conn.Query("select * from no_such_table"), EServerError);
    // The connection stays usable after a failed statement.
    EXPECT_EQ(Conn.Query("select 40 + 2").at(0).at(0), std::optional<std::string>("42"));
}

TEST(OdbcConnection, ClosedConnectionRaises) {
    TOdbcConnection c;
    EXPECT_FALSE(c.IsOpen());
    EXPECT_THROW(c.RunBatch("select 1"), EServerError);
    EXPECT_THROW(c.Query("select 1"), EServerError);
}

}  // namespace
}  // namespace qm::odbc
