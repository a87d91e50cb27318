#pragma once
// The T-SQL statements the engine writes around the scripter's object texts:
// existence tests, guarded drops, the pieces of a table rebuild and the
// transaction frames. Each text is written here once and pinned by a test.

#include <array>
#include <string>
#include <string_view>

#include "engine/server/ObjectModel.h"
#include "engine/server/Records.h"

namespace qm {

// "Lead (select * from dbo.sysobjects where id = object_id(N'[owner].[name]')
// and <kind test>)", Lead being "if exists" or "if not exists".
void AppendExistenceTest(std::string& Out, std::string_view Lead, std::string_view Owner, std::string_view Name,
                         TObjectKind Kind);
// The existence test, "drop <kind> [owner].[name]" and the batch end.
void AppendGuardedDrop(std::string& Out, std::string_view Owner, std::string_view Name, TObjectKind Kind);

// "ALTER TABLE [owner].[table] DROP CONSTRAINT [name]" and the batch end,
// guarded by the foreign key's existence.
void AppendGuardedForeignKeyDrop(std::string& Out, std::string_view Owner, std::string_view Table,
                                 std::string_view Name);

// The guarded drop of a destination-only object, owner dbo.
std::string DropObjectScript(const std::string& Name, TObjectKind Kind);

// The argument object_id() and sp_rename read as a possibly qualified name:
// 'name' for a plain identifier, '[dbo].[name]' otherwise (still a literal).
std::string TableNameArgument(const std::string& Name);
// "\tIF ... SET IDENTITY_INSERT [dbo].[X] ON|OFF" for a table that has an
// identity column, tested when the line runs.
std::string IdentityInsertStatement(const std::string& Table, bool On);
// "exec sp_rename 'X','T'" and the batch end.
std::string RenameTableStatement(const std::string& From, const std::string& To);

// "if not exists (select * from dbo.systypes where name = N'T')", then
// "EXEC sp_addtype N'T', N'base', N'NULL'" (or N'NOT NULL') and the batch end.
std::string AddTypeStatement(const TUserDataType& Type);
// The guards of a table rebuild (table T, temporary table X, marker M; owner
// dbo). M exists only between a copy into X that holds every row of T (or a
// T that does not exist yet) and the end of the rebuild; whatever drops T or
// builds on the drop runs only while it does. The guards are tests of what
// exists, never of how far a script got, so they hold whatever error ended
// an earlier batch and whether or not that error ended the transaction.
//
// The batch after the copy: switches IDENTITY_INSERT on X off (a copy ended
// by an error leaves it on, which would refuse the next table's copy) and
// creates M when X holds as many rows as T, or when there is no T.
std::string CopyCheckBatch(const std::string& Table, const std::string& Temp, const std::string& Marker);
// Raises "T: the copy holds n of m rows; the table was left as it is" when T
// exists and M does not.
std::string CopyRefusalBatch(const std::string& Table, const std::string& Temp, const std::string& Marker);
// Each batch of Text, run only while M exists: "IF ... BEGIN <batch> END",
// or "IF ... EXEC (N'<batch>')" for a batch that must stand alone (CREATE
// VIEW, PROCEDURE, FUNCTION, TRIGGER, DEFAULT, RULE). Batches of SET
// statements alone are kept as they are.
std::string GuardedByMarker(const std::string& Text, const std::string& Marker);
// Drops M when T still exists after its drop (which then failed), so that
// neither the rename nor the rest of the definition touch the old table.
std::string DropFailedCheckBatch(const std::string& Table, const std::string& Marker);
// "IF OBJECT_ID(N'[dbo].[M]') IS NOT NULL DROP TABLE [dbo].[M]" as a batch.
std::string DropMarkerBatch(const std::string& Marker);

// Transaction frames: the opening batch, the closing commit batch (Indent puts
// a TAB before COMMIT, as the whole-script frame writes it) and the rollback
// of whatever is open.
std::string BeginTranBatch();
std::string CommitBatch(bool Indent = false);
inline constexpr const char* RollbackAll = "WHILE (@@TRANCOUNT > 0)\r\nROLLBACK TRAN";
// "use [db]" as a batch of its own.
std::string UseDatabaseBatch(const std::string& Database);

// The placeholders of the database creation template, filled when it runs.
inline constexpr const char* DatabaseNamePlaceholder = "%database_name%";
inline constexpr const char* DatabaseFolderPlaceholder = "%database_filepath%";
// The template that drops and creates a database with the placeholders for
// its name and folder, then sets its collation and its thirteen options.
std::string DatabaseCreationTemplate(const std::string& Collation, const std::array<bool, DBOptionCount>& Options);

}  // namespace qm
