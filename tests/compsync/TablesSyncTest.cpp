/*
 * Checks how TSQLTablesSync rebuilds a changed table in five pieces: create a copy under a
 * prefixed temporary name, copy the rows into it with column conversions, drop the table, rename
 * the copy to the table's name, then apply the rest of the definition. With GuardedRebuild on, the
 * copy's rows are counted against the table's, a marker table is created only when all rows
 * arrived, and the later pieces run only while that marker exists. The TableSync fixture files
 * source scripts under the flag words the generator asks for and builds destination twins with the
 * old columns; helpers rebuild the expected SQL and check its quoting.
 */
#include <optional>
#include <stdexcept>

#include "engine/server/TextHelpers.h"
#include "engine/server/scripting/SqlText.h"
#include "engine/sync/SQLTablesSync.h"
#include "tests/compsync/CompSyncFixture.h"

using namespace qm;
using namespace qm::test;

namespace {

// SetUp gives this to Gen.SyncType, and SourceTable files the rest of the definition, piece 5,
// under this word with PrimaryObject cleared.
constexpr int64_t TableWord = 0x1BC12014;  // the tables' default first word
// Each piece is its trimmed text followed by this separator.
const std::string CRLF2 = "\r\n\r\n";

// The table name is bracket-escaped everywhere and also string-escaped inside the N'...' literal,
// so "Or]d'ers" appears as [Or]]d''ers] in the literal and as [Or]]d'ers] in the drop statement.
std::string DropText(const std::string& t) {
    return "if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[" + EscapeString(EscapeIdent(t)) +
           "]') and OBJECTPROPERTY(id, N'IsUserTable') = 1)\r\ndrop table [dbo].[" + EscapeIdent(t) + "]\r\nGO\r\n";
}
// The creation text with a single identity column; piece 1 is this text with the temporary name in
// place of the table's.
std::string CreateText(const std::string& t) {
    return "CREATE TABLE [dbo].[" + EscapeIdent(t) +
           "] (\r\n\t[Id] [int] IDENTITY (1, 1) NOT NULL\r\n) ON [PRIMARY]\r\nGO\r\n";
}
// The rest of the definition, a primary key named after the table; it becomes piece 5.
std::string AlterText(const std::string& t) {
    return "ALTER TABLE [dbo].[" + EscapeIdent(t) + "] ADD CONSTRAINT [PK_" + EscapeIdent(t) +
           "] PRIMARY KEY CLUSTERED ([Id])\r\nGO\r\n";
}

// A statement as a guard wraps it: without the line "GO" that ends its batch.
std::string WithoutGo(const std::string& t) {
    std::string s = Trim(t);
    // "drop table [dbo].[T]\r\nGO\r\n" trims to a text ending in "\r\nGO", and those last four
    // characters go; a text without that ending is only trimmed.
    if (s.size() >= 4 && s.compare(s.size() - 4, 4, "\r\nGO") == 0) s.resize(s.size() - 4);
    return s;
}

// The first n characters (code points) of a UTF-8 text.
std::string FirstChars(const std::string& s, size_t n) {
    size_t at = 0;
    // Advances through at most n code points with SkipCodePoint and stops at the end, so a shorter
    // text comes back whole; 100 characters of a text of two-byte characters are 200 bytes.
    for (size_t i = 0; i < n && at < s.size(); ++i) SkipCodePoint(s, at);
    return s.substr(0, at);
}

// The text between two markers of a piece.
std::string Between(const std::string& s, const std::string& from, const std::string& to) {
    auto a = s.find(from);
    // Returns a marker rather than an empty string, so a missing piece cannot pass for an expected
    // empty column list.
    if (a == std::string::npos) return "<missing " + from + ">";
    a += from.size();
    auto b = s.find(to, a);
    return b == std::string::npos ? "<missing " + to + ">" : s.substr(a, b - a);
}

// True when every bracketed identifier and every string literal of the text
// is closed before the next batch separator: no name can end one early
// without leaving the rest of its batch unbalanced.
bool WellFormed(const std::string& sql) {
    // Three states: outside any quoting, inside a bracketed identifier, and inside a string
    // literal. Each state ignores the other's quote character, so "'a]'" is one literal and
    // "[a'b]" one identifier.
    enum { Normal, Bracket, Quote } state = Normal;
    for (size_t i = 0; i < sql.size(); ++i) {
        const char c = sql[i];
        // The '\0' past the end lets a closing "]" or quote that is the last character end its
        // state.
        const char next = i + 1 < sql.size() ? sql[i + 1] : '\0';
        switch (state) {
            case Normal:
                // In plain text a "]" has nothing to close, so it means a name ended its brackets
                // early.
                if (c == '[')
                    state = Bracket;
                else if (c == '\'')
                    state = Quote;
                else if (c == ']')
                    return false;
                break;
            case Bracket:
                if (c == ']') {
                    // A doubled "]]" inside brackets, like "''" inside a literal, is an escaped
                    // character rather than the end, so both characters are consumed.
                    if (next == ']')
                        ++i;
                    else
                        state = Normal;
                }
                break;
            case Quote:
                if (c == '\'') {
                    if (next == '\'')
                        ++i;
                    else
                        state = Normal;
                }
                break;
        }
        // A line that is only GO starts a new batch, and reaching one while a bracket or literal
        // is open rejects the text. In "exec sp_rename 'sync_tmp_Or]d'ers','x'\r\nGO\r\n" the
        // quote after "d" closes the literal, the later quotes leave one open, and the GO line
        // fails.
        if (state != Normal && c == '\n' && sql.compare(i + 1, 4, "GO\r\n") == 0) return false;
    }
    // A text that ends inside a bracket or literal is rejected as well.
    return state == Normal;
}

// Gen lives for the whole test, so settings that a case changes carry over to later cases unless
// they are reset; Scripts receives every fragment and Hooks the records of RecordAllHooks.
struct TableSync : TwoDatabases {
    TSQLTablesSync Gen;
    TSQLScriptList Scripts;
    std::vector<std::string> Hooks;

    // With the prefix "sync_tmp_", table Orders is rebuilt through sync_tmp_Orders and marked
    // complete by sync_tmp_Orders_copied.
    void SetUp() override {
        TwoDatabases::SetUp();
        Bind(Gen);
        Gen.SetScriptList(&Scripts);
        Gen.TempTablePrefix = "sync_tmp_";
        Gen.SyncType = TableWord;
    }

