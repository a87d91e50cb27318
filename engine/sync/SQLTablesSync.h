#pragma once
// Table synchronisation. A table is never altered in place: it is rebuilt
// through a temporary table so that its rows survive any change of structure.
// The fragment of one table is five pieces: create the temporary table, copy
// the rows into it (converting changed columns), drop the table, rename the
// temporary table, and apply the rest of the definition.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/sync/SQLDBOSync.h"

namespace qm {

// The old column whose values the copy reads into new column New (matched by
// name, ignoring case); null when New gets no value from the copy.
const TColumnsDef* CopiedFrom(const TColumnsDef& New, const std::vector<TColumnsDef>& OldColumns);
// True when the copy reads Old into New through CONVERT (the type, length,
// precision or scale differs) rather than as it is.
bool CopyConverts(const TColumnsDef& New, const TColumnsDef& Old);

// The temporary table of a rebuild is Prefix + Table, and the marker of its
// verified copy that table's name + "_copied", while a name fits the server's
// 128 characters. A longer one keeps the prefix, the start of the table's
// name and "_" with eight hexadecimal digits of a hash of the whole name.
std::string RebuildTempName(const std::string& Prefix, const std::string& Table);
std::string RebuildMarkerName(const std::string& Prefix, const std::string& Table);

class TSQLTablesSync : public TSQLDBOSync {
public:
    TSQLTablesSync() : TSQLDBOSync(TObjectKind::okTable) {}

    // The temporary table of T is RebuildTempName(TempTablePrefix, T). An empty prefix would
    // make it the table itself, so every table then fails at the first piece.
    std::string TempTablePrefix;
    // When off, every table fails at the copy step.
    bool TransferData = true;
    // Guards the drop, the rename and the rest of the definition by a check
    // that the copy holds every row, so that a script run as one text never
    // drops a table whose copy failed. Off, a fragment is the five pieces
    // alone (a snapshot's entries run only on a database without the table).
    bool GuardedRebuild = true;

    TOnTempTableSyncScript OnCreateTempTable;
    TOnTempTableSyncScript OnCopyDataToTempTable;
    TOnTableSyncScript OnDropSrcTable;
    TOnTempTableSyncScript OnRenameTempTable;
    TOnTableSyncScript OnGenerateAlterTable;
    TOnTableColumnSyncScript OnColumnsSync;

    void GenerateScript() override;
    // The tables the last GenerateScript rebuilt from the source (names
    // folded by UpperCase), as opposed to the ones it dropped.
    std::set<std::string> RebuiltTables() const {
        std::set<std::string> names;
        for (const auto& [name, position] : Rebuilt_) names.insert(name);
        return names;
    }

private:
    // The whole fragment of table T; false (with the log message reported)
    // when one of the pieces failed.
    bool TableFragment(const std::string& T, int Position, std::string& Fragment);

    bool TempTablePiece(const std::string& T, const std::string& X, std::string& Piece);
    bool CopyDataPiece(const std::string& T, const std::string& X, std::string& Piece);
    void AddColumnLists(const std::string& T, const std::string& X, std::string& Piece, std::string& InsertList,
                        std::string& SelectList);
    bool DropTablePiece(const std::string& T, std::string& Piece);
    bool RenamePiece(const std::string& T, const std::string& X, std::string& Piece);
    bool AlterTablePiece(const std::string& T, std::string& Piece);

    // Reads what references table T in the destination (foreign keys of other
    // tables, views bound to it) into the drops and re-creations of its
    // rebuild. Throws EServerError naming a key or view that cannot be put
    // back, so the table fails before anything of it is scripted.
    void ReadDependents(const std::string& T, int Position);

    // The columns of a collection's current table; empty without one.
    static std::vector<TColumnsDef> CurrentColumns(TSQLTable& Tables);

    // Tables this run rebuilds from the source (folded name -> position in CmpList).
    std::map<std::string, int> Rebuilt_;
    // Of the current table: statements before its drop, and after its own definition.
    std::string DropDependents_;
    std::string RecreateDependents_;
};

}  // namespace qm
