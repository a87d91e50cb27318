#pragma once
// Turns the schema model into T-SQL in the layout of SQL Server 2000's own
// scripting, honouring the two script flag words. Both backends script through
// these functions, so this is the one place that decides what a script looks like.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/server/Records.h"
#include "engine/server/scripting/SchemaModel.h"

namespace qm::scripting {

// "[owner].[name]", each part quoted like QuoteIdent.
std::string QuoteOwnerName(const std::string& owner, const std::string& name);

// A name the server made up for an unnamed constraint: "DF__", "CK__", "PK__",
// "UQ__" or "FK__", table and column fragments, "__" and a hex number (8 or 16
// digits: an object id, different on every server).
bool IsGeneratedConstraintName(std::string_view name);

// A table's script for the flag words (type: ScriptFlag sums, type2: Script2Flag sums).
std::string ScriptTable(const schema::Database& db, const schema::Table& table, int64_t type, int64_t type2);
// A view's, procedure's or function's script.
std::string ScriptModule(const schema::Database& db, const schema::Module& module, int64_t type, int64_t type2);
// The database's CREATE DATABASE script with its options.
std::string ScriptDatabase(const schema::Database& db, int64_t type, int64_t type2);

// The foreign keys of `tables` that reference `target` (target's own keys
// included when target is among them), each with its guarded drop and its
// re-creation as it stands: checked or not, enabled or not.
std::vector<TReferencingKey> ReferencingKeys(const schema::Table& target,
                                             const std::vector<const schema::Table*>& tables);
// A schema-bound view with its guarded drop and its script (text and permissions).
TBoundView BoundView(const schema::Module& view);

// The twenty column properties as the object model reports them.
TColumnsDef ColumnProperties(const schema::Table& table, const schema::Column& column);

// The type as written in a column definition: "[varchar] (20)", "[numeric](10, 2)", ...
std::string ColumnTypeText(const schema::Column& column);

}  // namespace qm::scripting
