// The loss check on the sandbox: every case is a destination table with rows
// that lose and rows that do not, and the source's new structure for it.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/session/SyncSession.h"
#include "tests/support/TestFiles.h"

using namespace qm;
namespace fs = std::filesystem;

namespace {

// One table whose source changes a single column so that some destination rows lose data. The test
// expects exactly one loss column for it, with this kind, count and key list. An empty Examples
// list means the table is expected to have no key (HasKey false).
struct TLossCase {
    // The same name is used in both scripts and for the lookup in the report.
    const char* Table;
    const char* Dst;  // columns and rows of the destination table
    const char* Src;  // the source's columns
    const char* Column;
    TLossKind Kind;
    // This counts losing rows and can exceed the number of Examples. In StrShrink, 'weekend only'
    // and 'sixsix' exceed varchar(5), while 'abcde   ' does not count, so only its trailing blanks
    // are over. In ScaleShrink, numeric(12,0) rounds 2670.51, -1500.50, 7.1 and 8.2 but not 12.00,
    // which gives 4.
    int64_t Rows;
    // Key values of the losing rows, in key order. Cases losing four rows list only three, and the
    // report text then adds "...".
    std::vector<std::string> Examples;
};

// Rows are given as INSERT value lists.
const TLossCase kCases[] = {
    {"StrShrink",
     "id int NOT NULL PRIMARY KEY, c varchar(20) NULL|(1,'weekend only')(2,'short')(3,'abcde   ')(4,NULL)(5,'sixsix')",
     "id int NOT NULL PRIMARY KEY, c varchar(5) NULL",
     "c",
     TLossKind::Truncated,
     2,
     {"1", "5"}},
    {"ScaleShrink",
     "id int NOT NULL PRIMARY KEY, n numeric(10,2) NULL|(1,2670.51)(2,12.00)(3,-1500.50)(4,NULL)(5,7.1)(6,8.2)",
     "id int NOT NULL PRIMARY KEY, n numeric(12,0) NULL",
     "n",
     TLossKind::Rounded,
     4,
     {"1", "3", "5"}},
    {"PrecisionOverflow",
     "id int NOT NULL PRIMARY KEY, n numeric(10,2) NULL|(1,999.99)(2,1000.00)(3,-2500.50)(4,12)(5,NULL)",
     "id int NOT NULL PRIMARY KEY, n numeric(5,2) NULL",
     "n",
     TLossKind::Overflow,
     2,
     {"2", "3"}},
    {"IntToTinyint",
     "id int NOT NULL PRIMARY KEY, q int NULL|(1,255)(2,256)(3,-1)(4,0)(5,NULL)",
     "id int NOT NULL PRIMARY KEY, q tinyint NULL",
     "q",
     TLossKind::Overflow,
     2,
     {"2", "3"}},
    {"VarcharToInt",
     "id int NOT NULL PRIMARY KEY, s varchar(10) NULL|(1,'12')(2,'abc')(3,' 7 ')(4,NULL)(5,'x1')",
     "id int NOT NULL PRIMARY KEY, s int NULL",
     "s",
     TLossKind::ConversionFails,
     2,
     {"2", "5"}},
    {"VarcharToDate",
     "id int NOT NULL PRIMARY KEY, s varchar(20) NULL|(1,'2020-02-29')(2,'2020-02-30')(3,'abc')(4,NULL)",
     "id int NOT NULL PRIMARY KEY, s datetime NULL",
     "s",
     TLossKind::ConversionFails,
     2,
     {"2", "3"}},
    {"NullToNotNull",
     "id int NOT NULL PRIMARY KEY, c int NULL|(1,NULL)(2,5)(3,NULL)",
     "id int NOT NULL PRIMARY KEY, c int NOT NULL",
     "c",
     TLossKind::NullIntoNotNull,
     2,
     {"1", "3"}},
    // The nullable column and the one with a default lose nothing.
    {"NewNotNull",
     "id int NOT NULL PRIMARY KEY|(1)(2)(3)(4)",
     "id int NOT NULL PRIMARY KEY, d int NOT NULL, e int NULL, f int NOT NULL DEFAULT (0)",
     "d",
     TLossKind::NewNotNullColumn,
     4,
     {"1", "2", "3"}},
    {"DroppedColumn",
     "id int NOT NULL PRIMARY KEY, old varchar(10) NULL, keep int NULL|(1,'x',1)(2,NULL,2)(3,'y',3)",
     "id int NOT NULL PRIMARY KEY, keep int NULL",
     "old",
     TLossKind::DroppedColumn,
     2,
     {"1", "3"}},
    // Examples follow the key's order, and a compound key gives each in brackets.
    {"CompoundKey",
     "a int NOT NULL, b varchar(5) NOT NULL, c varchar(9) NULL, PRIMARY KEY (a, "
     "b)|(2,'y','123456')(1,'z','1234567')(1,'a','12')",
     "a int NOT NULL, b varchar(5) NOT NULL, c varchar(4) NULL, PRIMARY KEY (a, b)",
     "c",
     TLossKind::Truncated,
     2,
     {"(1, z)", "(2, y)"}},
    // The other measures: DATALENGTH for text, the text of a number, bytes,
    // integer and money ranges, a fraction going into an integer.
    {"TextToVarchar",
     "id int NOT NULL PRIMARY KEY, c text NULL|(1,'abcdefg')(2,'abc')(3,NULL)",
     "id int NOT NULL PRIMARY KEY, c varchar(5) NULL",
     "c",
     TLossKind::Truncated,
     1,
     {"1"}},
    {"IntToVarchar",
     "id int NOT NULL PRIMARY KEY, q int NULL|(1,5)(2,1234)(3,-10)(4,-100)",
     "id int NOT NULL PRIMARY KEY, q varchar(3) NULL",
     "q",
     TLossKind::Truncated,
     2,
     {"2", "4"}},
    {"BinaryShrink",
     "id int NOT NULL PRIMARY KEY, b varbinary(10) NULL|(1,0x0102)(2,0x010203)(3,NULL)",
     "id int NOT NULL PRIMARY KEY, b varbinary(2) NULL",
     "b",
     TLossKind::Truncated,
     1,
     {"2"}},
    {"IntToBit",
     "id int NOT NULL PRIMARY KEY, q int NULL|(1,0)(2,1)(3,2)(4,-1)",
     "id int NOT NULL PRIMARY KEY, q bit NULL",
     "q",
     TLossKind::Overflow,
     2,
     {"3", "4"}},
    {"BigintToInt",
     "id int NOT NULL PRIMARY KEY, q bigint NULL|(1,3000000000)(2,1)(3,-2147483648)",
     "id int NOT NULL PRIMARY KEY, q int NULL",
     "q",
     TLossKind::Overflow,
     1,
     {"1"}},
    {"DecimalToSmallint",
     "id int NOT NULL PRIMARY KEY, n numeric(12,0) NULL|(1,40000)(2,5)(3,-32769)(4,-32768)",
     "id int NOT NULL PRIMARY KEY, n smallint NULL",
     "n",
     TLossKind::Overflow,
     2,
     {"1", "3"}},
    {"FractionToInt",
     "id int NOT NULL PRIMARY KEY, n numeric(4,2) NULL|(1,1.50)(2,2.00)(3,99.99)(4,NULL)",
     "id int NOT NULL PRIMARY KEY, n int NULL",
     "n",
     TLossKind::Rounded,
     2,
     {"1", "3"}},
    {"ToSmallmoney",
     "id int NOT NULL PRIMARY KEY, n numeric(20,2) NULL|(1,300000.00)(2,5.00)(3,-214748.36)",
     "id int NOT NULL PRIMARY KEY, n smallmoney NULL",
     "n",
     TLossKind::Overflow,
     1,
     {"1"}},
    {"NoKey", "c varchar(9) NULL|('123456')('12')", "c varchar(4) NULL", "c", TLossKind::Truncated, 1, {}},
    {"MaxShrink",
     "id int NOT NULL PRIMARY KEY, c nvarchar(max) NULL|(1,N'abcdefgh')(2,N'abcd')(3,NULL)",
     "id int NOT NULL PRIMARY KEY, c nvarchar(4) NULL",
     "c",
     TLossKind::Truncated,
     1,
     {"1"}},
    {"MaxToInt",
     "id int NOT NULL PRIMARY KEY, s varchar(max) NULL|(1,'12')(2,'abc')(3,NULL)",
     "id int NOT NULL PRIMARY KEY, s int NULL",
     "s",
     TLossKind::ConversionFails,
     1,
     {"2"}},
};

// Tables that change but lose nothing: wider, rows that all fit, no rows at all.
const char* const kClean[][3] = {
    {"Widened",
     "id int NOT NULL PRIMARY KEY, c varchar(5) NULL, n numeric(5,2) NULL, q tinyint NULL|(1,'abcde',999.99,255)",
     "id int NOT NULL PRIMARY KEY, c varchar(10) NULL, n numeric(8,3) NULL, q int NULL"},
    {"AllFit",
     "id int NOT NULL PRIMARY KEY, c varchar(20) NULL, q int NULL, s varchar(9) "
     "NULL|(1,'abcde',255,'12')(2,NULL,NULL,NULL)",
     "id int NOT NULL PRIMARY KEY, c varchar(5) NULL, q tinyint NULL, s int NULL"},
    {"Empty", "id int NOT NULL PRIMARY KEY, c varchar(20) NULL|", "id int NOT NULL PRIMARY KEY, c varchar(2) NOT NULL"},
    {"ToMax",
     "id int NOT NULL PRIMARY KEY, c varchar(20) NULL, t text NULL, b varbinary(50) NULL|(1,'abc','long text',0x0102)",
     "id int NOT NULL PRIMARY KEY, c varchar(max) NULL, t varchar(max) NULL, b varbinary(max) NULL"},
};

// Builds a script for one table from a spec. The text before '|' goes inside CREATE TABLE, and
// each parenthesised group after it becomes its own INSERT. Every batch ends with GO and CRLF line
// ends. Given "id int|(1)(2)", it writes CREATE, INSERT (1), INSERT (2), GO. With no '|' only the
// CREATE batch comes back. With nothing after '|', as in the Empty table, no INSERT is written
// before the final GO.
std::string TableText(const std::string& name, const std::string& spec) {
    const size_t bar = spec.find('|');
    std::string text = "CREATE TABLE [dbo].[" + name + "] (" + spec.substr(0, bar) + ")\r\nGO\r\n";
    if (bar == std::string::npos) return text;
    std::string rows = spec.substr(bar + 1);
    // Each search starts after the previous group's closing parenthesis, so any text between
    // groups is skipped.
    for (size_t open = rows.find('('); open != std::string::npos; open = rows.find('(', open + 1)) {
        // The depth count finds the parenthesis that closes this group, so a value that holds its
        // own parentheses stays in one INSERT.
        size_t depth = 0, close = open;
        for (; close < rows.size(); ++close) {
            if (rows[close] == '(') ++depth;
            if (rows[close] == ')' && --depth == 0) break;
        }
        text += "INSERT INTO [dbo].[" + name + "] VALUES " + rows.substr(open, close - open + 1) + "\r\n";
        // Moving open to the closing parenthesis makes the next find begin after this group.
        open = close;
    }
    // The closing GO ends the insert batch, and it is still written when no rows were given.
    return text + "GO\r\n";
}

// Answers the confirmation as told and keeps its text.
struct TAnswers : TUserQuestions {
    // This is the answer Confirm gives. It stays false unless a test sets it, so a run that asks
    // is declined.
    bool Yes = false;
    // Holds each confirmation text in order, so tests can check that the loss report was part of
    // the question.
    std::vector<std::string> Asked;
    bool Confirm(const std::string& Question) override {
        Asked.push_back(Question);
        return Yes;
    }
    void ShowMessage(const std::string&) override {}
    void ErrorDlg(const std::string&) override {}
    void InformationDlg(const std::string&) override {}
    bool QuestionDlg(const std::string&) override { return false; }
    bool OkCancelDlg(const std::string&) override { return false; }
    // Returns the offered default, so no prompt ever changes a value.
    std::string InputBox(const std::string&, const std::string&, const std::string& d) override { return d; }
};

// Writes a source and a destination script into a temporary folder and connects both sides through
// the sandbox server. It then compares them by structure, leaving S ready for CheckLoss or
// RunSync.
struct LossCheck : ::testing::Test {
    qm::testing::TTempDir Dir;
    std::unique_ptr<TSyncSession> S;
    TAnswers Answers;

