#include "engine/server/SQLDBO.h"

#include "engine/server/TextHelpers.h"

namespace qm {

namespace {
bool LoggedIn(TSQLConnect* c) {
    return c && c->Connected() && c->Connection();
}
}  // namespace

void TSQLDBO::SetDatabase(const std::string& Value) {
    if (!IsBlank(Value) && LoggedIn(Connection_)) {
        try {
            DBLink_ = Connection_->Connection()->Databases().Item(Value);
        } catch (const std::exception& e) {
            SetLastError(e.what());
            DoError(Msg::SetDefaultDatabase);
            return;
        }
    }
    Database_ = Value;
}

void TSQLDBO::SetObjectName(const std::string& Value) {
    ObjectName_ = Value;
    if (!Connection_ || Connection_->DatabaseType() != TDatabaseType::dtMSSQL) return;
    CurrentTable_.reset();
    CurrentModule_.reset();
    if (IsBlank(Value) || !DBLink_) return;
    try {
        SelectItem(Value);
    } catch (const std::exception& e) {
        CurrentTable_.reset();
        CurrentModule_.reset();
        SetLastError(e.what());
        DoError(Msg::SetDefaultTable);
    }
}

void TSQLDBO::SelectItem(const std::string& Name) {
    switch (Kind_) {
        case TObjectKind::okTable: CurrentTable_ = DBLink_->Tables().Item(Name); break;
        case TObjectKind::okView: CurrentModule_ = DBLink_->Views().Item(Name); break;
        case TObjectKind::okStoredProc: CurrentModule_ = DBLink_->StoredProcedures().Item(Name); break;
        case TObjectKind::okUDF: CurrentModule_ = DBLink_->UserDefinedFunctions().Item(Name); break;
    }
}

int TSQLDBO::CollectionCount() {
    switch (Kind_) {
        case TObjectKind::okTable: return DBLink_->Tables().Count();
        case TObjectKind::okView: return DBLink_->Views().Count();
        case TObjectKind::okStoredProc: return DBLink_->StoredProcedures().Count();
        case TObjectKind::okUDF: return DBLink_->UserDefinedFunctions().Count();
    }
    return 0;
}

void TSQLDBO::CollectionRefresh() {
    switch (Kind_) {
        case TObjectKind::okTable: DBLink_->Tables().Refresh(); break;
        case TObjectKind::okView: DBLink_->Views().Refresh(); break;
        case TObjectKind::okStoredProc: DBLink_->StoredProcedures().Refresh(); break;
        case TObjectKind::okUDF: DBLink_->UserDefinedFunctions().Refresh(); break;
    }
}

std::string TSQLDBO::CollectionItemName(int Index) {
    switch (Kind_) {
        case TObjectKind::okTable: return DBLink_->Tables().Item(Index)->Name();
        case TObjectKind::okView: return DBLink_->Views().Item(Index)->Name();
        case TObjectKind::okStoredProc: return DBLink_->StoredProcedures().Item(Index)->Name();
        case TObjectKind::okUDF: return DBLink_->UserDefinedFunctions().Item(Index)->Name();
    }
    return "";
}

bool TSQLDBO::ItemSystemObject(const std::string& Name) {
    switch (Kind_) {
        case TObjectKind::okTable: return DBLink_->Tables().Item(Name)->SystemObject();
        case TObjectKind::okView: return DBLink_->Views().Item(Name)->SystemObject();
        case TObjectKind::okStoredProc: return DBLink_->StoredProcedures().Item(Name)->SystemObject();
        case TObjectKind::okUDF: return DBLink_->UserDefinedFunctions().Item(Name)->SystemObject();
    }
    return false;
}

int TSQLDBO::Count() {
    if (!DBLink_) return 0;
    return CollectionCount();
}

void TSQLDBO::RefreshList() {
    Objects_.clear();
    if (!DBLink_) return;
    try {
        CollectionRefresh();
    } catch (const std::exception& e) {
        SetLastError(e.what());
        DoError("");
    }
    // Failures while listing are the caller's to handle.
    const int n = CollectionCount();
    Objects_.reserve(static_cast<size_t>(n));
    for (int i = 1; i <= n; ++i) Objects_.push_back(ViewPrefix + CollectionItemName(i));
}

bool TSQLDBO::ObjectExists(const std::string& Name) {
    if (!DBLink_ || IsBlank(Name)) return false;
    try {
        switch (Kind_) {
            case TObjectKind::okTable: DBLink_->Tables().Item(Name)->Name(); break;
            case TObjectKind::okView: DBLink_->Views().Item(Name)->Name(); break;
            case TObjectKind::okStoredProc: DBLink_->StoredProcedures().Item(Name)->Name(); break;
            case TObjectKind::okUDF: DBLink_->UserDefinedFunctions().Item(Name)->Name(); break;
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TSQLDBO::IsSystemObject(const std::string& Name) {
    if (!DBLink_ || IsBlank(Name)) return false;
    try {
        return ItemSystemObject(Name);
    } catch (const std::exception& e) {
        SetLastError(e.what());
        DoError("");
        return false;
    }
}

std::string TSQLDBO::Script(int64_t ScriptType, int64_t Script2Type) {
    if (!Connection_ || Connection_->DatabaseType() != TDatabaseType::dtMSSQL) return "";
    try {
        if (CurrentTable_) return CurrentTable_->Script(ScriptType, "", "", Script2Type);
        if (CurrentModule_) return CurrentModule_->Script(ScriptType, "", Script2Type);
    } catch (const std::exception& e) {
        SetLastError(e.what());
        DoError("");
    }
    return "";
}

void TSQLTable::ListColumns() {
    ITable* table = CurrentTable();
    if (!table) return;
    Columns.clear();
    try {
        auto& cols = table->Columns();
        for (int i = 1, n = cols.Count(); i <= n; ++i) Columns.push_back(cols.Item(i)->Properties());
    } catch (const std::exception& e) {
        SetLastError(e.what());
        DoError(Msg::ColumnsList);
    }
}

std::vector<TReferencingKey> TSQLTable::ReferencingKeys() {
    ITable* table = CurrentTable();
    if (!table) throw EServerError("No table '" + ObjectName() + "' is selected.");
    return table->ReferencingKeys();
}

std::vector<TBoundView> TSQLTable::BoundViews() {
    ITable* table = CurrentTable();
    if (!table) throw EServerError("No table '" + ObjectName() + "' is selected.");
    return table->BoundViews();
}

std::unique_ptr<TSQLDBO> MakeCollection(TObjectKind Kind) {
    switch (Kind) {
        case TObjectKind::okTable: return std::make_unique<TSQLTable>();
        case TObjectKind::okView: return std::make_unique<TSQLViews>();
        case TObjectKind::okStoredProc: return std::make_unique<TSQLStoredProcs>();
        case TObjectKind::okUDF: return std::make_unique<TSQLUDF>();
    }
    return std::make_unique<TSQLTable>();
}

TSQLDBOClass::TSQLDBOClass(TObjectKind Kind) : SrcObjects_(MakeCollection(Kind)), DstObjects_(MakeCollection(Kind)) {}

void TSQLDBOClass::SetSrcConnect(TSQLConnect* Value) {
    SrcConnect_ = Value;
    SrcObjects_->SetConnection(Value);
}

void TSQLDBOClass::SetDstConnect(TSQLConnect* Value) {
    DstConnect_ = Value;
    DstObjects_->SetConnection(Value);
    if (!Value) DstDB_.reset();
}

void TSQLDBOClass::SetSrcDBName(const std::string& Value) {
    if (IsBlank(Value) || !LoggedIn(SrcConnect_)) return;
    try {
        SrcDB_ = SrcConnect_->Connection()->Databases().Item(Value);
        SrcDBName_ = Value;
        SrcObjects_->SetDatabase(Value);
    } catch (const std::exception& e) {
        SetLastError(e.what());
        DoError(FormatMsg(Msg::SelectDatabase, Value));
    }
}

void TSQLDBOClass::SetDstDBName(const std::string& Value) {
    if (IsBlank(Value) || !LoggedIn(DstConnect_)) return;
    try {
        DstDB_ = DstConnect_->Connection()->Databases().Item(Value);
        DstDBName_ = Value;
        DstObjects_->SetDatabase(Value);
    } catch (const std::exception& e) {
        SetLastError(e.what());
        DoError(Msg::SetDefaultDatabase);
    }
}

}  // namespace qm
