// No false differences: tables built alike compare equal although the server
// named their unnamed constraints differently or their keys were added in
// another order, tables that truly differ still differ, and a synchronisation
// of such tables ends in a comparison that says equal.

#include <fstream>

#include "tests/e2e_sync/SandboxSyncFixture.h"

using namespace qm;
using qm::e2e::SandboxSync;
namespace fs = std::filesystem;

namespace {

// Every comparer built by CompareTables gets this value as CompareType; only CompareType2 varies
// between the two comparisons of a pair.
constexpr int64_t kTableWord = 0x1BC12014;

// Created first on the destination side only, so the server's object ids, and
// with them the generated names, differ from the source's.
const char* const kPadding =
    "CREATE TABLE pad1 (x int NOT NULL PRIMARY KEY)\r\nGO\r\n"
    "CREATE TABLE pad2 (x int NOT NULL PRIMARY KEY DEFAULT 5 CHECK (x > 0))\r\nGO\r\n";

// Both sides get these tables, and the foreign key cases reference them. Their unnamed primary
// keys, and p2's unnamed unique key, are named by the server, so they too become pairs that differ
// only in generated names.
const char* const kParents =
    "CREATE TABLE p1 (id int NOT NULL PRIMARY KEY)\r\nGO\r\n"
    "CREATE TABLE p2 (id int NOT NULL PRIMARY KEY, code char(4) NOT NULL UNIQUE)\r\nGO\r\n";

// One pair of table t per case, with the expected equality under both comparisons. In the first
// case, ignoring generated names gives equal (true), but by name it differs (false) because the
// padded destination got other names.
struct Case {
    const char* Name;
    const char* Src;  // builds table t (after kParents)
    const char* Dst;  // builds table t (after kPadding and kParents)
    bool EqualIgnoringGenerated;
    bool EqualByName;
};

// Case i becomes databases S<i> and D<i> in SetUp and in the first test. The first four cases
// build equal tables. The rest differ in a default value, a check expression, a referenced table,
// a constraint on one side only, a user-given name against a generated one, or column order.
const Case kCases[] = {
    {"unnamed key, unique, default and check",
     "CREATE TABLE t (id int NOT NULL PRIMARY KEY, flag int NOT NULL DEFAULT 0 CHECK (flag >= 0), "
     "code char(4) NULL UNIQUE)",
     "CREATE TABLE t (id int NOT NULL PRIMARY KEY, flag int NOT NULL DEFAULT 0 CHECK (flag >= 0), "
     "code char(4) NULL UNIQUE)",
     true, false},
    {"named foreign keys added in another order",
     "CREATE TABLE t (id int NOT NULL CONSTRAINT PK_t PRIMARY KEY, a int NULL, b int NULL)\r\nGO\r\n"
     "ALTER TABLE t ADD CONSTRAINT FK_t_a FOREIGN KEY (a) REFERENCES p1 (id)\r\nGO\r\n"
     "ALTER TABLE t ADD CONSTRAINT FK_t_b FOREIGN KEY (b) REFERENCES p2 (id)",
     "CREATE TABLE t (id int NOT NULL CONSTRAINT PK_t PRIMARY KEY, a int NULL, b int NULL)\r\nGO\r\n"
     "ALTER TABLE t ADD CONSTRAINT FK_t_b FOREIGN KEY (b) REFERENCES p2 (id)\r\nGO\r\n"
     "ALTER TABLE t ADD CONSTRAINT FK_t_a FOREIGN KEY (a) REFERENCES p1 (id)",
     true, true},
    {"unnamed foreign keys added in another order",
     "CREATE TABLE t (id int NOT NULL, a int NULL, b int NULL)\r\nGO\r\n"
     "ALTER TABLE t ADD FOREIGN KEY (a) REFERENCES p1 (id)\r\nGO\r\n"
     "ALTER TABLE t ADD FOREIGN KEY (b) REFERENCES p2 (id)",
     "CREATE TABLE t (id int NOT NULL, a int NULL, b int NULL)\r\nGO\r\n"
     "ALTER TABLE t ADD FOREIGN KEY (b) REFERENCES p2 (id)\r\nGO\r\n"
     "ALTER TABLE t ADD FOREIGN KEY (a) REFERENCES p1 (id)",
     true, false},
    {"checks, indexes and triggers created in another order",
     "CREATE TABLE t (id int NOT NULL, a int NULL)\r\nGO\r\n"
     "ALTER TABLE t ADD CONSTRAINT CK_t_b CHECK (a < 100)\r\nGO\r\n"
     "ALTER TABLE t ADD CONSTRAINT CK_t_a CHECK (a > 0)\r\nGO\r\n"
     "CREATE INDEX IX_t_b ON t (a, id)\r\nGO\r\nCREATE INDEX IX_t_a ON t (a)\r\nGO\r\n"
     "CREATE TRIGGER tr_t_b ON t FOR DELETE AS RETURN\r\nGO\r\n"
     "CREATE TRIGGER tr_t_a ON t FOR INSERT AS RETURN",
     "CREATE TABLE t (id int NOT NULL, a int NULL)\r\nGO\r\n"
     "CREATE TRIGGER tr_t_a ON t FOR INSERT AS RETURN\r\nGO\r\n"
     "CREATE TRIGGER tr_t_b ON t FOR DELETE AS RETURN\r\nGO\r\n"
     "CREATE INDEX IX_t_a ON t (a)\r\nGO\r\nCREATE INDEX IX_t_b ON t (a, id)\r\nGO\r\n"
     "ALTER TABLE t ADD CONSTRAINT CK_t_a CHECK (a > 0)\r\nGO\r\n"
     "ALTER TABLE t ADD CONSTRAINT CK_t_b CHECK (a < 100)",
     true, true},
    // Pairs that truly differ.
    {"unnamed defaults with other values", "CREATE TABLE t (id int NOT NULL, flag int NOT NULL DEFAULT 0)",
     "CREATE TABLE t (id int NOT NULL, flag int NOT NULL DEFAULT 1)", false, false},
    {"unnamed checks with other expressions", "CREATE TABLE t (id int NOT NULL CHECK (id > 0))",
     "CREATE TABLE t (id int NOT NULL CHECK (id >= 0))", false, false},
    {"unnamed foreign keys to other tables",
     "CREATE TABLE t (id int NOT NULL, a int NULL)\r\nGO\r\nALTER TABLE t ADD FOREIGN KEY (a) REFERENCES p1 (id)",
     "CREATE TABLE t (id int NOT NULL, a int NULL)\r\nGO\r\nALTER TABLE t ADD FOREIGN KEY (a) REFERENCES p2 (id)",
     false, false},
    {"an unnamed check on one side only", "CREATE TABLE t (id int NOT NULL CHECK (id > 0))",
     "CREATE TABLE t (id int NOT NULL)", false, false},
    {"a default named by its user against a generated one",
     "CREATE TABLE t (id int NOT NULL, flag int NOT NULL CONSTRAINT DF_t_flag DEFAULT 0)",
     "CREATE TABLE t (id int NOT NULL, flag int NOT NULL DEFAULT 0)", false, false},
    {"columns in another order", "CREATE TABLE t (id int NOT NULL PRIMARY KEY, a int NULL, b int NULL)",
     "CREATE TABLE t (id int NOT NULL PRIMARY KEY, b int NULL, a int NULL)", false, false},
};

// The header comes before the script, and a closing GO ends its last batch, so a case string need
// not end with GO. Binary mode writes the CR LF in the strings unchanged.
void WriteDatabase(const fs::path& folder, const std::string& name, const std::string& script) {
    std::ofstream f(folder / (name + ".sql"), std::ios::binary);
    f << "-- Quillmere sandbox database\r\n-- Collation: SQL_Latin1_General_CP1_CI_AS\r\n\r\n"
      << script << "\r\nGO\r\n";
}

// A pubs-like pair: the source's sales has a column more; the destination
// named its keys and defaults differently (created after other objects) and
// added sales' foreign keys in the other order. Sales holds rows.
const char* const kPubsTables =
    "CREATE TABLE stores (stor_id char(4) NOT NULL PRIMARY KEY, stor_name varchar(40) NULL)\r\nGO\r\n"
    "CREATE TABLE titles (title_id varchar(6) NOT NULL PRIMARY KEY, title varchar(80) NOT NULL, "
    "price money NULL, pubdate datetime NOT NULL DEFAULT (getdate()))\r\nGO\r\n"
    "INSERT INTO stores (stor_id, stor_name) VALUES ('6380', 'Eric the Read Books')\r\n"
    "INSERT INTO stores (stor_id, stor_name) VALUES ('7066', 'Barnum''s')\r\n"
    "INSERT INTO titles (title_id, title) VALUES ('BU1032', 'The Busy Executive''s Database Guide')\r\n"
    "INSERT INTO titles (title_id, title) VALUES ('PS2091', 'Is Anger the Enemy?')\r\nGO\r\n";
// The source's sales has the extra discount column, adds its keys stor_id first, and holds no
// rows.
const char* const kPubsSrc =
    "CREATE TABLE sales (stor_id char(4) NOT NULL, ord_num varchar(20) NOT NULL, ord_date datetime NOT NULL "
    "DEFAULT (getdate()), qty smallint NOT NULL DEFAULT 1 CHECK (qty > 0), payterms varchar(12) NOT NULL, "
    "title_id varchar(6) NOT NULL, discount decimal(4, 2) NULL, PRIMARY KEY (stor_id, ord_num, title_id))\r\nGO\r\n"
    "ALTER TABLE sales ADD FOREIGN KEY (stor_id) REFERENCES stores (stor_id)\r\nGO\r\n"
    "ALTER TABLE sales ADD FOREIGN KEY (title_id) REFERENCES titles (title_id)\r\nGO\r\n";
// The destination's sales lacks discount, adds its keys in the other order, and holds three rows.
// Those rows reference the stores and titles rows of kPubsTables, so both keys must hold while the
// rows stay.
const char* const kPubsDst =
    "CREATE TABLE sales (stor_id char(4) NOT NULL, ord_num varchar(20) NOT NULL, ord_date datetime NOT NULL "
    "DEFAULT (getdate()), qty smallint NOT NULL DEFAULT 1 CHECK (qty > 0), payterms varchar(12) NOT NULL, "
    "title_id varchar(6) NOT NULL, PRIMARY KEY (stor_id, ord_num, title_id))\r\nGO\r\n"
    "ALTER TABLE sales ADD FOREIGN KEY (title_id) REFERENCES titles (title_id)\r\nGO\r\n"
    "ALTER TABLE sales ADD FOREIGN KEY (stor_id) REFERENCES stores (stor_id)\r\nGO\r\n"
    "INSERT INTO sales (stor_id, ord_num, qty, payterms, title_id) VALUES ('6380', '6871', 5, 'Net 60', 'BU1032')\r\n"
    "INSERT INTO sales (stor_id, ord_num, qty, payterms, title_id) VALUES ('6380', '722a', 3, 'Net 60', 'PS2091')\r\n"
    "INSERT INTO sales (stor_id, ord_num, qty, payterms, title_id) VALUES ('7066', 'A2976', 50, 'Net 30', "
    "'PS2091')\r\nGO\r\n";

// Every database file is written into Folder.Path before SandboxSync::SetUp runs at the end of
// SetUp.
struct GeneratedNames : SandboxSync {
    void SetUp() override {
        // D<i> gets kPadding before kParents, so the names the server generates for p1, p2 and t
        // differ from those in S<i>.
        for (size_t i = 0; i < std::size(kCases); ++i) {
            WriteDatabase(Folder.Path, "S" + std::to_string(i), std::string(kParents) + kCases[i].Src);
            WriteDatabase(Folder.Path, "D" + std::to_string(i), std::string(kPadding) + kParents + kCases[i].Dst);
        }
        WriteDatabase(Folder.Path, "PubsSrc", std::string(kPubsTables) + kPubsSrc);
        WriteDatabase(Folder.Path, "PubsDst", std::string(kPadding) + kPubsTables + kPubsDst);
        SandboxSync::SetUp();
    }