    void Open(const std::string& src, const std::string& dst) {
        qm::testing::WriteFile(Dir.Path / "Src.sql", src);
        qm::testing::WriteFile(Dir.Path / "Dst.sql", dst);
        S = std::make_unique<TSyncSession>();
        // The trailing slash lets paths be joined directly onto ExeDir.
        S->ExeDir = Dir.Path.string() + "/";
        for (auto* c : {&S->SrcConnect(), &S->DstConnect()}) {
            // Both connections point at the same sandbox folder. The names passed to
            // ConnectDatabases below, Src and Dst, are the stems of the two files just written.
            c->Server = "sandbox:" + Dir.Path.string();
            c->NTAuth = true;
        }
        // Every object kind is switched on, so views, permissions and user types take part in the
        // comparison and the checks.
        for (TObjectKind k : AllObjectKinds) S->Options.KindSwitch(k) = true;
        // Questions go to Answers, so a confirmation during RunSync is answered and recorded
        // instead of waiting for a user.
        S->Context().Questions = &Answers;
        ASSERT_TRUE(S->ConnectDatabases("Src", "Dst"));
        // A failing ASSERT here returns only from Open; the calling test goes on with whatever
        // state S has.
        ASSERT_EQ(S->CompareByStructure().Status, TWorkflowStatus::Done);
    }
    // Ticks every row of the kind whose destination or source name matches. Matching the
    // destination name reaches objects that exist only there, such as Gone.
    void Tick(TObjectKind k, const std::string& name) {
        for (size_t i = 0; i < S->Rows(k).size(); ++i)
            if (S->Rows(k)[i].DstName == name || S->Rows(k)[i].SrcName == name) S->SetChecked(k, i, true);
    }
    // Puts every case and every clean table into one pair of databases, so a single comparison
    // covers them all. For kClean entries, index 1 is the destination spec and index 2 the source
    // spec.
    void OpenCases() {
        std::string src, dst;
        for (const TLossCase& c : kCases) {
            src += TableText(c.Table, c.Src);
            dst += TableText(c.Table, c.Dst);
        }
        for (const auto& c : kClean) {
            src += TableText(c[0], c[2]);
            dst += TableText(c[0], c[1]);
        }
        Open(src, dst);
    }
};

// Linear search by table name. It gives nullptr when the report has no entry for the table, which
// is what the clean tables must produce.
const TTableLoss* FindTable(const TLossReport& r, const std::string& name) {
    for (const TTableLoss& t : r.Tables)
        if (t.Table == name) return &t;
    return nullptr;
}

// Every case must report exactly its one column, with kind, count and examples. The clean tables
// must not appear, so the report holds exactly as many tables as kCases.
TEST_F(LossCheck, CountsEveryCaseExactlyWithItsKeys) {
    OpenCases();
    const TLossCheckResult r = S->CheckLoss();
    ASSERT_EQ(r.Status, TWorkflowStatus::Done) << r.Message;
    EXPECT_EQ(r.Report.CheckError, "");
    for (const TLossCase& c : kCases) {
        SCOPED_TRACE(c.Table);
        const TTableLoss* t = FindTable(r.Report, c.Table);
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->Columns.size(), 1u) << LossReportText(r.Report);
        EXPECT_EQ(t->Columns[0].Column, c.Column);
        EXPECT_EQ(t->Columns[0].Kind, c.Kind);
        EXPECT_EQ(t->Columns[0].Rows, c.Rows);
        EXPECT_EQ(t->Columns[0].Examples, c.Examples);
        // A table reports HasKey only when the case expects examples; NoKey has neither.
        EXPECT_EQ(t->HasKey, !c.Examples.empty());
    }
    for (const auto& c : kClean) EXPECT_EQ(FindTable(r.Report, c[0]), nullptr) << c[0];
    EXPECT_EQ(r.Report.Tables.size(), std::size(kCases));
    const std::string text = LossReportText(r.Report);
    // The report line shows the table's total row count, then per column the old and new types,
    // the kind, the count and the keys.
    EXPECT_NE(
        text.find("  table StrShrink (5 rows):\n    c (varchar(20) -> varchar(5)): truncated, 2 rows; key 1, 5\n"),
        std::string::npos)
        << text;
    // ScaleShrink loses 4 rows but lists keys 1, 3 and 5, so the list ends with "...".
    EXPECT_NE(text.find("n (numeric(10,2) -> numeric(12,0)): rounded, 4 rows; key 1, 3, 5, ...\n"), std::string::npos)
        << text;
    // A table without a primary key gets a note in place of a key list.
    EXPECT_NE(text.find("table NoKey (2 rows), no primary key for examples:\n"), std::string::npos) << text;
    // A count of one uses the singular "row".
    EXPECT_NE(text.find("c (nvarchar(max) -> nvarchar(4)): truncated, 1 row; key 1\n"), std::string::npos) << text;
}

