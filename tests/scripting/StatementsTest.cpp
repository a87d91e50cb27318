// The statement texts written around the scripter's object texts, each pinned
// exactly: servers and users' macros read them.

#include "engine/server/scripting/Statements.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

// Checks the scripting statement builders in two ways: each builder's output is compared whole
// against a literal, and GuardedByMarker is fed multi-batch scripts and must return each batch
// behind an IF OBJECT_ID test on the marker name. The long-view check then parses the EXEC
// argument back into its N'...' pieces, undoes quote doubling, and compares the joined pieces with
// the input. Both tests run table-driven cases and label failures with the case's description.
TEST(Statements, ExactTexts) {
    std::string ifNotExists;
    // The name parts carry a quote and a bracket so one output shows both escapes: the bracket
    // doubled inside [..] and the quote then doubled again inside the N'..' literal.
    AppendExistenceTest(ifNotExists, "if not exists", "sales", "O'x]", TObjectKind::okTable);
    std::string fkDrop;
    // In the expected text the constraint name after DROP CONSTRAINT has only its bracket doubled,
    // while inside object_id it also has its quote doubled.
    AppendGuardedForeignKeyDrop(fkDrop, "sales", "Order Lines", "FK_it's]");
    // Each case pairs a label with text built up front, so every builder runs before any
    // comparison.
    struct Case {
        const char* what;
        std::string text;
        const char* expected;
    } cases[] = {
        {"existence test, quotes and brackets doubled", ifNotExists,
         "if not exists (select * from dbo.sysobjects where id = object_id(N'[sales].[O''x]]]') and "
         "OBJECTPROPERTY(id, N'IsUserTable') = 1)"},
        {"guarded drop of a function", DropObjectScript("F", TObjectKind::okUDF),
         "if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[F]') and xtype in (N'FN', N'IF', "
         "N'TF'))\r\ndrop function [dbo].[F]\r\nGO\r\n\r\n"},
        {"user-defined type taking NULL", AddTypeStatement({"Phone", "varchar(12)", true}),
         "if not exists (select * from dbo.systypes where name = N'Phone')\r\nEXEC sp_addtype N'Phone', "
         "N'varchar(12)', N'NULL'\r\nGO\r\n\r\n"},
        {"user-defined type NOT NULL, quote doubled", AddTypeStatement({"it's", "numeric(10,2)", false}),
         "if not exists (select * from dbo.systypes where name = N'it''s')\r\nEXEC sp_addtype N'it''s', "
         "N'numeric(10,2)', N'NOT NULL'\r\nGO\r\n\r\n"},
        {"plain name argument", TableNameArgument("sync_tmp_Orders"), "'sync_tmp_Orders'"},
        {"qualified name argument", TableNameArgument("Order Details.v2"), "'[dbo].[Order Details.v2]'"},
        {"name argument of a name starting with a digit", TableNameArgument("1st"), "'[dbo].[1st]'"},
        {"identity insert on", IdentityInsertStatement("sync_tmp_A", true),
         "\tIF (select objectproperty(object_id('sync_tmp_A'), 'TableHasIdentity')) = 1 SET IDENTITY_INSERT "
         "[dbo].[sync_tmp_A] ON\r\n"},
        {"identity insert off, escaped", IdentityInsertStatement("a]b", false),
         "\tIF (select objectproperty(object_id('[dbo].[a]]b]'), 'TableHasIdentity')) = 1 SET IDENTITY_INSERT "
         "[dbo].[a]]b] OFF\r\n"},
        {"rename", RenameTableStatement("sync_tmp_it's", "it's"),
         "exec sp_rename '[dbo].[sync_tmp_it''s]','it''s'\r\nGO\r\n\r\n"},
        {"guarded drop of a foreign key", fkDrop,
         "if exists (select * from dbo.sysobjects where id = object_id(N'[sales].[FK_it''s]]]') and "
         "OBJECTPROPERTY(id, N'IsForeignKey') = 1)\r\nALTER TABLE [sales].[Order Lines] DROP CONSTRAINT "
         "[FK_it's]]]\r\nGO\r\n\r\n"},
        {"begin", BeginTranBatch(), "BEGIN TRAN\r\nGO\r\n\r\n"},
        {"commit of an entry", CommitBatch(), "WHILE (@@TRANCOUNT > 0)\r\nCOMMIT\r\nGO\r\n"},
        {"commit of the whole script", CommitBatch(true), "WHILE (@@TRANCOUNT > 0)\r\n\tCOMMIT\r\nGO"},
        {"rollback", RollbackAll, "WHILE (@@TRANCOUNT > 0)\r\nROLLBACK TRAN"},
        {"use", UseDatabaseBatch("Sales]V1"), "use [Sales]]V1]\r\nGO\r\n\r\n"},
    };
    // The label is streamed into the failure message, so a mismatch names its case instead of only
    // an index.
    for (const auto& c : cases) EXPECT_EQ(c.text, c.expected) << c.what;
}

