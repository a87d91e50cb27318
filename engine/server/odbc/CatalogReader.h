#pragma once
// Reads the schema model from SQL Server's catalog through the SQL Server 2000
// system tables and property functions, which later versions keep as
// compatibility views, so one reader serves every version. Every query opens
// with a tag comment naming it ("/*quillmere:columns*/", ...): it marks our
// queries in a server trace and lets tests answer each one with canned rows.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/server/ObjectModel.h"
#include "engine/server/odbc/OdbcConnection.h"
#include "engine/server/scripting/SchemaModel.h"

namespace qm::odbc {

enum class TObjectClass { Table, View, Procedure, Function };

// One object as the name listing finds it; the detail is read on demand.
struct TCatalogEntry {
    int64_t Id = 0;
    std::string Name;
    std::string Owner;
    std::string XType;  // "U", "V", "P", "FN", "IF", "TF"
    bool SystemObject = false;
};

class TCatalogReader {
public:
    explicit TCatalogReader(ICatalogQuery& query) : Q_(query) {}

    // Server level (any database context).
    std::vector<std::string> Databases();
    // Collation and the thirteen options of a database.
    void DatabaseProperties(schema::Database& db);

    // Database level (the query runs in the database's context).
    std::vector<TCatalogEntry> Objects(TObjectClass kind);
    schema::Table Table(const TCatalogEntry& entry);
    schema::Module Module(const TCatalogEntry& entry, TObjectClass kind);
    // The tables whose foreign keys reference a table (itself included), and
    // the views created WITH SCHEMABINDING that depend on it.
    std::vector<TCatalogEntry> ReferencingTables(const TCatalogEntry& table);
    std::vector<TCatalogEntry> BoundViews(const TCatalogEntry& table);
    void DatabaseFiles(schema::Database& db);
    // The user-defined types (sp_addtype), in the order they were added.
    std::vector<TUserDataType> UserTypes();
    // True when the server still has sp_dboption (SQL Server 2008 R2 and older).
    bool HasSpDboption();

private:
    // Entries from rows of id, name, owner, xtype, IsMSShipped, status.
    std::vector<TCatalogEntry> Entries(const std::string& sql);
    // knownColumns: column names by colid; null reads them when needed.
    std::vector<schema::Permission> Permissions(int64_t id, const std::vector<std::string>* knownColumns);
    ICatalogQuery& Q_;
};

// The statement that sets one database option: sp_dboption where the server
// has it, else the ALTER DATABASE form. The options in effect are needed
// because two of them share the recovery model.
std::string DBOptionStatement(const std::string& database, DBOptionId id, bool value, bool useSpDboption,
                              const std::array<bool, DBOptionCount>& current);

// Column ids named by a sysprotects "columns" bitmap given as hex text: bit 0
// of the first byte means "all columns", any other bit n the column with id n.
// With bit 0 set the other bits name the columns left out.
struct TColumnBitmap {
    bool AllColumns = true;
    std::vector<int> ColumnIds;
};
TColumnBitmap ParseColumnBitmap(const std::string& hex);

}  // namespace qm::odbc
