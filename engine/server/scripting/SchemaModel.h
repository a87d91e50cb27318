#pragma once
// The schema of one database as both backends read it: the sandbox keeps it
// in memory, the ODBC backend fills it from the catalog. The scripter turns it
// into T-SQL, so scripts look the same whichever backend produced the model.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/server/ObjectModel.h"

namespace qm::schema {

struct Column {
    std::string Name;
    std::string Datatype;          // as declared: a base type or a user-defined type name
    std::string PhysicalDatatype;  // the base type behind Datatype
    // Bytes for sized types (characters for n-types are Length/2 on the server):
    // varchar(20) -> 20, nvarchar(50) -> 100, text/ntext/image -> 16. The
    // scripter writes nvarchar(50) from 100; numeric/decimal use precision/scale.
    int32_t Length = 0;
    int32_t NumericPrecision = 0;
    int32_t NumericScale = 0;
    bool AllowNulls = true;
    bool Identity = false;
    int64_t IdentitySeed = 1;
    int64_t IdentityIncrement = 1;
    bool NotForRepl = false;  // identity NOT FOR REPLICATION
    bool IsRowGuidCol = false;
    bool IsComputed = false;
    std::string ComputedText;  // the expression, as stored, e.g. "([Price] * [Qty])"
    std::string Collation;     // empty: the column has no collation of its own
    std::string DefaultName;   // name of the DEFAULT constraint, empty when none
    std::string DefaultText;   // its expression as stored, e.g. "(0)" or "(getdate())"
    std::string BoundDefault;  // a default object bound with sp_bindefault ("Default" property)
    std::string BoundDefaultOwner;
    std::string Rule;  // a rule bound with sp_bindefault
    std::string RuleOwner;
    bool FullTextIndex = false;
};

struct IndexColumn {
    std::string Name;
    bool Descending = false;
};

// PRIMARY KEY or UNIQUE constraint.
struct KeyConstraint {
    std::string Name;
    bool Primary = false;
    bool Clustered = false;
    std::vector<IndexColumn> Columns;
    int FillFactor = 0;  // 0: server default, not scripted
    bool PadIndex = false;
    bool IgnoreDupKey = false;
    std::string FileGroup = "PRIMARY";
};

struct ForeignKey {
    std::string Name;
    std::vector<std::string> Columns;
    std::string RefOwner = "dbo";
    std::string RefTable;
    std::vector<std::string> RefColumns;
    bool CascadeDelete = false;
    bool CascadeUpdate = false;
    bool NotForReplication = false;
    bool Disabled = false;  // NOCHECK CONSTRAINT
    // Added WITH NOCHECK: the rows it had then were never checked. A disabled
    // key is never trusted either.
    bool NotTrusted = false;
};

struct CheckConstraint {
    std::string Name;
    std::string Expression;  // as stored, e.g. "([Qty] > 0)"
    bool NotForReplication = false;
    bool Disabled = false;
};

// A plain index (not backing a constraint).
struct Index {
    std::string Name;
    bool Unique = false;
    bool Clustered = false;
    std::vector<IndexColumn> Columns;
    int FillFactor = 0;
    bool PadIndex = false;
    bool IgnoreDupKey = false;
    std::string FileGroup = "PRIMARY";
};

struct Permission {
    bool Deny = false;                 // GRANT when false
    std::string Privilege;             // "SELECT", "INSERT", "UPDATE", "DELETE", "REFERENCES", "EXECUTE"
    std::vector<std::string> Columns;  // column-level permission when not empty
    std::string Grantee;               // user or role, e.g. "public"
    bool WithGrantOption = false;
};

// The CREATE text of a trigger, view, procedure or function exactly as it was
// written, with the session settings it was created under.
struct ModuleText {
    std::string Text;
    bool QuotedIdentifier = true;
    bool AnsiNulls = true;
};

struct Trigger {
    std::string Owner = "dbo";
    std::string Name;
    ModuleText Body;
};

struct Table {
    std::string Owner = "dbo";
    std::string Name;
    bool SystemObject = false;
    std::vector<Column> Columns;
    std::string FileGroup = "PRIMARY";
    std::string TextImageFileGroup;  // set when the table has text/ntext/image columns
    std::optional<KeyConstraint> PrimaryKey;
    std::vector<KeyConstraint> UniqueKeys;
    std::vector<ForeignKey> ForeignKeys;
    std::vector<CheckConstraint> Checks;
    std::vector<Index> Indexes;
    std::vector<Trigger> Triggers;
    std::vector<Permission> Permissions;
};

enum class ModuleKind { View, Procedure, Function };

struct Module {
    ModuleKind Kind = ModuleKind::View;
    std::string Owner = "dbo";
    std::string Name;
    bool SystemObject = false;
    ModuleText Body;
    std::string FunctionType;  // "FN" scalar, "IF" inline table, "TF" multi-statement table
    // Views: created WITH SCHEMABINDING, so the tables it reads cannot be
    // dropped while it stands; Indexed: it has indexes, which its script does
    // not carry.
    bool SchemaBound = false;
    bool Indexed = false;
    std::vector<Permission> Permissions;
};

struct DatabaseFile {
    std::string LogicalName;
    std::string FileName;
    int SizeMB = 1;
    std::string Growth = "10%";
};

struct Database {
    std::string Name;
    std::string Collation = "SQL_Latin1_General_CP1_CI_AS";
    std::array<bool, DBOptionCount> Options{};  // indexed by DBOptionId
    std::vector<DatabaseFile> DataFiles;
    std::vector<DatabaseFile> LogFiles;
    std::vector<Table> Tables;
    std::vector<Module> Views;
    std::vector<Module> Procedures;
    std::vector<Module> Functions;
};

}  // namespace qm::schema
