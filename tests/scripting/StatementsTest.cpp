// The statement texts written around the scripter's object texts, each pinned
// exactly: servers and users' macros read them.

#include "engine/server/scripting/Statements.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(Statements, ExactTexts) {
    std::string ifNotExists;
    AppendExistenceTest(ifNotExists, "if not exists", "sales", "O'x]", TObjectKind::okTable);
    std::string fkDrop;
    AppendGuardedForeignKeyDrop(fkDrop, "sales", "Order Lines", "FK_it's]");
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
    for (const auto& c : cases) EXPECT_EQ(c.text, c.expected) << c.what;
}

}  // namespace
}  // namespace qm
