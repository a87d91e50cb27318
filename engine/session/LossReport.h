#pragma once
// What a synchronisation run would lose: per rebuilt table and column, the
// rows whose values would change or be refused, with examples of their
// primary key; the destination-only objects the run drops; the permissions it
// does not keep. Empty when nothing would be lost.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/server/Records.h"

namespace qm {

enum class TLossKind {
    Truncated,         // a character or binary value longer than the new length
    Rounded,           // digits beyond the new scale
    Overflow,          // a value outside the new precision or integer range
    ConversionFails,   // text that does not read as a number or date of the new type
    NullIntoNotNull,   // NULL in a column that becomes NOT NULL
    NewNotNullColumn,  // a new NOT NULL column without a default (every row)
    DroppedColumn,     // a value in a column the new structure no longer has
};

// "truncated", "rounded", ...: the word the report and the JSON output use.
const char* LossKindWord(TLossKind Kind);

struct TColumnLoss {
    std::string Column;
    TLossKind Kind = TLossKind::Truncated;
    std::string OldType, NewType;       // empty where the column does not exist on that side
    int64_t Rows = 0;                   // rows that lose
    std::vector<std::string> Examples;  // up to three primary key values of those rows, in key order
};

struct TTableLoss {
    std::string Table;
    int64_t Rows = 0;     // rows the table holds
    bool HasKey = false;  // false: no examples can be given
    std::vector<TColumnLoss> Columns;
};

// A destination-only object the run drops.
struct TDroppedObject {
    std::string Name;
    TObjectKind Kind = TObjectKind::okTable;
    int64_t Rows = -1;  // a table's rows; -1 for the other kinds
};

// A GRANT or DENY of the destination object that the run does not put back.
struct TLostPermission {
    std::string Name;
    TObjectKind Kind = TObjectKind::okTable;
    std::string Statement;
};

// A user-defined type a rebuilt table uses that the run cannot make in the
// destination: the entries of its tables would fail.
struct TMissingType {
    std::string Name;
    std::string Table;   // the first table of the run that uses it
    std::string Reason;  // why the script cannot create it
};

struct TLossReport {
    std::vector<TTableLoss> Tables;
    std::vector<TDroppedObject> Dropped;
    std::vector<TLostPermission> Permissions;
    std::vector<TMissingType> Types;
    // Set when a query of the check failed: nothing is known, so the report
    // is not empty and a run asks (or, on the command line, refuses).
    std::string CheckError;
    bool Empty() const {
        return Tables.empty() && Dropped.empty() && Permissions.empty() && Types.empty() && CheckError.empty();
    }
};

// The report as the command line prints it and the window shows it, lines
// ending in "\n"; empty for an empty report.
std::string LossReportText(const TLossReport& Report);

}  // namespace qm