// With chkSyncConfirmation off the run would normally not ask. The loss report still makes it ask
// once, with the report inside the question. Declining leaves Dst.sql byte for byte as it was and
// creates no Backup folder.
TEST_F(LossCheck, ARunAlwaysAsksWithTheReportAndNoChangesNothing) {
    OpenCases();
    S->Options.chkSyncConfirmation = false;
    const std::string before = qm::testing::ReadFile(Dir.Path / "Dst.sql");
    const TRunReport run = S->RunSync();
    EXPECT_EQ(run.Outcome, TRunOutcome::Declined);
    ASSERT_EQ(Answers.Asked.size(), 1u);
    EXPECT_NE(Answers.Asked[0].find("c (varchar(20) -> varchar(5)): truncated, 2 rows; key 1, 5"), std::string::npos);
    EXPECT_NE(Answers.Asked[0].find("Are you sure you want execute synchronization process?"), std::string::npos);
    // The declined run still returns the loss report it showed.
    EXPECT_EQ(FindTable(run.Loss, "IntToTinyint")->Columns[0].Rows, 2);
    EXPECT_EQ(qm::testing::ReadFile(Dir.Path / "Dst.sql"), before);
    EXPECT_FALSE(fs::exists(Dir.Path / "Backup"));
}

// Gone and OnlyHere exist only in the destination, so ticking them means the run drops them. V is
// ticked so that it is rebuilt, and its grant comes into question.
TEST_F(LossCheck, DroppedObjectsAndPermissionsThatAreNotKept) {
    Open(TableText("Kept", "id int NOT NULL PRIMARY KEY|(1)") +
             "CREATE VIEW [dbo].[V] AS SELECT id FROM [dbo].[Kept]\r\nGO\r\n",
         TableText("Kept", "id int NOT NULL PRIMARY KEY, extra int NULL|(1,NULL)") +
             "GRANT SELECT ON [dbo].[Kept] TO [public]\r\nGO\r\n" +
             "CREATE VIEW [dbo].[V] AS SELECT id, extra FROM [dbo].[Kept]\r\nGO\r\n" +
             "GRANT SELECT ON [dbo].[V] TO [public]\r\nGO\r\n" + TableText("Gone", "id int NOT NULL|(1)(2)") +
             "CREATE VIEW [dbo].[OnlyHere] AS SELECT 1 AS x\r\nGO\r\n");
    Tick(TObjectKind::okTable, "Gone");
    Tick(TObjectKind::okView, "OnlyHere");
    Tick(TObjectKind::okView, "V");
    // Under the default options the destination's permissions are kept.
    TLossCheckResult r = S->CheckLoss();
    ASSERT_EQ(r.Status, TWorkflowStatus::Done);
    EXPECT_TRUE(r.Report.Tables.empty()) << LossReportText(r.Report);  // "extra" holds only NULL
    EXPECT_TRUE(r.Report.Permissions.empty()) << LossReportText(r.Report);
    ASSERT_EQ(r.Report.Dropped.size(), 2u) << LossReportText(r.Report);
    EXPECT_EQ(r.Report.Dropped[0].Name, "Gone");
    // A dropped table reports its row count. A dropped view reports -1, since it holds no rows of
    // its own.
    EXPECT_EQ(r.Report.Dropped[0].Rows, 2);
    EXPECT_EQ(r.Report.Dropped[1].Name, "OnlyHere");
    EXPECT_EQ(r.Report.Dropped[1].Kind, TObjectKind::okView);
    EXPECT_EQ(r.Report.Dropped[1].Rows, -1);
    // The source's permissions instead: the destination's grants go.
    S->Options.chkObjectPermissions = true;
    S->Options.chkViewsObjectPermissions = true;
    r = S->CheckLoss();
    ASSERT_EQ(r.Report.Permissions.size(), 2u) << LossReportText(r.Report);
    EXPECT_EQ(r.Report.Permissions[0].Name, "Kept");
    EXPECT_EQ(r.Report.Permissions[0].Statement, "GRANT SELECT ON [dbo].[Kept] TO [public]");
    EXPECT_EQ(r.Report.Permissions[1].Name, "V");
    const std::string text = LossReportText(r.Report);
    // The drop section lists a table with its row count and a view without one.
    EXPECT_NE(text.find("Destination objects the run would drop:\n  table Gone (2 rows)\n  view OnlyHere\n"),
              std::string::npos)
        << text;
}