    // Compares the tables of two databases; the entry of each paired table.
    std::map<std::string, bool> CompareTables(const std::string& src, const std::string& dst, int64_t type2) {
        // Both sides use the same connection and differ only in database name. CompareType2 is
        // either NoGeneratedNames or 0, which compares constraints by their names.
        auto c = MakeComparer(TObjectKind::okTable);
        c->SetSrcConnect(&Conn);
        c->SetDstConnect(&Conn);
        c->SetSrcDBName(src);
        c->SetDstDBName(dst);
        c->CompareType = kTableWord;
        c->CompareType2 = type2;
        c->Compare(1);
        // Only entries paired on both sides are kept, keyed by source name. One-sided tables such
        // as pad1 never appear, so callers can use at() on paired names and count() to check
        // pairing.
        std::map<std::string, bool> equal;
        for (const TCompare& e : c->CmpList())
            if (!e.SrcName.empty() && !e.DstName.empty()) equal[e.SrcName] = e.Equal;
        return equal;
    }

    // Takes count(*) from the first cell of the first row of the named database's dbo table; the
    // table name is appended unquoted.
    int64_t Count(const std::string& db, const std::string& table) {
        const auto rows =
            Conn.Connection()->Databases().Item(db)->ExecuteWithResults("select count(*) from [dbo]." + table);
        return std::stoll(rows.at(0).at(0).value());
    }
};

}  // namespace

