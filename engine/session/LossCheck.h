#pragma once
// The read-only queries behind the loss report: for a table the run rebuilds,
// which rows of which column the copy (INSERT ... SELECT CONVERT) would change
// or refuse. Only forms SQL Server 2000 offers are used (COUNT(*), TOP, LEN,
// DATALENGTH, ROUND, ISNUMERIC, ISDATE, CONVERT, comparisons), so the sandbox
// runs them too.

#include <optional>
#include <string>
#include <vector>

#include "engine/server/Cancel.h"
#include "engine/server/ObjectModel.h"
#include "engine/session/LossReport.h"

namespace qm {

// One count to make: the rows of Column matching Where lose in the given way.
// Where is empty when every row does (a new NOT NULL column).
struct TLossProbe {
    std::string Column;
    TLossKind Kind = TLossKind::Truncated;
    std::string OldType, NewType;
    std::string Where;
};

// The type as a column definition reads ("varchar(20)", "numeric(10,2)", "int").
std::string ColumnTypeText(const TColumnsDef& Column);

// The probes of a table whose destination columns are OldColumns and whose
// rebuilt columns are NewColumns, paired the way the table copy pairs them.
std::vector<TLossProbe> LossProbes(const std::vector<TColumnsDef>& NewColumns,
                                   const std::vector<TColumnsDef>& OldColumns);

// Counts the probes on the destination table (owner dbo) and takes up to three
// primary key values of the losing rows. Empty when the table holds no rows or
// nothing loses. Cancel is tested before every query.
std::optional<TTableLoss> CheckTableLoss(IDatabase& Db, const std::string& Table,
                                         const std::vector<TColumnsDef>& OldColumns,
                                         const std::vector<TLossProbe>& Probes, const TCancelFlag* Cancel);

// The rows of a destination table (for one the run drops).
int64_t CountRows(IDatabase& Db, const std::string& Table);

// The GRANT and DENY statements of a permission script, one per line, trimmed.
std::vector<std::string> PermissionStatements(const std::string& Script);

}  // namespace qm
