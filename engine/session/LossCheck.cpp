/*
 * Works out, before a table is rebuilt, which of its rows the rebuild would change or lose, and
 * turns the findings into a report. LossProbes pairs each new column with the old column it is
 * copied from and yields probes, each a WHERE condition over the old table that picks the rows a
 * change would hurt. TypeOf reduces a column to a category with its sizes and limits, and
 * TypeProbes reads those to choose the conditions. CheckTableLoss runs the probes as COUNT queries
 * and fetches up to three primary-key examples for each. LossReportText formats the result
 * together with the dropped objects, lost permissions and missing types.
 */
#include "engine/session/LossCheck.h"

#include <algorithm>
#include <cstdlib>

#include "engine/server/TextHelpers.h"
#include "engine/server/scripting/SqlText.h"
#include "engine/sync/SQLTablesSync.h"

namespace qm {

namespace {

// The categories decide which conversions get probed. Other covers every unlisted type, and a new
// column of that category gets no type probe.
enum class TCat { Chars, Binary, Integer, Exact, Approx, DateTime, Other };

struct TType {
    std::string Base;  // lower case
    TCat Cat = TCat::Other;
    bool Large = false;              // text, ntext, image, (max): no length limit worth testing
    bool Lob = false;                // text, ntext, image: no CONVERT to a number or date
    int BytesPerChar = 1;            // 2 for nchar, nvarchar, ntext
    int64_t Size = 0;                // characters (Chars) or bytes (Binary)
    int Precision = 0, Scale = 0;    // Exact (money as 19,4; smallmoney as 10,4) and Integer (scale 0)
    int64_t Lo = 0, Hi = 0;          // Integer ranges
    const char* MoneyMax = nullptr;  // money types: their exact limit
};

// The physical type wins when it is given, so a user-defined type is judged by its base type. A
// Length of -1 marks (max) and counts as Large. An unlisted type, such as uniqueidentifier, keeps
// category Other.
TType TypeOf(const TColumnsDef& C) {
    TType t;
    t.Base = LowerCase(IsBlank(C.PhysicalDatatype) ? C.Datatype : C.PhysicalDatatype);
    const std::string& b = t.Base;
    if (b == "char" || b == "varchar" || b == "nchar" || b == "nvarchar" || b == "text" || b == "ntext") {
        t.Cat = TCat::Chars;
        t.BytesPerChar = b[0] == 'n' ? 2 : 1;
        t.Lob = b == "text" || b == "ntext";
        t.Large = t.Lob || C.Length == -1;
        t.Size = C.Length;
    } else if (b == "binary" || b == "varbinary" || b == "image") {
        t.Cat = TCat::Binary;
        t.Lob = b == "image";
        t.Large = t.Lob || C.Length == -1;
        t.Size = C.Length;
    } else if (b == "bit" || b == "tinyint" || b == "smallint" || b == "int" || b == "bigint") {
        t.Cat = TCat::Integer;
        if (b == "bit") t.Lo = 0, t.Hi = 1, t.Precision = 1;
        if (b == "tinyint") t.Lo = 0, t.Hi = 255, t.Precision = 3;
        if (b == "smallint") t.Lo = -32768, t.Hi = 32767, t.Precision = 5;
        // Written as -2147483647 - 1 because 2147483648 does not fit an int literal.
        if (b == "int") t.Lo = -2147483647 - 1, t.Hi = 2147483647, t.Precision = 10;
        if (b == "bigint") t.Lo = INT64_MIN, t.Hi = INT64_MAX, t.Precision = 19;
    } else if (b == "numeric" || b == "decimal") {
        t.Cat = TCat::Exact;
        t.Precision = C.NumericPrecision;
        t.Scale = C.NumericScale;
    } else if (b == "money" || b == "smallmoney") {
        t.Cat = TCat::Exact;
        t.Precision = b == "money" ? 19 : 10;
        t.Scale = 4;
        t.MoneyMax = b == "money" ? "922337203685477.5807" : "214748.3647";
    } else if (b == "float" || b == "real") {
        t.Cat = TCat::Approx;
    } else if (b == "datetime" || b == "smalldatetime") {
        t.Cat = TCat::DateTime;
    }
    return t;
}

// The longest text CONVERT(varchar, v) gives for a value of the type; 0 when unknown.
int64_t TextWidth(const TType& T) {
    switch (T.Cat) {
        case TCat::Integer:
            // The digits of the wider end, sign included: int gives 11 for "-2147483648", and
            // tinyint gives 3 for "255".
            return static_cast<int64_t>(std::max(std::to_string(T.Lo).size(), std::to_string(T.Hi).size()));
        case TCat::Exact: return T.Precision + 2;  // sign and decimal point
        case TCat::DateTime: return 19;            // "Jan  1 2000 12:00AM"
        default: return 0;
    }
}

// 10^k - 0.5 * 10^-s: the smallest magnitude that rounds to k integer digits
// at scale s; "" when the literal would need more than 38 digits.
std::string RoundingLimit(int K, int S) {
    // The literal has K + S + 1 digits. K=3, S=2 gives "999.995": anything from there up rounds to
    // 1000.00, which has four integer digits. K=0, S=2 gives "0.995".
    if (K + S + 1 > 38) return {};
    std::string text = K == 0 ? "0" : std::string(static_cast<size_t>(K), '9');
    text += "." + std::string(static_cast<size_t>(S), '9') + "5";
    return text;
}

std::string PowerOfTen(int K) {
    // PowerOfTen(3) is "1000".
    return "1" + std::string(static_cast<size_t>(K), '0');
}

// The integers just outside a range, as literals (the range may be bigint's).
std::string Below(int64_t Lo) {
    // Lo - 1 and Hi + 1 would overflow at bigint's ends, so those two values are written directly
    // as literals.
    return Lo == INT64_MIN ? "-9223372036854775809" : std::to_string(Lo - 1);
}
std::string Above(int64_t Hi) {
    return Hi == INT64_MAX ? "9223372036854775808" : std::to_string(Hi + 1);
}

// True when every value of an exact type with K integer digits fits the range.
bool DigitsFit(int K, int64_t Lo, int64_t Hi) {
    // 10^19 - 1 does not fit an int64, so more than 18 digits never fits. K=3 gives 999, which
    // fits smallint but not tinyint.
    if (K > 18) return false;
    int64_t max = 1;
    for (int i = 0; i < K; ++i) max *= 10;
    return max - 1 <= Hi && -(max - 1) >= Lo;
}

// Probes of a copied column whose type changes. Text and ntext into a number
// or a date get none: the server refuses that conversion outright (and
// ISNUMERIC and ISDATE do not take them), so the table's entry fails and is
// rolled back whole instead of losing rows.
void TypeProbes(const TColumnsDef& N, const TColumnsDef& O, std::vector<TLossProbe>& Out) {
    // v is the old column, the one the probes read. Each condition is prefixed with "v IS NOT NULL
    // AND", so NULL values are never counted.
    const TType nt = TypeOf(N), ot = TypeOf(O);
    const std::string v = QuoteIdent(O.Name);
    auto add = [&](TLossKind kind, const std::string& where) {
        Out.push_back({N.Name, kind, ColumnTypeText(O), ColumnTypeText(N), v + " IS NOT NULL AND " + where});
    };
    switch (nt.Cat) {
        case TCat::Chars:
            if (nt.Large) return;
            if (ot.Cat == TCat::Chars) {
                // A (max) or LOB source has no declared size, so its bytes are compared instead:
                // ntext into nvarchar(100) is probed with DATALENGTH > 200.
                if (ot.Large)
                    add(TLossKind::Truncated, "DATALENGTH(" + v + ") > " + std::to_string(nt.Size * ot.BytesPerChar));
                else if (ot.Size > nt.Size)
                    // LEN leaves trailing blanks out: padding cut off loses nothing.
                    add(TLossKind::Truncated, "LEN(" + v + ") > " + std::to_string(nt.Size));
            } else if (ot.Cat == TCat::Binary) {
                // Binary into text is measured in bytes of the new column: varbinary(50) into
                // nchar(20) is probed with DATALENGTH > 40.
                if (ot.Large || ot.Size > nt.Size * nt.BytesPerChar)
                    add(TLossKind::Truncated, "DATALENGTH(" + v + ") > " + std::to_string(nt.Size * nt.BytesPerChar));
            } else if (TextWidth(ot) > nt.Size) {
                add(TLossKind::Truncated, "LEN(CONVERT(varchar(60), " + v + ")) > " + std::to_string(nt.Size));
            }
            return;
        case TCat::Binary:
            if (nt.Large) return;
            // The source size is in bytes, so nchar(10) counts as 20 bytes: it is probed against
            // binary(16) but not against binary(20).
            if ((ot.Cat == TCat::Binary || ot.Cat == TCat::Chars) && (ot.Large || ot.Size * ot.BytesPerChar > nt.Size))
                add(TLossKind::Truncated, "DATALENGTH(" + v + ") > " + std::to_string(nt.Size));
            return;
        case TCat::Integer:
            if (ot.Cat == TCat::Chars && !ot.Lob) {
                // ISNUMERIC is wider than a conversion to an integer: it takes
                // "1e5", "1.5", "$", "," and values beyond the range, so those
                // are not counted.
                add(TLossKind::ConversionFails, "ISNUMERIC(" + v + ") = 0");
            } else if (ot.Cat == TCat::Integer) {
                // Into bit, any value other than 0 and 1 counts as overflow. Otherwise a probe is
                // added only when the old range reaches past the new one: int into smallint checks
                // v < -32768 OR v > 32767.
                if (nt.Base == "bit" && ot.Base != "bit")
                    add(TLossKind::Overflow, v + " <> 0 AND " + v + " <> 1");
                else if (ot.Lo < nt.Lo || ot.Hi > nt.Hi)
                    add(TLossKind::Overflow,
                        "(" + v + " < " + std::to_string(nt.Lo) + " OR " + v + " > " + std::to_string(nt.Hi) + ")");
            } else if (ot.Cat == TCat::Exact || ot.Cat == TCat::Approx) {
                if (nt.Base == "bit") {
                    add(TLossKind::Overflow, v + " <> 0 AND " + v + " <> 1");
                    return;
                }
                // The conversion to an integer cuts the fraction off.
                if (ot.Cat == TCat::Exact && ot.Scale > 0) add(TLossKind::Rounded, "ROUND(" + v + ", 0, 1) <> " + v);
                // A decimal whose integer digits all fit needs no range probe: decimal(4,0) into
                // smallint tops out at 9999.
                if (ot.Cat == TCat::Exact && DigitsFit(ot.Precision - ot.Scale, nt.Lo, nt.Hi)) return;
                // The fraction is cut before the range applies, so 32767.9 becomes 32767 and fits
                // smallint. Only values at or past Hi + 1 or Lo - 1 overflow, hence the <= Below
                // and >= Above comparisons.
                add(TLossKind::Overflow, "(" + v + " <= " + Below(nt.Lo) + " OR " + v + " >= " + Above(nt.Hi) + ")");
            }
            return;
        case TCat::Exact: {
            if (ot.Cat == TCat::Chars && !ot.Lob) {
                add(TLossKind::ConversionFails, "ISNUMERIC(" + v + ") = 0");
                return;
            }
            if (ot.Cat != TCat::Integer && ot.Cat != TCat::Exact && ot.Cat != TCat::Approx) return;
            // The third ROUND argument cuts instead of rounding, so a value with digits beyond the
            // new scale differs from its cut form: 1.239 at scale 2 cuts to 1.23 and is counted.
            const bool rounds = ot.Cat == TCat::Exact && ot.Scale > nt.Scale;
            if (rounds) add(TLossKind::Rounded, "ROUND(" + v + ", " + std::to_string(nt.Scale) + ", 1) <> " + v);
            // Money has a fixed limit rather than a digit count. A float, or a source with more
            // integer digits than the money type (15 for money, 6 for smallmoney), is compared
            // with that limit.
            if (nt.MoneyMax) {
                if (ot.Cat == TCat::Approx || ot.Precision - ot.Scale > nt.Precision - nt.Scale)
                    add(TLossKind::Overflow, "(" + v + " > " + nt.MoneyMax + " OR " + v + " < -" + nt.MoneyMax + ")");
                return;
            }
            // k and oldK count integer digits. A source with fewer integer digits cannot overflow,
            // and one with as many cannot either unless the value rounds up at the new scale.
            // Floats are always probed.
            const int k = nt.Precision - nt.Scale, oldK = ot.Precision - ot.Scale;
            if (ot.Cat != TCat::Approx && oldK < k) return;
            if (ot.Cat != TCat::Approx && oldK == k && !rounds) return;
            // A value rounded up at the new scale can reach the next power of ten.
            std::string limit = rounds ? RoundingLimit(k, nt.Scale) : std::string();
            // Without rounding, or when the rounding literal would pass 38 digits, the limit is
            // 10^k: decimal(6,2) into decimal(5,2) checks v >= 1000 OR v <= -1000. When k is 38 or
            // more, no literal can be written and no probe is made.
            if (limit.empty()) {
                if (k >= 38) return;
                limit = PowerOfTen(k);
            }
            // With rounding, decimal(5,3) into decimal(4,2) checks v >= 99.995 OR v <= -99.995.
            add(TLossKind::Overflow, "(" + v + " >= " + limit + " OR " + v + " <= -" + limit + ")");
            return;
        }
        case TCat::Approx:
            if (ot.Cat == TCat::Chars && !ot.Lob) add(TLossKind::ConversionFails, "ISNUMERIC(" + v + ") = 0");
            return;
        case TCat::DateTime:
            // ISDATE reads the text under the session's language and date
            // format, as the conversion does; the two agree only under the
            // same settings.
            if (ot.Cat == TCat::Chars && !ot.Lob) add(TLossKind::ConversionFails, "ISDATE(" + v + ") = 0");
            return;
        case TCat::Other: return;
    }
}

bool IsTimestamp(const TColumnsDef& C) {
    return SameText(C.Datatype, "timestamp") || SameText(C.PhysicalDatatype, "timestamp");
}

// Reads the first column of the first row as text. An empty result or a NULL in that place throws
// EServerError naming the query.
std::string Count(IDatabase& Db, const std::string& Text) {
    const auto rows = Db.ExecuteWithResults(Text);
    if (rows.empty() || rows[0].empty() || !rows[0][0]) throw EServerError("No count returned by: " + Text);
    return *rows[0][0];
}

}  // namespace

const char* LossKindWord(TLossKind Kind) {
    switch (Kind) {
        case TLossKind::Truncated: return "truncated";
        case TLossKind::Rounded: return "rounded";
        case TLossKind::Overflow: return "overflow";
        case TLossKind::ConversionFails: return "conversion fails";
        case TLossKind::NullIntoNotNull: return "NULL into NOT NULL";
        case TLossKind::NewNotNullColumn: return "new NOT NULL column without default";
        case TLossKind::DroppedColumn: return "column dropped";
    }
    return "";
}

std::string ColumnTypeText(const TColumnsDef& C) {
    const TType t = TypeOf(C);
    std::string text = C.Datatype;
    if (!SameText(C.Datatype, t.Base)) return text;  // a user-defined type speaks for itself
    // Lengths are shown only for sized types: varchar of length 20 gives "varchar(20)", length -1
    // gives "varchar(max)", text shows no length, and decimal adds precision and scale, as in
    // "decimal(10,2)".
    if ((t.Cat == TCat::Chars || t.Cat == TCat::Binary) && !t.Large) text += "(" + std::to_string(C.Length) + ")";
    if (C.Length == -1 && (t.Base == "varchar" || t.Base == "nvarchar" || t.Base == "varbinary")) text += "(max)";
    if (t.Base == "numeric" || t.Base == "decimal")
        text += "(" + std::to_string(C.NumericPrecision) + "," + std::to_string(C.NumericScale) + ")";
    return text;
}

std::vector<TLossProbe> LossProbes(const std::vector<TColumnsDef>& NewColumns,
                                   const std::vector<TColumnsDef>& OldColumns) {
    std::vector<TLossProbe> probes;
    std::vector<const TColumnsDef*> copied;
    for (const TColumnsDef& n : NewColumns) {
        // o is the old column that n is copied from, or null when there is none. The pointers into
        // OldColumns are kept so the dropped-column pass below can match them by address.
        const TColumnsDef* o = CopiedFrom(n, OldColumns);
        if (!o) {
            // The copy gives the column nothing: without a default every row is refused.
            const bool filled =
                n.IsComputed || n.Identity || IsTimestamp(n) || n.AllowNulls || !IsBlank(n.DefaultValue);
            // The probe has an empty Where, so CheckTableLoss counts every row of the table for
            // it.
            if (!filled) probes.push_back({n.Name, TLossKind::NewNotNullColumn, "", ColumnTypeText(n), ""});
            continue;
        }
        copied.push_back(o);
        if (o->AllowNulls && !n.AllowNulls)
            probes.push_back({n.Name, TLossKind::NullIntoNotNull, ColumnTypeText(*o), ColumnTypeText(n),
                              QuoteIdent(o->Name) + " IS NULL"});
        if (CopyConverts(n, *o)) TypeProbes(n, *o, probes);
    }
    for (const TColumnsDef& o : OldColumns) {
        // Computed and timestamp values are the server's, not the user's.
        if (o.IsComputed || IsTimestamp(o)) continue;
        // An old column counts as dropped when no new column was copied from it; the probe counts
        // its rows that hold a value.
        if (std::find(copied.begin(), copied.end(), &o) != copied.end()) continue;
        probes.push_back(
            {o.Name, TLossKind::DroppedColumn, ColumnTypeText(o), "", QuoteIdent(o.Name) + " IS NOT NULL"});
    }
    return probes;
}

int64_t CountRows(IDatabase& Db, const std::string& Table) {
    // strtoll gives 0 for text that is not a number.
    return std::strtoll(Count(Db, "SELECT COUNT(*) FROM [dbo]." + QuoteIdent(Table)).c_str(), nullptr, 10);
}

std::optional<TTableLoss> CheckTableLoss(IDatabase& Db, const std::string& Table,
                                         const std::vector<TColumnsDef>& OldColumns,
                                         const std::vector<TLossProbe>& Probes, const TCancelFlag* Cancel) {
    auto checkpoint = [Cancel] {
        if (Cancel) Cancel->Checkpoint();
    };
    // With no probes, no query runs at all; an empty table returns before any probe runs.
    if (Probes.empty()) return std::nullopt;
    checkpoint();
    TTableLoss loss;
    loss.Table = Table;
    loss.Rows = CountRows(Db, Table);
    if (loss.Rows == 0) return std::nullopt;
    const std::string from = " FROM [dbo]." + QuoteIdent(Table);
    std::string keys;
    // The key columns, in OldColumns order, both select and order the examples, so the examples
    // follow the key order.
    for (const TColumnsDef& c : OldColumns)
        if (c.InPrimaryKey) keys += (keys.empty() ? "" : ", ") + QuoteIdent(c.Name);
    loss.HasKey = !keys.empty();
    for (const TLossProbe& p : Probes) {
        checkpoint();
        const std::string where = p.Where.empty() ? "" : " WHERE " + p.Where;
        // A probe with no Where starts at the table's row count and keeps it, while the others are
        // counted. A probe that matches no rows is left out.
        TColumnLoss c{p.Column, p.Kind, p.OldType, p.NewType, loss.Rows, {}};
        if (!p.Where.empty()) c.Rows = std::strtoll(Count(Db, "SELECT COUNT(*)" + from + where).c_str(), nullptr, 10);
        if (c.Rows == 0) continue;
        if (loss.HasKey) {
            checkpoint();
            // Up to three examples. Each row's key values are joined by ", " with NULL spelt out,
            // and a compound key is wrapped in parentheses, as in "(7, NULL)".
            for (const auto& row : Db.ExecuteWithResults("SELECT TOP 3 " + keys + from + where + " ORDER BY " + keys)) {
                std::string example;
                for (size_t i = 0; i < row.size(); ++i)
                    example += (i ? ", " : "") + (row[i] ? *row[i] : std::string("NULL"));
                c.Examples.push_back(row.size() > 1 ? "(" + example + ")" : example);
            }
        }
        loss.Columns.push_back(std::move(c));
    }
    // A table whose probes hit no rows is not reported.
    if (loss.Columns.empty()) return std::nullopt;
    return loss;
}

std::vector<std::string> PermissionStatements(const std::string& Script) {
    std::vector<std::string> out;
    size_t start = 0;
    // The <= test makes the last line count too, whether or not a final LF follows it. A line is
    // kept when, once trimmed, it starts with GRANT or DENY in any case.
    while (start <= Script.size()) {
        size_t end = Script.find('\n', start);
        if (end == std::string::npos) end = Script.size();
        const std::string line = Trim(Script.substr(start, end - start));
        const std::string upper = UpperCase(line.substr(0, 5));
        if (upper == "GRANT" || upper.substr(0, 4) == "DENY") out.push_back(line);
        start = end + 1;
    }
    return out;
}

std::string LossReportText(const TLossReport& Report) {
    if (Report.Empty()) return {};
    std::string out;
    if (!Report.CheckError.empty())
        out +=
            "The check for data loss could not run, so what the run would lose is unknown: " + Report.CheckError + "\n";
    if (!Report.Tables.empty()) out += "Data that the run would change or lose:\n";
    // A table line reads like "  table Orders (120 rows):" and a column line like "    Price
    // (money -> int): overflow, 5 rows; key 5, 9, 12, ...". The "..." means more rows were hit
    // than the examples shown.
    for (const TTableLoss& t : Report.Tables) {
        out += "  table " + t.Table + " (" + std::to_string(t.Rows) + " rows)" +
               (t.HasKey ? "" : ", no primary key for examples") + ":\n";
        for (const TColumnLoss& c : t.Columns) {
            // A new column has no old type and a dropped column has no new type, so only the known
            // type is shown.
            std::string types = c.OldType.empty()   ? c.NewType
                                : c.NewType.empty() ? c.OldType
                                                    : c.OldType + " -> " + c.NewType;
            out += "    " + c.Column + " (" + types + "): " + LossKindWord(c.Kind) + ", " + std::to_string(c.Rows) +
                   " row" + (c.Rows == 1 ? "" : "s");
            if (!c.Examples.empty()) {
                out += "; key ";
                for (size_t i = 0; i < c.Examples.size(); ++i) out += (i ? ", " : "") + c.Examples[i];
                if (c.Rows > static_cast<int64_t>(c.Examples.size())) out += ", ...";
            }
            out += "\n";
        }
    }
    if (!Report.Dropped.empty()) out += "Destination objects the run would drop:\n";
    // A negative Rows means the count is unknown, and it is left out of the line.
    for (const TDroppedObject& d : Report.Dropped)
        out += "  " + KindWord(d.Kind) + " " + d.Name +
               (d.Rows >= 0 ? " (" + std::to_string(d.Rows) + " row" + (d.Rows == 1 ? "" : "s") + ")" : "") + "\n";
    if (!Report.Permissions.empty()) out += "Permissions the run would not keep:\n";
    for (const TLostPermission& p : Report.Permissions)
        out += "  " + KindWord(p.Kind) + " " + p.Name + ": " + p.Statement + "\n";
    if (!Report.Types.empty()) out += "User-defined types the run needs but cannot create:\n";
    for (const TMissingType& t : Report.Types)
        out += "  type " + t.Name + " (used by table " + t.Table + "): " + t.Reason + "\n";
    return out;
}

}  // namespace qm