TEST_F(GeneratedNames, PairsBuiltAlikeCompareEqualAndTrueDifferencesStay) {
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const Case& c = kCases[i];
        SCOPED_TRACE(c.Name);
        const std::string src = "S" + std::to_string(i), dst = "D" + std::to_string(i);
        // Each pair is compared twice over the same databases: once ignoring generated names and
        // once by name.
        const auto ignoring = CompareTables(src, dst, Script2Flag::NoGeneratedNames);
        const auto byName = CompareTables(src, dst, 0);
        // ASSERT stops this iteration's checks if t was not paired, before at() would throw.
        ASSERT_EQ(ignoring.count("t"), 1u) << "table t not paired";
        EXPECT_EQ(ignoring.at("t"), c.EqualIgnoringGenerated);
        EXPECT_EQ(byName.at("t"), c.EqualByName);
        // The parents carry generated names of their own.
        EXPECT_TRUE(ignoring.at("p1"));
        EXPECT_TRUE(ignoring.at("p2"));
        // By name, p2 differs: its primary and unique keys got other generated names on the padded
        // destination.
        EXPECT_FALSE(byName.at("p2"));
    }
}

// The destination server names what the script leaves unnamed, so the pair
// keeps different generated names after the run and still compares equal.
TEST_F(GeneratedNames, SyncOfAPubsLikePairConverges) {
    // These counts, taken before anything runs, are the rows the sync must keep.
    EXPECT_EQ(Count("PubsDst", "sales"), 3);
    EXPECT_EQ(Count("PubsDst", "stores"), 2);
    // Each comparer holds its own database names, so they are repointed along with SrcDb and
    // DstDb.
    SrcDb = "PubsSrc";
    DstDb = "PubsDst";
    for (auto& [kind, c] : Comparers) {
        c->SetSrcDBName(SrcDb);
        c->SetDstDBName(DstDb);
    }
    CompareAll();
    std::vector<std::string> ticked;
    // A destination-only entry has an empty SrcName and is recorded as "-" plus its name. Here
    // sales differs by its discount column, while stores and titles are left unticked.
    for (const TCompare& e : Comparers[TObjectKind::okTable]->CmpList())
        if (e.Sync) ticked.push_back(e.SrcName.empty() ? "-" + e.DstName : e.SrcName);
    // Only the table that truly differs, and the padding only the destination has.
    EXPECT_EQ(ticked, (std::vector<std::string>{"sales", "-pad1", "-pad2"}));

    const TSQLScriptList scripts = Generate();
    EXPECT_TRUE(Errors.empty()) << ::testing::PrintToString(Errors);
    std::string all;
    for (const TExecScript& s : scripts) all += s.Script;
    // Any "__" in the generated text is taken as a generated name. The script must leave such
    // constraints unnamed so the destination server names them itself.
    EXPECT_EQ(all.find("__"), std::string::npos) << "a generated name reached the script:\n" << all;
    // Execute returns what failed, so an empty list means every script ran.
    const std::vector<std::string> failed = Execute(scripts);
    EXPECT_TRUE(failed.empty()) << ::testing::PrintToString(failed);

    EXPECT_EQ(Count("PubsDst", "sales"), 3);
    EXPECT_EQ(Count("PubsDst", "stores"), 2);
    // pad1 and pad2 cannot appear here, since CompareTables keeps only paired tables.
    const auto equal = CompareTables("PubsSrc", "PubsDst", Script2Flag::NoGeneratedNames);
    EXPECT_EQ(equal, (std::map<std::string, bool>{{"sales", true}, {"stores", true}, {"titles", true}}));
    // The names are the destination's own: by name the pair still differs.
    EXPECT_FALSE(CompareTables("PubsSrc", "PubsDst", 0).at("sales"));
}
