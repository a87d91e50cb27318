#include "engine/sync/SQLTablesSync.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <functional>

#include "engine/server/TextHelpers.h"
#include "engine/server/scripting/SqlText.h"
#include "engine/server/scripting/Statements.h"

namespace qm {

namespace {

const std::string CRLF2 = std::string(CRLF) + CRLF;

// Runs one piece builder. An escaping exception (a failing hook included)
// fails the piece, with its text in LastError.
template <class F>
bool RunPiece(const std::string& T, F&& Build, const std::function<void(const std::string&)>& Fail) {
    if (IsBlank(T)) return false;
    try {
        return Build();
    } catch (const std::exception& e) {
        Fail(e.what());
    } catch (const ECancelled&) {
        throw;
    } catch (...) {
        Fail("Unknown error");
    }
    return false;
}

enum class TColumnClass { Sized, Scaled, Timestamp, Plain };

TColumnClass Classify(const std::string& LowerType) {
    static const char* const sized[] = {"varchar", "nvarchar", "text",   "ntext",    "char",
                                        "nchar",   "image",    "binary", "varbinary"};
    for (const char* s : sized)
        if (LowerType == s) return TColumnClass::Sized;
    if (LowerType == "numeric" || LowerType == "decimal") return TColumnClass::Scaled;
    if (LowerType == "timestamp") return TColumnClass::Timestamp;
    return TColumnClass::Plain;
}

// A column's type with its length or precision and scale: "[varchar](5)" as a
// CONVERT target, "varchar(5)" for a message.
std::string TypeText(const TColumnsDef& C, bool Bracketed) {
    std::string t = Bracketed ? "[" + EscapeIdent(C.Datatype) + "]" : C.Datatype;
    const TColumnClass cls = Classify(LowerCase(C.Datatype));
    if (cls == TColumnClass::Sized)
        t += C.Length == -1 ? std::string("(max)") : "(" + std::to_string(C.Length) + ")";
    else if (cls == TColumnClass::Scaled)
        t += "(" + std::to_string(C.NumericPrecision) + "," + std::to_string(C.NumericScale) + ")";
    return t;
}

// The SELECT item that reads old column O for new column N.
std::string SelectItem(const TColumnsDef& N, const TColumnsDef& O) {
    const std::string column = "[" + EscapeIdent(O.Name) + "]";
    if (!CopyConverts(N, O)) return column;
    return "CONVERT(" + TypeText(N, true) + "," + column + ")";
}

}  // namespace

namespace {

constexpr size_t kMaxIdentifier = 128;

size_t CodePoints(std::string_view Text) {
    size_t n = 0;
    for (char c : Text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// The first Count code points of Text.
std::string FirstCodePoints(const std::string& Text, size_t Count) {
    size_t pos = 0;
    for (size_t i = 0; i < Count && pos < Text.size(); ++i) SkipCodePoint(Text, pos);
    return Text.substr(0, pos);
}

std::string ShortName(const std::string& Prefix, const std::string& Table, const std::string& Suffix) {
    if (CodePoints(Prefix) + CodePoints(Table) + CodePoints(Suffix) <= kMaxIdentifier) return Prefix + Table + Suffix;
    // FNV-1a of the name as the server compares it, so the same table always
    // gets the same name.
    uint32_t h = 2166136261u;
    for (unsigned char c : UpperCase(Table)) h = (h ^ c) * 16777619u;
    char hex[10];
    std::snprintf(hex, sizeof hex, "_%08x", h);
    const size_t keep = kMaxIdentifier - CodePoints(Prefix) - CodePoints(Suffix) - 9;
    return Prefix + FirstCodePoints(Table, keep) + hex + Suffix;
}

}  // namespace

std::string RebuildTempName(const std::string& Prefix, const std::string& Table) {
    return ShortName(Prefix, Table, "");
}

std::string RebuildMarkerName(const std::string& Prefix, const std::string& Table) {
    return ShortName(Prefix, Table, "_copied");
}

bool CopyConverts(const TColumnsDef& New, const TColumnsDef& Old) {
    const std::string type = LowerCase(New.Datatype);
    const TColumnClass cls = Classify(type);
    if (type != LowerCase(Old.Datatype)) return true;
    if (cls == TColumnClass::Sized) return New.Length != Old.Length;
    if (cls == TColumnClass::Scaled)
        return New.Length != Old.Length || New.NumericPrecision != Old.NumericPrecision ||
               New.NumericScale != Old.NumericScale;
    return false;
}

const TColumnsDef* CopiedFrom(const TColumnsDef& New, const std::vector<TColumnsDef>& OldColumns) {
    // A new column gets no value from the copy; neither a timestamp nor a
    // computed column can be written.
    if (New.IsComputed || Classify(LowerCase(New.Datatype)) == TColumnClass::Timestamp) return nullptr;
    for (const TColumnsDef& o : OldColumns)
        if (SameText(o.Name, New.Name)) return &o;
    return nullptr;
}

void TSQLTablesSync::GenerateScript() {
    TSQLScriptList& scripts = PrepareScriptList();
    const int n = CmpList().Count();
    Rebuilt_.clear();
    for (int i = 0; i < n; ++i) {
        const TCompare& e = CmpList()[i];
        if (e.Sync && !e.SystemObject && !e.SrcName.empty()) Rebuilt_.emplace(UpperCase(e.SrcName), i);
    }
    for (int i = 0; i < n; ++i) {
        DoProgress(n - 1, i);
        const TCompare& e = CmpList()[i];
        // Unmarked entries and system tables never reach the script, drops included.
        if (!e.Sync || e.SystemObject) continue;
        std::string fragment;
        std::string name;
        if (e.SrcName.empty()) {
            if (e.DstName.empty() || !DropObject) continue;
            name = e.DstName;
            fragment = DropObjectScript(name, TObjectKind::okTable);
        } else {
            name = e.SrcName;
            DoProcess(name);
            if (!TableFragment(name, i, fragment)) continue;
        }
        if (fragment.empty()) continue;
        GenerateHook(name, fragment);
        scripts.Add(name, fragment, TObjectKind::okTable);
    }
    DoProgressDone(n - 1);
}

bool TSQLTablesSync::TableFragment(const std::string& T, int Position, std::string& Fragment) {
    const std::string X = RebuildTempName(TempTablePrefix, T);
    auto fail = [this](const std::string& text) {
        SetLastError(text);
        DoError("");
    };
    std::string p1, p2, p3, p4, p5;
    if (!RunPiece(
            T,
            [&] {
                ReadDependents(T, Position);
                return TempTablePiece(T, X, p1);
            },
            fail)) {
        DoLog(FormatMsg(Msg::TableScript, T));
        return false;
    }
    if (!TransferData || !RunPiece(
                             T, [&] { return CopyDataPiece(T, X, p2); }, fail)) {
        DoLog(FormatMsg(Msg::CopyDataScript, T));
        return false;
    }
    if (!RunPiece(
            T, [&] { return DropTablePiece(T, p3); }, fail)) {
        DoLog(FormatMsg(Msg::DropTableScript, T));
        return false;
    }
    if (!RunPiece(
            T, [&] { return RenamePiece(T, X, p4); }, fail)) {
        DoLog(FormatMsg(Msg::RenameTableScript, T));
        return false;
    }
    if (!RunPiece(
            T, [&] { return AlterTablePiece(T, p5); }, fail)) {
        DoLog(FormatMsg(Msg::AlterTableScript, T));
        return false;
    }
    if (!GuardedRebuild) {
        Fragment = p1 + p2 + p3 + p4 + p5;
        return true;
    }
    // The guards go around the pieces as the hooks left them: a macro that
    // rewrites or empties a piece cannot take away the check of the copy.
    const std::string M = RebuildMarkerName(TempTablePrefix, T);
    Fragment = p1 + p2 + CopyCheckBatch(T, X, M) + CopyRefusalBatch(T, X, M) + GuardedByMarker(p3, M) +
               DropFailedCheckBatch(T, M) + GuardedByMarker(p4, M) + GuardedByMarker(p5, M) + DropMarkerBatch(M);
    return true;
}

namespace {

// Whether a referenced column keeps the type a foreign key was declared
// against: the server wants the same type, length, precision and scale on
// both ends of a key.
bool SameKeyType(const TColumnsDef& A, const TColumnsDef& B) {
    const auto base = [](const TColumnsDef& c) {
        return LowerCase(c.PhysicalDatatype.empty() ? c.Datatype : c.PhysicalDatatype);
    };
    return base(A) == base(B) && A.Length == B.Length && A.NumericPrecision == B.NumericPrecision &&
           A.NumericScale == B.NumericScale;
}

const TColumnsDef* FindColumn(const std::vector<TColumnsDef>& Columns, const std::string& Name) {
    for (const TColumnsDef& c : Columns)
        if (SameText(c.Name, Name)) return &c;
    return nullptr;
}

}  // namespace

void TSQLTablesSync::ReadDependents(const std::string& T, int Position) {
    DropDependents_.clear();
    RecreateDependents_.clear();
    // Nothing can reference a table the destination does not have yet.
    if (!DstObjects().ObjectExists(T)) return;
    DstObjects().SetObjectName(T);
    const std::vector<TReferencingKey> keys = DstTables().ReferencingKeys();
    const std::vector<TBoundView> views = DstTables().BoundViews();
    // The columns are read only for a table that something references.
    std::vector<TColumnsDef> oldColumns, newColumns;
    if (!keys.empty()) oldColumns = CurrentColumns(DstTables());
    SrcObjects().SetObjectName(T);
    if (!keys.empty()) newColumns = CurrentColumns(SrcTables());

    // A referencing table that this script rebuilds earlier carries the
    // source's keys by the time this fragment runs: those are the ones to
    // take down and put back. One rebuilt later replaces its keys itself.
    auto rebuiltBefore = [&](const std::string& Table) {
        const auto it = Rebuilt_.find(UpperCase(Table));
        return it != Rebuilt_.end() && it->second < Position;
    };
    std::vector<TReferencingKey> srcKeys;
    bool anyRebuiltBefore = false;
    for (const auto& [name, at] : Rebuilt_) anyRebuiltBefore = anyRebuiltBefore || (at < Position);
    if (anyRebuiltBefore)
        for (TReferencingKey& k : SrcTables().ReferencingKeys())
            if (!k.SelfReference && rebuiltBefore(k.Table)) srcKeys.push_back(std::move(k));

    for (const TReferencingKey& k : keys) {
        // The table's own keys go with it; its new definition brings its own.
        if (k.SelfReference || rebuiltBefore(k.Table)) continue;
        for (const std::string& col : k.RefColumns) {
            const TColumnsDef* now = FindColumn(newColumns, col);
            if (!now)
                throw EServerError("Foreign key '" + k.Name + "' of table '" + k.Owner + "." + k.Table +
                                   "' references column '" + col + "', which the new structure of table '" + T +
                                   "' does not have.");
            const TColumnsDef* was = FindColumn(oldColumns, col);
            if (was && !SameKeyType(*now, *was))
                throw EServerError("Foreign key '" + k.Name + "' of table '" + k.Owner + "." + k.Table +
                                   "' references column '" + col + "', whose type changes from " +
                                   TypeText(*was, false) + " to " + TypeText(*now, false) + ".");
        }
    }
    for (const TBoundView& v : views) {
        if (v.Indexed)
            throw EServerError("View '" + v.Owner + "." + v.Name + "' is bound to table '" + T +
                               "' WITH SCHEMABINDING and has indexes, which cannot be re-created with it.");
        if (v.CreateScript.empty())
            throw EServerError("View '" + v.Owner + "." + v.Name + "' is bound to table '" + T +
                               "' WITH SCHEMABINDING and its text cannot be read to re-create it.");
    }

    // Views first, each after the views that read it; they come back last,
    // each before the views that read it.
    for (auto v = views.rbegin(); v != views.rend(); ++v) DropDependents_ += v->DropScript;
    for (const TReferencingKey& k : keys) {
        DropDependents_ += k.DropScript;
        if (!k.SelfReference && !rebuiltBefore(k.Table)) RecreateDependents_ += k.CreateScript;
    }
    for (const TReferencingKey& k : srcKeys) {
        const bool dropped = std::any_of(keys.begin(), keys.end(), [&](const TReferencingKey& d) {
            return SameText(d.Name, k.Name) && SameText(d.Table, k.Table);
        });
        if (!dropped) DropDependents_ += k.DropScript;
        RecreateDependents_ += k.CreateScript;
    }
    for (const TBoundView& v : views) RecreateDependents_ += v.CreateScript;
}

bool TSQLTablesSync::TempTablePiece(const std::string& T, const std::string& X, std::string& Piece) {
    using namespace ScriptFlag;
    // Without a prefix the "temporary" table is the table itself, and its
    // drop would throw away the rows before they are copied.
    if (TempTablePrefix.empty()) return false;
    SrcObjects().SetObjectName(T);
    const int64_t type2 = Script2Flag::AnsiFile | (SyncType2 & Script2Flag::NoCollation);
    const std::string drop = Trim(SrcObjects().Script(Drops, type2));
    const std::string create = Trim(SrcObjects().Script(PrimaryObject | NoDRI, type2));
    // Without a creation text there is no temporary table to keep the rows,
    // so the drop and rename must not reach the script.
    if (create.empty()) return false;
    const std::string tempDrop = ReplaceTableName(drop, T, X, false);
    const std::string tempCreate = ReplaceTableName(create, T, X, true);
    // A creation text that does not name the table would create the table
    // itself; the later pieces would then drop it instead of a copy, so the
    // table fails here.
    if (tempCreate == create) return false;
    Piece = tempDrop + CRLF2 + tempCreate + CRLF2;
    if (ScripterOn && OnCreateTempTable) OnCreateTempTable(this, T, X, Piece);
    return true;
}

bool TSQLTablesSync::CopyDataPiece(const std::string& T, const std::string& X, std::string& Piece) {
    Piece.clear();
    AppendExistenceTest(Piece, "if exists", "dbo", T, TObjectKind::okTable);
    Piece += CRLF;
    Piece += std::string("BEGIN") + CRLF;
    Piece += IdentityInsertStatement(X, true) + "\t";
    std::string insertList, selectList;
    AddColumnLists(T, X, Piece, insertList, selectList);
    Piece += "INSERT INTO [dbo].[" + EscapeIdent(X) + "] (" + insertList + ") " + CRLF + "\tSELECT " + selectList +
             CRLF + "\tFROM [dbo].[" + EscapeIdent(T) + "]" + CRLF;
    Piece += IdentityInsertStatement(X, false);
    Piece += std::string("END") + CRLF + "GO" + CRLF + CRLF;
    if (ScripterOn && OnCopyDataToTempTable) OnCopyDataToTempTable(this, T, X, Piece);
    return true;
}

std::vector<TColumnsDef> TSQLTablesSync::CurrentColumns(TSQLTable& Tables) {
    // ListColumns keeps the previous table's columns when nothing is selected.
    if (!Tables.HasCurrentObject()) return {};
    Tables.ListColumns();
    return Tables.Columns;
}

void TSQLTablesSync::AddColumnLists(const std::string& T, const std::string& X, std::string& Piece,
                                    std::string& InsertList, std::string& SelectList) {
    SrcObjects().SetObjectName(T);
    const std::vector<TColumnsDef> newColumns = CurrentColumns(SrcTables());
    std::vector<TColumnsDef> oldColumns;
    if (DstObjects().ObjectExists(T)) {
        DstObjects().SetObjectName(T);
        oldColumns = CurrentColumns(DstTables());
    } else {
        oldColumns = newColumns;
    }
    bool first = true;
    for (const TColumnsDef& col : newColumns) {
        const TColumnsDef* old = CopiedFrom(col, oldColumns);
        if (!old) continue;
        const char* separator = first ? "\r\n" : ",\r\n";
        first = false;
        std::string srcItem = "[" + EscapeIdent(col.Name) + "]";
        std::string dstItem = SelectItem(col, *old);
        if (ScripterOn && OnColumnsSync) OnColumnsSync(this, T, X, col, *old, srcItem, dstItem, Piece);
        InsertList += std::string(separator) + "\t\t" + srcItem;
        SelectList += std::string(separator) + "\t\t" + dstItem;
    }
}

bool TSQLTablesSync::DropTablePiece(const std::string& T, std::string& Piece) {
    // T is still the source's current table.
    const std::string text = Trim(SrcObjects().Script(ScriptFlag::Drops, Script2Flag::AnsiFile));
    // What references the table would block its drop.
    Piece = text.empty() ? std::string() : DropDependents_ + text + CRLF2;
    if (ScripterOn && OnDropSrcTable) OnDropSrcTable(this, T, Piece);
    return true;
}

bool TSQLTablesSync::RenamePiece(const std::string& T, const std::string& X, std::string& Piece) {
    Piece = RenameTableStatement(X, T);
    if (ScripterOn && OnRenameTempTable) OnRenameTempTable(this, T, X, Piece);
    return true;
}

bool TSQLTablesSync::AlterTablePiece(const std::string& T, std::string& Piece) {
    using namespace ScriptFlag;
    int64_t type = SyncType & ~PrimaryObject;
    if (UseDestPermissions) type &= ~ObjectPermissions;
    std::string text = Trim(SrcObjects().Script(type, SyncType2));
    // The destination's grants go back on also when the source has nothing
    // else to add after the rename.
    if (UseDestPermissions && DstObjects().ObjectExists(T)) {
        DstObjects().SetObjectName(T);
        const std::string kept = Trim(DstObjects().Script(ObjectPermissions, SyncType2));
        if (!kept.empty()) text += (text.empty() ? "" : CRLF2) + kept;
    }
    Piece = text.empty() ? std::string() : text + CRLF2;
    // The keys and views taken down before the drop come back once the
    // table's own keys (which they may reference) are in place.
    Piece += RecreateDependents_;
    if (ScripterOn && OnGenerateAlterTable) OnGenerateAlterTable(this, T, Piece);
    return true;
}

}  // namespace qm