// Each batch of a piece is guarded on its own; a batch that must begin its
// batch runs through EXEC of its exact text, in literals a SQL Server 2000
// can hold.
TEST(Statements, GuardedByMarker) {
    const std::string ifM = "IF OBJECT_ID(N'[dbo].[M''s]]]') IS NOT NULL\r\n";
    // The view text already holds an escaped quote; inside EXEC's literal every quote is doubled
    // once more, giving the four quotes in the expected text.
    const std::string view = "CREATE VIEW v AS\r\nSELECT 'it''s' AS x";
    struct Case {
        const char* what;
        std::string text;
        std::string expected;
    } cases[] = {
        {"statements in a block", "if exists (x)\r\ndrop table [dbo].[T]\r\nGO\r\n\r\nexec sp_rename 'X','T'\r\nGO\r\n",
         ifM + "BEGIN\r\nif exists (x)\r\ndrop table [dbo].[T]\r\nEND\r\nGO\r\n\r\n" + ifM +
             "BEGIN\r\nexec sp_rename 'X','T'\r\nEND\r\nGO\r\n\r\n"},
        {"a module through EXEC, settings kept", "SET QUOTED_IDENTIFIER ON\r\nGO\r\n" + view + "\r\nGO\r\n",
         "SET QUOTED_IDENTIFIER ON\r\nGO\r\n\r\n" + ifM +
             "\tEXEC (N'CREATE VIEW v AS\r\nSELECT ''it''''s'' AS x')\r\nGO\r\n\r\n"},
        {"a trigger after a comment", "-- note\r\ncreate  trigger tr on T for insert as print 1\r\nGO",
         ifM + "\tEXEC (N'-- note\r\ncreate  trigger tr on T for insert as print 1')\r\nGO\r\n\r\n"},
        {"IDENTITY_INSERT is no setting to keep", "SET IDENTITY_INSERT [T] ON\r\nGO\r\n",
         ifM + "BEGIN\r\nSET IDENTITY_INSERT [T] ON\r\nEND\r\nGO\r\n\r\n"},
        {"nothing", "\r\nGO\r\n\r\n", ""},
    };
    // One marker for every case, so each expected text reuses the same guard prefix.
    for (const auto& c : cases) EXPECT_EQ(GuardedByMarker(c.text, "M's]"), c.expected) << c.what;

    // A long module goes in literals of at most 4,000 characters, never
    // cutting a character, that join to its text.
    std::string longView = "CREATE VIEW w AS SELECT '";
    while (longView.size() < 9000) longView += "\xC3\xA9";
    // Start is 25 bytes and each added character is two bytes, so the loop stops at 9001 bytes;
    // this tail brings the text to 9007.
    longView += "' AS y";
    const std::string g = GuardedByMarker(longView, "M");
    const std::string head = "IF OBJECT_ID(N'[dbo].[M]') IS NOT NULL\r\n\tEXEC (";
    // Finding the head at position 0 checks that the output begins with it.
    ASSERT_EQ(g.rfind(head, 0), 0u) << g.substr(0, 80);
    // The last close-and-GO marks where the final literal ends, bounding the parse.
    const size_t close = g.rfind(")\r\nGO\r\n\r\n");
    ASSERT_NE(close, std::string::npos);
    // The literals as the server reads them: N'...' joined by "\r\n\t+ ".
    std::string joined;
    // Parsing starts right after the head, at the first N' literal.
    size_t pieces = 0, at = head.size();
    while (at < close) {
        ASSERT_EQ(g.compare(at, 2, "N'"), 0) << at;
        std::string piece;
        size_t i = at + 2;
        for (; i < close; ++i) {
            // Two quotes in a row are an escaped quote and become one; close is the index of ')',
            // so reading i + 1 stays inside the string.
            if (g[i] == '\'' && g[i + 1] == '\'') {
                piece += '\'';
                ++i;
            } else if (g[i] == '\'') {
                // A lone quote ends this literal.
                break;
            } else {
                piece += g[i];
            }
        }
        size_t chars = 0;
        // Bytes of the form 10xxxxxx continue a multi-byte character, so counting only the other
        // bytes counts characters, not bytes.
        for (char ch : piece) chars += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
        EXPECT_LE(chars, 4000u);
        // A first byte of the form 10xxxxxx would mean the split fell inside a character.
        EXPECT_NE(static_cast<unsigned char>(piece[0]) & 0xC0, 0x80u) << "a cut inside a character";
        joined += piece;
        ++pieces;
        // Moves past the closing quote of this literal.
        at = i + 1;
        // Skips the separator that joins one literal to the next; after the last literal none
        // follows, and the loop stops at close.
        if (g.compare(at, 5, "\r\n\t+ ") == 0) at += 5;
    }
    EXPECT_EQ(pieces, 3u);
    EXPECT_EQ(joined, longView);
}

}  // namespace
}  // namespace qm