// A type the destination lacks is made by the script; one it defines
// otherwise cannot be, and the report names it with the first table using it.
TEST_F(LossCheck, UserTypesTheScriptCannotMakeAreReported) {
    // Same is identical on both sides and Phone is longer in the source. Zip, added below, exists
    // only in the source.
    const std::string types =
        "EXEC sp_addtype N'Same', N'int', N'NULL'\r\nGO\r\n"
        "EXEC sp_addtype N'Phone', N'varchar(12)', N'NOT NULL'\r\nGO\r\n";
    Open(types + "EXEC sp_addtype N'Zip', N'char(5)', N'NULL'\r\nGO\r\n" +
             "CREATE TABLE [dbo].[A] ([s] [Same], [z] [Zip])\r\nGO\r\n"
             "CREATE TABLE [dbo].[B] ([t] [Phone], [s] [Same])\r\nGO\r\n",
         "EXEC sp_addtype N'Same', N'int', N'NULL'\r\nGO\r\n"
         "EXEC sp_addtype N'Phone', N'varchar(8)', N'NOT NULL'\r\nGO\r\n"
         "CREATE TABLE [dbo].[A] ([s] [Same])\r\nGO\r\n"
         "CREATE TABLE [dbo].[B] ([t] [Phone])\r\nGO\r\n");
    // The script creates only Zip, then A and B. Same and Phone produce no entry, since the
    // destination already has both.
    const TScriptResult script = S->CreateScript(false, false);
    ASSERT_EQ(script.Status, TWorkflowStatus::Done);
    std::vector<std::string> names;
    for (const TExecScript& e : script.Entries) names.push_back(e.Name);
    EXPECT_EQ(names, (std::vector<std::string>{"Zip", "A", "B"}));

    // Phone cannot be made to match, so it is reported with B, the first table using it. Zip is
    // not reported, since the script creates it.
    TLossCheckResult r = S->CheckLoss();
    ASSERT_EQ(r.Status, TWorkflowStatus::Done);
    ASSERT_EQ(r.Report.Types.size(), 1u) << LossReportText(r.Report);
    EXPECT_EQ(r.Report.Types[0].Name, "Phone");
    EXPECT_EQ(r.Report.Types[0].Table, "B");
    EXPECT_EQ(LossReportText(r.Report),
              "User-defined types the run needs but cannot create:\n  type Phone (used by table B): the "
              "destination's type is varchar(8) NOT NULL, the source's varchar(12) NOT NULL; the rebuilt table takes "
              "the destination's\n");
    // Only the tables of the run count.
    for (size_t i = 0; i < S->Rows(TObjectKind::okTable).size(); ++i)
        S->SetChecked(TObjectKind::okTable, i, S->Rows(TObjectKind::okTable)[i].SrcName == "A");
    // With only A ticked, its types are Same and Zip, neither of which is a problem, so the whole
    // report is empty.
    r = S->CheckLoss();
    EXPECT_TRUE(r.Report.Empty()) << LossReportText(r.Report);
}