    // A source table scripted like the server does, and optionally its
    // destination twin with the old columns.
    fake::FakeObject& SourceTable(const std::string& t, std::vector<TColumnsDef> cols) {
        // The default text "wrong flags" comes back for any word not filed below, so a request
        // with the wrong word shows in the fragment.
        auto& o = Src.AddTable(t, "wrong flags");
        // The drop text goes under Drops and the creation text under PrimaryObject with NoDRI,
        // both with AnsiFile as the second word; the rest goes under the table word without
        // PrimaryObject and a second word of 0.
        o.Scripts.ByFlags[{ScriptFlag::Drops, Script2Flag::AnsiFile}] = DropText(t);
        o.Scripts.ByFlags[{ScriptFlag::PrimaryObject | ScriptFlag::NoDRI, Script2Flag::AnsiFile}] = CreateText(t);
        o.Scripts.ByFlags[{TableWord & ~ScriptFlag::PrimaryObject, 0}] = AlterText(t);
        o.Columns.assign(cols.begin(), cols.end());
        return o;
    }
    fake::FakeObject& DestTable(const std::string& t, std::vector<TColumnsDef> cols) {
        // Only the old columns matter here, and, where a test files them, the destination table's
        // scripts and the objects that reference it.
        auto& o = Dst.AddTable(t, "dest script");
        o.Columns.assign(cols.begin(), cols.end());
        return o;
    }
    // Replaces the generator's compare list with one holding these entries; the generator owns it.
    void Entries(std::vector<TCompare> entries) {
        auto list = std::make_unique<TDBOCompareList>();
        for (auto& e : entries) list->Add(e.SrcName, e.DstName, e.Equal, e.Sync, e.SystemObject);
        Gen.SetCmpList(std::move(list));
    }
    // Each hook records its name and arguments but leaves its piece unchanged, so recording does
    // not alter the fragment. The column hook records the insert item and the select item as the
    // generator proposes them.
    void RecordAllHooks() {
        Gen.OnGenerateScript = [this](TSQLBaseClass*, const std::string& k, const std::string& n, std::string&) {
            Hooks.push_back("GenerateScript " + k + " " + n);
        };
        Gen.OnCreateTempTable = [this](TSQLBaseClass*, const std::string& t, const std::string& x, std::string&) {
            Hooks.push_back("CreateTempTable " + t + " " + x);
        };
        Gen.OnCopyDataToTempTable = [this](TSQLBaseClass*, const std::string& t, const std::string& x, std::string&) {
            Hooks.push_back("CopyDataToTempTable " + t + " " + x);
        };
        Gen.OnDropSrcTable = [this](TSQLBaseClass*, const std::string& t, std::string&) {
            Hooks.push_back("DropSrcTable " + t);
        };
        Gen.OnRenameTempTable = [this](TSQLBaseClass*, const std::string& t, const std::string& x, std::string&) {
            Hooks.push_back("RenameTempTable " + t + " " + x);
        };
        Gen.OnGenerateAlterTable = [this](TSQLBaseClass*, const std::string& t, std::string&) {
            Hooks.push_back("GenerateAlterTable " + t);
        };
        Gen.OnColumnsSync = [this](TSQLBaseClass*, const std::string& t, const std::string& x, const TColumnsDef& n,
                                   const TColumnsDef& o, std::string& si, std::string& di, std::string&) {
            Hooks.push_back("ColumnsSync " + t + " " + x + " " + n.Name + "/" + o.Name + " " + si + " " + di);
        };
    }
    // Captures piece 2 as the generator built it by running a whole generation; with several
    // entries the last table's piece would remain.
    std::string CopyPiece() {
        std::string piece;
        Gen.OnCopyDataToTempTable = [&](TSQLBaseClass*, const std::string&, const std::string&, std::string& s) {
            piece = s;
        };
        Gen.GenerateScript();
        return piece;
    }
};

// Against OrdersOld, Note widens from 20 to 50 and Code goes from int to char(4), while Id is
// unchanged, giving one plain column and two converted ones.
std::vector<TColumnsDef> OrdersNew() {
    auto id = Col("Id", "int");
    id.Identity = true;
    return {id, Col("Note", "varchar", 50), Col("Code", "char", 4)};
}
std::vector<TColumnsDef> OrdersOld() {
    auto id = Col("Id", "int");
    id.Identity = true;
    return {id, Col("Note", "varchar", 20), Col("Code", "int", 4)};
}

}  // namespace

// The full guarded fragment for one changed table, then the same entry without guards.
TEST_F(TableSync, OrdersExample) {
    SourceTable("Orders", OrdersNew());
    DestTable("Orders", OrdersOld());
    Entries({{"Orders", "Orders", false, true, false}});
    std::vector<std::string> generated;
    Gen.OnGenerateScript = [&](TSQLBaseClass*, const std::string& k, const std::string& n, std::string& s) {
        generated.push_back(k + "|" + n + "|" + s);
    };
    Gen.GenerateScript();

    // The copy runs only when the table exists, and identity insert is turned on only while the
    // copy has an identity column, so the Id values are kept. Unchanged Id is selected as it is,
    // while Note and Code are converted to their new types.
    const std::string piece2 =
        "if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[Orders]') and OBJECTPROPERTY(id, "
        "N'IsUserTable') = 1)\r\n"
        "BEGIN\r\n"
        "\tIF (select objectproperty(object_id('sync_tmp_Orders'), 'TableHasIdentity')) = 1 SET IDENTITY_INSERT "
        "[dbo].[sync_tmp_Orders] ON\r\n"
        "\tINSERT INTO [dbo].[sync_tmp_Orders] (\r\n"
        "\t\t[Id],\r\n"
        "\t\t[Note],\r\n"
        "\t\t[Code]) \r\n"
        "\tSELECT \r\n"
        "\t\t[Id],\r\n"
        "\t\tCONVERT([varchar](50),[Note]),\r\n"
        "\t\tCONVERT([char](4),[Code])\r\n"
        "\tFROM [dbo].[Orders]\r\n"
        "\tIF (select objectproperty(object_id('sync_tmp_Orders'), 'TableHasIdentity')) = 1 SET IDENTITY_INSERT "
        "[dbo].[sync_tmp_Orders] OFF\r\n"
        "END\r\n"
        "GO\r\n"
        "\r\n";
    // The drop and creation texts of the table with the temporary name put in, so a copy left
    // behind by an earlier run is dropped first.
    const std::string piece1 =
        "if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[sync_tmp_Orders]') and "
        "OBJECTPROPERTY(id, N'IsUserTable') = 1)\r\n"
        "drop table [dbo].[sync_tmp_Orders]\r\nGO" +
        CRLF2 +
        "CREATE TABLE [dbo].[sync_tmp_Orders] (\r\n\t[Id] [int] IDENTITY (1, 1) NOT NULL\r\n) ON [PRIMARY]\r\nGO" +
        CRLF2;
    // Pieces 3 and 5 are the server's drop and rest-of-definition texts, each trimmed and followed
    // by the separator.
    const std::string piece3 = Trim(DropText("Orders")) + CRLF2;
    const std::string piece4 = "exec sp_rename 'sync_tmp_Orders','Orders'\r\nGO\r\n\r\n";
    const std::string piece5 = Trim(AlterText("Orders")) + CRLF2;
    // Between the copy and the drop: the marker of a copy that holds every row.
    const std::string check =
        "IF OBJECT_ID(N'[dbo].[sync_tmp_Orders_copied]') IS NOT NULL DROP TABLE [dbo].[sync_tmp_Orders_copied]\r\n"
        "IF OBJECT_ID(N'[dbo].[sync_tmp_Orders]') IS NOT NULL\r\n"
        "BEGIN\r\n"
        "\tIF (select objectproperty(object_id('sync_tmp_Orders'), 'TableHasIdentity')) = 1 SET IDENTITY_INSERT "
        "[dbo].[sync_tmp_Orders] OFF\r\n"
        "\tDECLARE @copied int, @rows int\r\n"
        "\tSELECT @copied = COUNT(*) FROM [dbo].[sync_tmp_Orders]\r\n"
        "\tIF OBJECT_ID(N'[dbo].[Orders]') IS NULL SET @rows = @copied\r\n"
        "\tELSE SELECT @rows = COUNT(*) FROM [dbo].[Orders]\r\n"
        "\tIF @copied = @rows CREATE TABLE [dbo].[sync_tmp_Orders_copied] ([complete] int NULL)\r\n"
        "END\r\nGO\r\n\r\n"
        "IF OBJECT_ID(N'[dbo].[Orders]') IS NOT NULL AND OBJECT_ID(N'[dbo].[sync_tmp_Orders_copied]') IS NULL\r\n"
        "BEGIN\r\n"
        "\tDECLARE @copied int, @rows int\r\n"
        "\tSET @copied = 0\r\n"
        "\tIF OBJECT_ID(N'[dbo].[sync_tmp_Orders]') IS NOT NULL SELECT @copied = COUNT(*) FROM "
        "[dbo].[sync_tmp_Orders]\r\n"
        "\tSELECT @rows = COUNT(*) FROM [dbo].[Orders]\r\n"
        "\tRAISERROR (N'%s: the copy holds %d of %d rows; the table was left as it is', 16, 1, N'Orders', @copied, "
        "@rows)\r\n"
        "END\r\nGO\r\n\r\n";
    const std::string ifCopied = "IF OBJECT_ID(N'[dbo].[sync_tmp_Orders_copied]') IS NOT NULL\r\n";
    // The drop goes inside BEGIN and END without its GO, because GO ends a batch and cannot stand
    // inside a block.
    const std::string guarded3 = ifCopied + "BEGIN\r\n" + WithoutGo(DropText("Orders")) + "\r\nEND\r\nGO" + CRLF2;
    // When the marker exists but the table survived its drop, the marker is removed and an error
    // is raised, so the guarded rename and rest of the definition do not run.
    const std::string notDropped =
        "IF OBJECT_ID(N'[dbo].[sync_tmp_Orders_copied]') IS NOT NULL AND OBJECT_ID(N'[dbo].[Orders]') IS NOT NULL\r\n"
        "BEGIN\r\n"
        "\tDROP TABLE [dbo].[sync_tmp_Orders_copied]\r\n"
        "\tRAISERROR (N'%s: the table was not dropped, so its copy was not put in its place', 16, 1, N'Orders')\r\n"
        "END\r\nGO\r\n\r\n";
    const std::string guarded4 = ifCopied + "BEGIN\r\nexec sp_rename 'sync_tmp_Orders','Orders'\r\nEND\r\nGO" + CRLF2;
    const std::string guarded5 =
        ifCopied +
        "BEGIN\r\nALTER TABLE [dbo].[Orders] ADD CONSTRAINT [PK_Orders] PRIMARY KEY CLUSTERED ([Id])\r\nEND\r\nGO" +
        CRLF2;
    // The marker is removed at the end, so a later run starts without one.
    const std::string cleanUp =
        "IF OBJECT_ID(N'[dbo].[sync_tmp_Orders_copied]') IS NOT NULL DROP TABLE [dbo].[sync_tmp_Orders_copied]\r\nGO" +
        CRLF2;
    ASSERT_EQ(Scripts.Count(), 1);
    EXPECT_EQ(Scripts[0].Name, "Orders");
    EXPECT_EQ(Scripts[0].Kind, TObjectKind::okTable);
    // Pieces 1 and 2 touch only the copy and go unguarded. Then come the count check, the guarded
    // drop, the check that the drop happened, the guarded rename and rest, and the removal of the
    // marker.
    EXPECT_EQ(Scripts[0].Script, piece1 + piece2 + check + guarded3 + notDropped + guarded4 + guarded5 + cleanUp);
    // OnGenerateScript sees the finished fragment, guards included, once per table.
    EXPECT_EQ(generated, (std::vector<std::string>{"Table|Orders|" + Scripts[0].Script}));
    EXPECT_EQ(Ev.Process, (std::vector<std::string>{"Orders"}));
    EXPECT_TRUE(Ev.Logs.empty());
    EXPECT_TRUE(Ev.Errors.empty());

    // Unguarded (a snapshot's entry), the fragment is the five pieces alone.
    Scripts.Clear();
    Gen.GuardedRebuild = false;
    Gen.GenerateScript();
    ASSERT_EQ(Scripts.Count(), 1);
    // Without guards no count or marker is written, and the five pieces follow one another
    // directly.
    EXPECT_EQ(Scripts[0].Script, piece1 + piece2 + piece3 + piece4 + piece5);
}