// The pending cancel request stops the first CheckLoss. The next one runs, so that request has
// been used up.
TEST_F(LossCheck, IsCancellableAndReportsAFailedQuery) {
    OpenCases();
    S->RequestCancel();
    EXPECT_EQ(S->CheckLoss().Status, TWorkflowStatus::Cancelled);
    // A destination table went away after the comparison: nothing is known.
    S->DstConnect().Connection()->Databases().Item("Dst")->ExecuteImmediate("DROP TABLE [dbo].[StrShrink]",
                                                                            ExecMode::StopOnError);
    const TLossCheckResult r = S->CheckLoss();
    // A report carrying a CheckError is not empty, so RunSync asks, and Answers.Yes being false
    // declines it.
    EXPECT_FALSE(r.Report.Empty());
    EXPECT_NE(r.Report.CheckError, "");
    EXPECT_EQ(S->RunSync().Outcome, TRunOutcome::Declined);
}

// The two sample databases, with SalesV2 as source and SalesV1 as destination, must sync with an
// empty loss report.
TEST(LossCheckSamples, TheDemoDatabasesSyncWithoutLoss) {
    qm::testing::TSampleFolder folder{QUILLMERE_SAMPLES_DIR};
    TSyncSession s;
    for (auto* c : {&s.SrcConnect(), &s.DstConnect()}) {
        c->Server = folder.SandboxServer();
        c->NTAuth = true;
    }
    for (TObjectKind k : AllObjectKinds) s.Options.KindSwitch(k) = true;
    ASSERT_TRUE(s.ConnectDatabases("SalesV2", "SalesV1"));
    ASSERT_EQ(s.CompareByStructure().Status, TWorkflowStatus::Done);
    const TLossCheckResult r = s.CheckLoss();
    ASSERT_EQ(r.Status, TWorkflowStatus::Done);
    EXPECT_TRUE(r.Report.Empty()) << LossReportText(r.Report);
}

}  // namespace