// Each case builds one source table and, unless Old is empty, a destination twin, then compares
// the column lists of the INSERT and the SELECT in piece 2. Columns are matched by name without
// regard to case. The insert list uses the new names and the select list the old ones, converted
// with CONVERT when the type, length, precision or scale differ.
TEST_F(TableSync, ColumnMapping) {
    struct Case {
        const char* What;
        std::vector<TColumnsDef> New;
        std::optional<std::vector<TColumnsDef>> Old;  // none: the table is new to the destination
        std::string Insert, Select;
    };
    // A timestamp column on the new side is left out of both lists, even when the old column of
    // that name has another type.
    auto ts = Col("Stamp", "timestamp", 8);
    auto computed = Col("Total", "money", 8);
    computed.IsComputed = true;
    computed.ComputedText = "([Qty] * 2)";
    // In Col the fourth and fifth arguments show up as the precision and scale inside CONVERT, so
    // numeric (10,2) to (12,4) is converted while the same type and numbers are copied plainly.
    // Plain types such as int take no length, so a change of length alone does not convert them.
    const std::vector<Case> cases = {
        {"names match without regard to case", {Col("Id", "int")}, {{Col("ID", "int")}}, "[Id]", "[ID]"},
        {"numeric widened",
         {Col("Amount", "numeric", 9, 12, 4)},
         {{Col("Amount", "numeric", 5, 10, 2)}},
         "[Amount]",
         "CONVERT([numeric](12,4),[Amount])"},
        {"numeric unchanged",
         {Col("Amount", "numeric", 5, 10, 2)},
         {{Col("Amount", "numeric", 5, 10, 2)}},
         "[Amount]",
         "[Amount]"},
        {"decimal scale only",
         {Col("D", "decimal", 9, 18, 3)},
         {{Col("D", "decimal", 9, 18, 2)}},
         "[D]",
         "CONVERT([decimal](18,3),[D])"},
        {"text gets its length",
         {Col("Body", "text", 16)},
         {{Col("Body", "ntext", 16)}},
         "[Body]",
         "CONVERT([text](16),[Body])"},
        {"type case does not matter", {Col("N", "VarChar", 20)}, {{Col("N", "varchar", 20)}}, "[N]", "[N]"},
        {"plain type keeps its spelling",
         {Col("N", "BigInt", 8)},
         {{Col("N", "int", 4)}},
         "[N]",
         "CONVERT([BigInt],[N])"},
        {"plain type length ignored", {Col("N", "int", 4)}, {{Col("N", "int", 8)}}, "[N]", "[N]"},
        {"timestamp left out",
         {Col("A", "int"), ts, Col("B", "int")},
         {{Col("A", "int"), Col("Stamp", "binary", 8), Col("B", "int")}},
         "\r\n\t\t[A],\r\n\t\t[B]",
         "\r\n\t\t[A],\r\n\t\t[B]"},
        // The server refuses any value for a computed column.
        {"computed column left out",
         {Col("Qty", "int"), computed},
         {{Col("Qty", "int"), Col("Total", "money", 8)}},
         "[Qty]",
         "[Qty]"},
        {"dropped and added columns",
         {Col("Keep", "int"), Col("Added", "int")},
         {{Col("Gone", "int"), Col("Keep", "int")}},
         "[Keep]",
         "[Keep]"},
        {"renamed column gets no data", {Col("NewName", "int")}, {{Col("OldName", "int")}}, "", ""},
        {"new table copies every column as it is",
         {Col("A", "int"), ts, Col("B", "varchar", 5)},
         std::nullopt,
         "\r\n\t\t[A],\r\n\t\t[B]",
         "\r\n\t\t[A],\r\n\t\t[B]"},
        {"no columns", {}, {{Col("A", "int")}}, "", ""},
        {"names with brackets and quotes",
         {Col("a]b'c", "char", 3)},
         {{Col("A]B'C", "int")}},
         "[a]]b'c]",
         "CONVERT([char](3),[A]]B'C])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Src.Tables.clear();
        Dst.Tables.clear();
        SourceTable("Tbl", c.New);
        if (c.Old) DestTable("Tbl", *c.Old);
        Entries({{"Tbl", c.Old ? "Tbl" : "", false, true, false}});
        const std::string piece = CopyPiece();
        // A single column is written "CRLF TAB TAB item".
        auto single = [](const std::string& s) {
            return s.empty() || s[0] == '\r' ? s : "\r\n\t\t" + s;
        };
        // The insert list is the text between the open parenthesis after the copy's name and ")
        // \r\n\tSELECT ", a literal that includes the trailing space.
        EXPECT_EQ(Between(piece, "INSERT INTO [dbo].[sync_tmp_Tbl] (", ") \r\n\tSELECT "), single(c.Insert));
        EXPECT_EQ(Between(piece, "\tSELECT ", "\r\n\tFROM [dbo].[Tbl]"), single(c.Select));
    }
}

// The hooks run in this order: creation of the temporary table, one column hook per copied column,
// the copy, the drop, the rename, the rest of the definition, and last OnGenerateScript over the
// whole fragment. The timestamp and computed columns get no column hook.
TEST_F(TableSync, HooksSeeEveryPieceAndTheirChangesStay) {
    // Neither the timestamp nor the computed column reaches the column hook.
    auto& orders = SourceTable("Orders", OrdersNew());
    orders.Columns.push_back(Col("Stamp", "timestamp", 8));
    orders.Columns.push_back(Col("Total", "money", 8));
    orders.Columns.back().IsComputed = true;
    auto& old = DestTable("Orders", OrdersOld());
    old.Columns.push_back(Col("Stamp", "timestamp", 8));
    old.Columns.push_back(Col("Total", "money", 8));
    Entries({{"Orders", "Orders", false, true, false}});
    RecordAllHooks();
    // Kept so that the overriding column hook still records before it changes anything.
    auto recordColumn = Gen.OnColumnsSync;
    // Each hook marks its piece; the column hook rewrites both items and the piece so far.
    Gen.OnCreateTempTable = [&](TSQLBaseClass* s, const std::string& t, const std::string& x, std::string& p) {
        EXPECT_EQ(s, &Gen);
        Hooks.push_back("CreateTempTable " + t + " " + x);
        p = "<1>";
    };
    Gen.OnColumnsSync = [&](TSQLBaseClass* s, const std::string& t, const std::string& x, const TColumnsDef& n,
                            const TColumnsDef& o, std::string& si, std::string& di, std::string& p) {
        recordColumn(s, t, x, n, o, si, di, p);
        // For Note the hook sees the new and old lengths, 50 and 20, replaces both items and
        // appends to the piece built so far.
        if (n.Name == "Note") {
            EXPECT_EQ(n.Length, 50);
            EXPECT_EQ(o.Length, 20);
            si = "[NoteX]";
            di = "LEFT([Note], 10)";
            p += "/*cols*/";
        }
    };
    // The column hooks run while piece 2 has been built up to the tab before INSERT INTO, so the
    // appended comment lands there, and the replaced items stand where the generated ones would
    // have been.
    Gen.OnCopyDataToTempTable = [&](TSQLBaseClass*, const std::string& t, const std::string& x, std::string& p) {
        Hooks.push_back("CopyDataToTempTable " + t + " " + x);
        EXPECT_NE(
            p.find("\t/*cols*/INSERT INTO [dbo].[sync_tmp_Orders] (\r\n\t\t[Id],\r\n\t\t[NoteX],\r\n\t\t[Code]) "),
            std::string::npos)
            << p;
        EXPECT_NE(p.find("\r\n\t\t[Id],\r\n\t\tLEFT([Note], 10),\r\n\t\tCONVERT([char](4),[Code])\r\n"),
                  std::string::npos)
            << p;
        p = "<2>";
    };
    Gen.OnDropSrcTable = [&](TSQLBaseClass*, const std::string& t, std::string& p) {
        Hooks.push_back("DropSrcTable " + t);
        p = "<3>";
    };
    Gen.OnRenameTempTable = [&](TSQLBaseClass*, const std::string& t, const std::string& x, std::string& p) {
        Hooks.push_back("RenameTempTable " + t + " " + x);
        // The rename piece this hook receives is the generator's own text, untouched by the
        // earlier hooks.
        EXPECT_EQ(p, "exec sp_rename 'sync_tmp_Orders','Orders'\r\nGO\r\n\r\n");
        p = "<4>";
    };
    Gen.OnGenerateAlterTable = [&](TSQLBaseClass*, const std::string& t, std::string& p) {
        Hooks.push_back("GenerateAlterTable " + t);
        // Appends rather than replaces, so the alter text stays ahead of the mark.
        p += "<5>";
    };
    Gen.OnGenerateScript = [&](TSQLBaseClass*, const std::string& k, const std::string& n, std::string& p) {
        Hooks.push_back("GenerateScript " + k + " " + n);
        p = "[" + p + "]";
    };
    Gen.GuardedRebuild = false;
    Gen.GenerateScript();
    EXPECT_EQ(Hooks, (std::vector<std::string>{
                         "CreateTempTable Orders sync_tmp_Orders",
                         "ColumnsSync Orders sync_tmp_Orders Id/Id [Id] [Id]",
                         "ColumnsSync Orders sync_tmp_Orders Note/Note [Note] CONVERT([varchar](50),[Note])",
                         "ColumnsSync Orders sync_tmp_Orders Code/Code [Code] CONVERT([char](4),[Code])",
                         "CopyDataToTempTable Orders sync_tmp_Orders",
                         "DropSrcTable Orders",
                         "RenameTempTable Orders sync_tmp_Orders",
                         "GenerateAlterTable Orders",
                         "GenerateScript Table Orders",
                     }));
    ASSERT_EQ(Scripts.Count(), 1);
    // Each piece is whatever its hook left, joined in order, and OnGenerateScript wrapped the
    // whole fragment in brackets.
    EXPECT_EQ(Scripts[0].Script, "[<1><2><3><4>" + Trim(AlterText("Orders")) + CRLF2 + "<5>]");

    // The guards go around what the hooks made of the pieces: a hook can
    // rewrite a piece, never take the check of the copy away.
    Scripts.Clear();
    Hooks.clear();
    Gen.GuardedRebuild = true;
    // The drop hook now empties piece 3.
    Gen.OnDropSrcTable = [&](TSQLBaseClass*, const std::string&, std::string& p) {
        p = "";
    };
    Gen.GenerateScript();
    ASSERT_EQ(Scripts.Count(), 1);
    const std::string& f = Scripts[0].Script;
    const std::string m = "[dbo].[sync_tmp_Orders_copied]";
    // The copy check follows the hooks' pieces 1 and 2 directly, so it is still written although
    // the drop piece is empty.
    EXPECT_EQ(f.rfind("[<1><2>IF OBJECT_ID(N'" + m + "') IS NOT NULL DROP TABLE " + m, 0), 0u) << f;
    EXPECT_NE(f.find("RAISERROR (N'%s: the copy holds %d of %d rows"), std::string::npos) << f;
    EXPECT_NE(f.find("IF OBJECT_ID(N'" + m + "') IS NOT NULL\r\nBEGIN\r\n<4>\r\nEND\r\nGO\r\n"), std::string::npos)
        << f;
    // Piece 5 as the hook left it is guarded batch by batch: the alter text with its GO, then the
    // appended "<5>", each in its own marker test.
    EXPECT_NE(f.find("IF OBJECT_ID(N'" + m + "') IS NOT NULL\r\nBEGIN\r\n" + WithoutGo(AlterText("Orders")) +
                     "\r\nEND\r\nGO\r\n\r\nIF OBJECT_ID(N'" + m + "') IS NOT NULL\r\nBEGIN\r\n<5>\r\nEND\r\nGO\r\n"),
              std::string::npos)
        << f;
    EXPECT_EQ(f.find("<3>"), std::string::npos) << f;
}

// With ScripterOn off no hook fires and the fragments equal those of a run without hooks. With it
// on, the same two entries, a rebuilt table and a dropped destination-only table, make ten hook
// calls.
TEST_F(TableSync, ScripterOffFiresNoHook) {
    SourceTable("Orders", OrdersNew());
    DestTable("Orders", OrdersOld());
    Entries({{"Orders", "Orders", false, true, false}, {"", "Old", false, true, false}});
    // A destination-only table, dropped because DropObject is set.
    Dst.AddTable("Old");
    Gen.DropObject = true;
    Gen.GenerateScript();
    ASSERT_EQ(Scripts.Count(), 2);
    const std::string plain = Scripts[0].Script;
    Scripts.Clear();
    RecordAllHooks();
    Gen.ScripterOn = false;
    Gen.GenerateScript();
    EXPECT_TRUE(Hooks.empty());
    ASSERT_EQ(Scripts.Count(), 2);
    EXPECT_EQ(Scripts[0].Script, plain);
    Gen.ScripterOn = true;
    Gen.GenerateScript();
    EXPECT_EQ(Hooks.size(), 10u);  // five pieces, three columns, two fragments
}

// A piece hook that throws costs only its table: it gets no fragment and one log line naming the
// piece and the table, the exception text is recorded as an error with an empty first part and as
// LastError, and the next table is scripted normally. A failure of the column hook reports the
// copy piece.
TEST_F(TableSync, AFailingHookDropsItsTableOnly) {
    struct Case {
        const char* Hook;
        const char* Message;
    };
    const std::vector<Case> cases = {
        {"CreateTempTable", "Couldn't create script for table 'Alpha'."},
        {"ColumnsSync", "Couldn't create script for copy data to temp table 'Alpha'."},
        {"CopyDataToTempTable", "Couldn't create script for copy data to temp table 'Alpha'."},
        {"DropSrcTable", "Couldn't create script to drop source table 'Alpha'."},
        {"RenameTempTable", "Couldn't create script to rename table 'Alpha'."},
        {"GenerateAlterTable", "Couldn't create alter table script 'Alpha'."},
    };
    SourceTable("Alpha", {Col("Id", "int")});
    SourceTable("Beta", {Col("Id", "int")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Hook);
        Ev = {};
        Scripts.Clear();
        Hooks.clear();
        RecordAllHooks();
        // Throws only for Alpha and only from the hook under test, so Beta passes through the same
        // hooks.
        auto failOnA = [&](const std::string& t, const char* hook) {
            if (t == "Alpha" && std::string(hook) == c.Hook) throw std::runtime_error(std::string(hook) + " failed");
        };
        Gen.OnCreateTempTable = [&](TSQLBaseClass*, const std::string& t, const std::string&, std::string&) {
            failOnA(t, "CreateTempTable");
        };
        Gen.OnColumnsSync = [&](TSQLBaseClass*, const std::string& t, const std::string&, const TColumnsDef&,
                                const TColumnsDef&, std::string&, std::string&, std::string&) {
            failOnA(t, "ColumnsSync");
        };
        Gen.OnCopyDataToTempTable = [&](TSQLBaseClass*, const std::string& t, const std::string&, std::string&) {
            failOnA(t, "CopyDataToTempTable");
        };
        Gen.OnDropSrcTable = [&](TSQLBaseClass*, const std::string& t, std::string&) {
            failOnA(t, "DropSrcTable");
        };
        Gen.OnRenameTempTable = [&](TSQLBaseClass*, const std::string& t, const std::string&, std::string&) {
            failOnA(t, "RenameTempTable");
        };
        Gen.OnGenerateAlterTable = [&](TSQLBaseClass*, const std::string& t, std::string&) {
            failOnA(t, "GenerateAlterTable");
        };
        Entries({{"Alpha", "", false, true, false}, {"Beta", "", false, true, false}});
        Gen.GenerateScript();
        EXPECT_EQ(Ev.Logs, (std::vector<std::string>{c.Message}));
        EXPECT_EQ(Ev.Errors, (std::vector<std::pair<std::string, std::string>>{{"", std::string(c.Hook) + " failed"}}));
        EXPECT_EQ(Gen.LastError(), std::string(c.Hook) + " failed");
        // The piece hooks here record nothing, and Alpha's failure means OnGenerateScript ran for
        // Beta alone.
        EXPECT_EQ(Hooks, (std::vector<std::string>{"GenerateScript Table Beta"}));
        ASSERT_EQ(Scripts.Count(), 1);
        EXPECT_EQ(Scripts[0].Name, "Beta");
    }
}

// What references the table in the destination goes down before its drop
// (views, then keys) and comes back after its own definition; the table's own
// key is left to that definition.
TEST_F(TableSync, WhatReferencesTheTableIsTakenDownAndPutBack) {
    SourceTable("Orders", OrdersNew());
    auto& dest = DestTable("Orders", OrdersOld());
    // Each key's drop and create texts are placed as they are into pieces 3 and 5.
    auto key = [](const char* table, const char* name, bool self) {
        TReferencingKey k;
        k.Table = table;
        k.Owner = "dbo";
        k.Name = name;
        k.Columns = {"OrderId"};
        k.RefColumns = {"Id"};
        k.SelfReference = self;
        k.DropScript = std::string("drop ") + name + CRLF2;
        k.CreateScript = std::string("create ") + name + CRLF2;
        return k;
    };
    // FK_Self is a key of Orders onto itself; FK_Lines belongs to another table.
    dest.ReferencingKeys = {key("Orders", "FK_Self", true), key("Lines", "FK_Lines", false)};
    TBoundView view;
    view.Owner = "dbo";
    view.Name = "vOrders";
    view.DropScript = std::string("drop vOrders") + CRLF2;
    view.CreateScript = std::string("create vOrders") + CRLF2;
    dest.BoundViews = {view};
    Entries({{"Orders", "Orders", false, true, false}});
    std::string dropPiece, alterPiece;
    Gen.ScripterOn = true;
    Gen.OnDropSrcTable = [&](TSQLBaseClass*, const std::string&, std::string& s) {
        dropPiece = s;
    };
    Gen.OnGenerateAlterTable = [&](TSQLBaseClass*, const std::string&, std::string& s) {
        alterPiece = s;
    };
    Gen.GenerateScript();
    ASSERT_EQ(Scripts.Count(), 1) << ::testing::PrintToString(Ev.Errors);
    // The bound view goes first, then both keys, then the table. The self-referencing key is
    // dropped, but only the other key comes back, after the alter text and before the view.
    EXPECT_EQ(dropPiece, "drop vOrders" + CRLF2 + "drop FK_Self" + CRLF2 + "drop FK_Lines" + CRLF2 +
                             Trim(DropText("Orders")) + CRLF2);
    EXPECT_EQ(alterPiece, Trim(AlterText("Orders")) + CRLF2 + "create FK_Lines" + CRLF2 + "create vOrders" + CRLF2);
    // Nothing that stands on the table is taken down unless its copy is complete.
    EXPECT_NE(Scripts[0].Script.find("IF OBJECT_ID(N'[dbo].[sync_tmp_Orders_copied]') IS NOT NULL\r\nBEGIN\r\n" +
                                     WithoutGo(dropPiece) + "\r\nEND\r\nGO\r\n"),
              std::string::npos)
        << Scripts[0].Script;
}

// A bound view that cannot come back whole stops the table with its name.
TEST_F(TableSync, BoundViewThatCannotComeBackFailsTheTable) {
    struct Case {
        const char* What;
        bool Indexed;
        const char* Create;
        const char* Reason;
    };
    const Case cases[] = {
        {"indexed", true, "create vOrders\r\n",
         "View 'dbo.vOrders' is bound to table 'Orders' WITH SCHEMABINDING and has indexes, which cannot be "
         "re-created with it."},
        {"text unreadable", false, "",
         "View 'dbo.vOrders' is bound to table 'Orders' WITH SCHEMABINDING and its text cannot be read to re-create "
         "it."},
    };
    // Each case leaves the table with no fragment and one log line, and the error names the view
    // and the reason it cannot be re-created.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Src.Tables.clear();
        Dst.Tables.clear();
        SourceTable("Orders", OrdersNew());
        TBoundView view;
        view.Owner = "dbo";
        view.Name = "vOrders";
        view.Indexed = c.Indexed;
        view.DropScript = "drop vOrders\r\n";
        view.CreateScript = c.Create;
        DestTable("Orders", OrdersOld()).BoundViews = {view};
        Ev = {};
        Scripts.Clear();
        Entries({{"Orders", "Orders", false, true, false}});
        Gen.GenerateScript();
        EXPECT_EQ(Scripts.Count(), 0);
        EXPECT_EQ(Ev.Logs, std::vector<std::string>{"Couldn't create script for table 'Orders'."});
        EXPECT_EQ(::testing::PrintToString(Ev.Errors).find(c.Reason) != std::string::npos, true)
            << ::testing::PrintToString(Ev.Errors);
    }
}

// Each Arrange breaks one thing before the run: a generator setting fails both tables, a change to
// the first source table fails only Alpha. The fragment count is two minus the number of log
// lines, and whatever remains belongs to Beta.
TEST_F(TableSync, FailuresWithoutHooks) {
    struct Case {
        const char* What;
        std::function<void(TableSync&)> Arrange;
        std::vector<std::string> Logs;
    };
    const std::vector<Case> cases = {
        {"no data transfer",
         [](TableSync& f) { f.Gen.TransferData = false; },
         {"Couldn't create script for copy data to temp table 'Alpha'.",
          "Couldn't create script for copy data to temp table 'Beta'."}},
        // Without a creation text nothing may drop the table: the rows would be lost.
        {"empty creation text",
         [](TableSync& f) {
             // Tables[0] is Alpha, added first in the loop; a blank creation text leaves no copy
             // to move the rows into.
             f.Src.Tables[0].Scripts.ByFlags[{ScriptFlag::PrimaryObject | ScriptFlag::NoDRI, Script2Flag::AnsiFile}] =
                 " \r\n";
         },
         {"Couldn't create script for table 'Alpha'."}},
        {"source table gone",
         [](TableSync& f) { f.Src.Tables[0].Name = "Elsewhere"; },
         {"Couldn't create script for table 'Alpha'."}},
        // The creation text creates another table (the name appears only in a
        // comment), so nothing is renamed: the piece would not create the copy
        // and the drop would follow.
        {"creation text of another table",
         [](TableSync& f) {
             f.Src.Tables[0].Scripts.ByFlags[{ScriptFlag::PrimaryObject | ScriptFlag::NoDRI, Script2Flag::AnsiFile}] =
                 "-- was Alpha\r\nCREATE TABLE [dbo].[Alpha2] (\r\n\t[Id] [int] NULL \r\n) ON [PRIMARY]\r\nGO";
         },
         {"Couldn't create script for table 'Alpha'."}},
        // Without a prefix the temporary table would be the table itself.
        {"empty prefix",
         [](TableSync& f) { f.Gen.TempTablePrefix.clear(); },
         {"Couldn't create script for table 'Alpha'.", "Couldn't create script for table 'Beta'."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Src.Tables.clear();
        SourceTable("Alpha", {Col("Id", "int")});
        SourceTable("Beta", {Col("Id", "int")});
        // Reset because Gen keeps what the previous case changed.
        Gen.TransferData = true;
        Gen.TempTablePrefix = "sync_tmp_";
        c.Arrange(*this);
        Ev = {};
        Scripts.Clear();
        Entries({{"Alpha", "", false, true, false}, {"Beta", "", false, true, false}});
        Gen.GenerateScript();
        EXPECT_EQ(Ev.Logs, c.Logs);
        EXPECT_EQ(Scripts.Count(), 2 - static_cast<int>(c.Logs.size()));
        for (const auto& s : Scripts) EXPECT_EQ(s.Name, "Beta");
    }
}

// One entry per case, none of them rebuilt, so nothing is reported to Process and progress reads 0
// twice. Only a destination-only entry with DropObject on gives a fragment, its drop text, and
// only that fragment calls a hook; system, unmarked and nameless entries give nothing.
TEST_F(TableSync, EntriesThatGiveNoTableFragment) {
    struct Case {
        const char* What;
        TCompare Entry;
        bool DropObject;
        std::string Expected;  // empty: no entry
        std::vector<std::string> Process;
    };
    const std::string dropOld =
        "if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[Old]') and OBJECTPROPERTY(id, "
        "N'IsUserTable') = 1)\r\n"
        "drop table [dbo].[Old]\r\nGO\r\n\r\n";
    const std::vector<Case> cases = {
        {"destination only, drop on", {"", "Old", false, true, false}, true, dropOld, {}},
        {"destination only, drop off", {"", "Old", false, true, false}, false, "", {}},
        {"system table", {"sysT", "sysT", false, true, true}, true, "", {}},
        {"unmarked", {"Tbl", "Tbl", false, false, false}, true, "", {}},
        {"unmarked destination only", {"", "Old", false, false, false}, true, "", {}},
        {"no names", {"", "", false, true, false}, true, "", {}},
    };
    SourceTable("Tbl", {Col("Id", "int")});
    // The system flag is set on the source table, and the case's entry also marks it as a system
    // object.
    SourceTable("sysT", {Col("Id", "int")}).System = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Ev = {};
        Scripts.Clear();
        Hooks.clear();
        RecordAllHooks();
        Gen.DropObject = c.DropObject;
        Entries({c.Entry});
        Gen.GenerateScript();
        EXPECT_EQ(Ev.Process, c.Process);
        EXPECT_EQ(Ev.Progress, (std::vector<int>{0, 0}));
        if (c.Expected.empty()) {
            EXPECT_EQ(Scripts.Count(), 0);
            EXPECT_TRUE(Hooks.empty());
        } else {
            ASSERT_EQ(Scripts.Count(), 1);
            EXPECT_EQ(Scripts[0].Name, "Old");
            EXPECT_EQ(Scripts[0].Script, c.Expected);
            EXPECT_EQ(Hooks, (std::vector<std::string>{"GenerateScript Table Old"}));
        }
    }
}

// Reads, in order, the arguments the generator passes to Table.Script for Tbl, and checks the end
// of the fragment. In the expectations SyncType2 changes the second word of the first, second and
// fourth calls but not of the third; with destination permissions a fifth call fetches them, and
// the rest-of-definition word clears further bits.
TEST_F(TableSync, FlagWordsOfThePieces) {
    struct Case {
        const char* What;
        int64_t SyncType2;
        bool UseDestPermissions;
        std::vector<std::string> Calls;
        std::string Piece5;
    };
    // The destination table has the same name, so its call is collected together with the
    // source's.
    const std::string src = "Table.Script(Tbl,", dst = "Table.Script(Tbl,";
    const std::vector<Case> cases = {
        {"defaults",
         0,
         false,
         {"1,'','',2", "516,'','',2", "1,'','',2", std::to_string(TableWord & ~4) + ",'','',0"},
         "ALTER\r\n\r\n"},
        {"no collation reaches the temporary table",
         Script2Flag::NoCollation | Script2Flag::NoFG,
         false,
         {"1,'','',8388610", "516,'','',8388610", "1,'','',2", std::to_string(TableWord & ~4) + ",'','',8388624"},
         "ALTER\r\n\r\n"},
        {"destination permissions",
         0,
         true,
         {"1,'','',2", "516,'','',2", "1,'','',2", std::to_string(TableWord & ~6) + ",'','',0", "2,'','',0"},
         "ALTER\r\n\r\nGRANT SELECT ON [T] TO [web]\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Src.Tables.clear();
        Dst.Tables.clear();
        auto& s = SourceTable("Tbl", {Col("Id", "int")});
        // The default answers the rest-of-definition request, whose filed entry is erased, so
        // piece 5 is "ALTER" whatever its word.
        s.Scripts.Default = "ALTER";
        s.Scripts.ByFlags.erase({TableWord & ~ScriptFlag::PrimaryObject, 0});
        // The drop and creation texts are also filed under the words the second case requests, so
        // that case still gets a working copy.
        s.Scripts.ByFlags[{1, 8388610}] = DropText("Tbl");
        s.Scripts.ByFlags[{516, 8388610}] = CreateText("Tbl");
        // Padded with spaces; in the third case it is trimmed and appended to piece 5.
        DestTable("Tbl", {Col("Id", "int")}).Scripts.ByFlags[{ScriptFlag::ObjectPermissions, 0}] =
            " GRANT SELECT ON [T] TO [web] ";
        Gen.SyncType2 = c.SyncType2;
        Gen.UseDestPermissions = c.UseDestPermissions;
        Entries({{"Tbl", "Tbl", false, true, false}});
        World->Log->Calls.clear();
        Scripts.Clear();
        Gen.GenerateScript();
        std::vector<std::string> calls;
        for (const auto& call : World->Log->Calls)
            if (call.rfind("Table.Script(Tbl,", 0) == 0) calls.push_back(call.substr(17, call.size() - 18));
        EXPECT_EQ(calls, c.Calls);
        ASSERT_EQ(Scripts.Count(), 1);
        // Piece 5 runs only once the table was replaced, then the marker goes.
        const std::string ifCopied = "IF OBJECT_ID(N'[dbo].[sync_tmp_Tbl_copied]') IS NOT NULL\r\n";
        // Piece 5 inside its marker test, then the removal of the marker; dropping the last two
        // characters of ifCopied keeps the removal on one line.
        const std::string tail = ifCopied + "BEGIN\r\n" + Trim(c.Piece5) + "\r\nEND\r\nGO\r\n\r\n" +
                                 ifCopied.substr(0, ifCopied.size() - 2) +
                                 " DROP TABLE [dbo].[sync_tmp_Tbl_copied]\r\nGO\r\n\r\n";
        const std::string& f = Scripts[0].Script;
        ASSERT_GE(f.size(), tail.size());
        EXPECT_EQ(f.substr(f.size() - tail.size()), tail);
    }
}

// Table and column names containing "]" and "'" must come out with "]" doubled inside brackets and
// "'" doubled inside literals, in every piece, in the guards and in a destination-only drop.
TEST_F(TableSync, NamesWithBracketsAndQuotesStayQuoted) {
    const std::string t = "Or]d'ers";
    SourceTable(t, {Col("Id", "int"), Col("No]te'", "varchar", 50)});
    DestTable(t, {Col("Id", "int"), Col("No]te'", "varchar", 20)});
    Entries({{t, t, false, true, false}});
    Gen.GuardedRebuild = false;
    Gen.GenerateScript();
    ASSERT_EQ(Scripts.Count(), 1);
    const std::string expected =
        // piece 1: the temporary name replaces both quoted forms of the name
        "if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[sync_tmp_Or]]d''ers]') and "
        "OBJECTPROPERTY(id, N'IsUserTable') = 1)\r\n"
        "drop table [dbo].[sync_tmp_Or]]d'ers]\r\nGO\r\n\r\n"
        "CREATE TABLE [dbo].[sync_tmp_Or]]d'ers] (\r\n\t[Id] [int] IDENTITY (1, 1) NOT NULL\r\n) ON "
        "[PRIMARY]\r\nGO\r\n\r\n"
        // piece 2
        "if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[Or]]d''ers]') and OBJECTPROPERTY(id, "
        "N'IsUserTable') = 1)\r\n"
        "BEGIN\r\n"
        "\tIF (select objectproperty(object_id('[dbo].[sync_tmp_Or]]d''ers]'), 'TableHasIdentity')) = 1 SET "
        "IDENTITY_INSERT [dbo].[sync_tmp_Or]]d'ers] ON\r\n"
        "\tINSERT INTO [dbo].[sync_tmp_Or]]d'ers] (\r\n\t\t[Id],\r\n\t\t[No]]te']) \r\n"
        "\tSELECT \r\n\t\t[Id],\r\n\t\tCONVERT([varchar](50),[No]]te'])\r\n"
        "\tFROM [dbo].[Or]]d'ers]\r\n"
        "\tIF (select objectproperty(object_id('[dbo].[sync_tmp_Or]]d''ers]'), 'TableHasIdentity')) = 1 SET "
        "IDENTITY_INSERT [dbo].[sync_tmp_Or]]d'ers] OFF\r\n"
        "END\r\nGO\r\n\r\n"
        // piece 3
        "if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[Or]]d''ers]') and OBJECTPROPERTY(id, "
        "N'IsUserTable') = 1)\r\n"
        "drop table [dbo].[Or]]d'ers]\r\nGO\r\n\r\n"
        // piece 4
        "exec sp_rename '[dbo].[sync_tmp_Or]]d''ers]','Or]d''ers'\r\nGO\r\n\r\n"
        // piece 5
        "ALTER TABLE [dbo].[Or]]d'ers] ADD CONSTRAINT [PK_Or]]d'ers] PRIMARY KEY CLUSTERED ([Id])\r\nGO\r\n\r\n";
    EXPECT_EQ(Scripts[0].Script, expected);
    // Passes only if every name stays within its brackets or literal up to each GO.
    EXPECT_TRUE(WellFormed(Scripts[0].Script));
    // The check itself rejects a name that ends its brackets or literal early.
    EXPECT_FALSE(WellFormed("exec sp_rename 'sync_tmp_Or]d'ers','x'\r\nGO\r\n"));
    EXPECT_FALSE(WellFormed("INSERT INTO [dbo].[Or]d'ers] (\r\nGO\r\n"));

    // The guards name the table, its copy and the marker quoted the same way.
    Scripts.Clear();
    Gen.GuardedRebuild = true;
    Gen.GenerateScript();
    ASSERT_EQ(Scripts.Count(), 1);
    const std::string& g = Scripts[0].Script;
    EXPECT_TRUE(WellFormed(g));
    for (const char* line : {
             "IF OBJECT_ID(N'[dbo].[sync_tmp_Or]]d''ers_copied]') IS NOT NULL DROP TABLE "
             "[dbo].[sync_tmp_Or]]d'ers_copied]\r\n",
             "\tSELECT @copied = COUNT(*) FROM [dbo].[sync_tmp_Or]]d'ers]\r\n",
             "\tIF OBJECT_ID(N'[dbo].[Or]]d''ers]') IS NULL SET @rows = @copied\r\n",
             "\tELSE SELECT @rows = COUNT(*) FROM [dbo].[Or]]d'ers]\r\n",
             "\tIF @copied = @rows CREATE TABLE [dbo].[sync_tmp_Or]]d'ers_copied] ([complete] int NULL)\r\n",
             "IF OBJECT_ID(N'[dbo].[Or]]d''ers]') IS NOT NULL AND OBJECT_ID(N'[dbo].[sync_tmp_Or]]d''ers_copied]') IS "
             "NULL\r\n",
             "\tRAISERROR (N'%s: the copy holds %d of %d rows; the table was left as it is', 16, 1, N'Or]d''ers', "
             "@copied, @rows)\r\n",
             "IF OBJECT_ID(N'[dbo].[sync_tmp_Or]]d''ers_copied]') IS NOT NULL\r\nBEGIN\r\nexec sp_rename "
             "'[dbo].[sync_tmp_Or]]d''ers]','Or]d''ers'\r\nEND\r\n",
         })
        EXPECT_NE(g.find(line), std::string::npos) << line << "\n" << g;

    // A destination-only table with such a name drops exactly that table.
    Scripts.Clear();
    Gen.DropObject = true;
    // A destination-only name that itself contains "]'; drop table [" stays a single bracketed
    // identifier.
    Entries({{"", "x]'; drop table [Orders", false, true, false}});
    Gen.GenerateScript();
    ASSERT_EQ(Scripts.Count(), 1);
    EXPECT_TRUE(WellFormed(Scripts[0].Script));
    EXPECT_NE(Scripts[0].Script.find("drop table [dbo].[x]]'; drop table [Orders]\r\n"), std::string::npos);
}

// Temporary names stay within the server's 128 characters, unique per table
// and recognisable by their prefix and the start of the table's name.
TEST(RebuildNames, LongNamesAreShortenedWithAHashOfTheWholeName) {
    auto chars = [](const std::string& s) {
        size_t n = 0;
        for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        return n;
    };
    // With the nine-character prefix, 119 characters give a temporary name of exactly 128, while
    // the marker, seven characters longer, must be shortened; 125 characters exceed 128 for both.
    // b125 differs from a125 only in its last character, beyond the 100 that are kept.
    const std::string a119(119, 'a'), a125(125, 'a'), b125 = std::string(124, 'a') + "b";
    std::string e125;
    // 125 characters of two bytes each: 250 bytes but 125 code points, so the limit is checked in
    // code points through chars.
    for (int i = 0; i < 125; ++i) e125 += "\xC3\xA9";
    struct Case {
        const char* What;
        std::string Table;
        bool TempKept, MarkerKept;
    } cases[] = {
        {"short", "Orders", true, true},
        {"119 characters: the temporary name just fits", a119, true, false},
        {"125 characters", a125, false, false},
        {"125 two-byte characters", e125, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const std::string x = RebuildTempName("sync_tmp_", c.Table), m = RebuildMarkerName("sync_tmp_", c.Table);
        EXPECT_LE(chars(x), 128u);
        EXPECT_LE(chars(m), 128u);
        EXPECT_EQ(x == "sync_tmp_" + c.Table, c.TempKept) << x;
        EXPECT_EQ(m == "sync_tmp_" + c.Table + "_copied", c.MarkerKept) << m;
        // Shortened or not, the temporary name begins with the prefix and the first 100 characters
        // of the table's name.
        EXPECT_EQ(x.rfind("sync_tmp_" + FirstChars(c.Table, 100), 0), 0u) << x;
        EXPECT_NE(x, m);
        EXPECT_EQ(m.substr(m.size() - 7), "_copied");
        // Upper-casing the table's name gives a temporary name equal to this one under SameText.
        EXPECT_TRUE(SameText(x, RebuildTempName("sync_tmp_", UpperCase(c.Table))))
            << "the same table, however it is spelt";
    }
    // Names that share their first 124 characters still get different shortened names, so the
    // shortened form depends on more than the start it keeps.
    EXPECT_NE(RebuildTempName("sync_tmp_", a125), RebuildTempName("sync_tmp_", b125));
    EXPECT_NE(RebuildMarkerName("sync_tmp_", a125), RebuildMarkerName("sync_tmp_", b125));
}
