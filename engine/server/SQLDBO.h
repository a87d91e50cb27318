#pragma once
// The objects of one kind in one database, and the base of the components
// that work on a source and a destination database.

#include <memory>
#include <string>
#include <vector>

#include "engine/server/ObjectModel.h"
#include "engine/server/SQLBase.h"
#include "engine/server/SQLConnect.h"

namespace qm {

class TSQLDBO : public TSQLBaseClass {
public:
    explicit TSQLDBO(TObjectKind Kind) : Kind_(Kind) {}

    TObjectKind Kind() const { return Kind_; }

    const std::string& ObjectName() const { return ObjectName_; }
    void SetObjectName(const std::string& Value);

    TSQLConnect* Connection() const { return Connection_; }
    // Null detaches the collection from its database as well.
    void SetConnection(TSQLConnect* Value) {
        Connection_ = Value;
        if (!Value) DBLink_.reset();
    }

    const std::string& Database() const { return Database_; }
    void SetDatabase(const std::string& Value);

    IDatabase* DBLink() const { return DBLink_.get(); }
    bool HasCurrentObject() const { return CurrentTable_ || CurrentModule_; }

    const std::vector<std::string>& Objects() const { return Objects_; }
    std::string ViewPrefix;
    int Count();

    void RefreshList();
    bool ObjectExists(const std::string& Name);
    bool IsSystemObject(const std::string& Name);
    std::string Script(int64_t ScriptType, int64_t Script2Type);

protected:
    ITable* CurrentTable() const { return CurrentTable_.get(); }

private:
    // Per-kind access to the database's collection.
    int CollectionCount();
    void CollectionRefresh();
    std::string CollectionItemName(int Index);
    bool ItemSystemObject(const std::string& Name);
    void SelectItem(const std::string& Name);

    TObjectKind Kind_;
    std::string ObjectName_;
    TSQLConnect* Connection_ = nullptr;
    std::string Database_;
    std::shared_ptr<IDatabase> DBLink_;
    std::shared_ptr<ITable> CurrentTable_;
    std::shared_ptr<IProgrammable> CurrentModule_;
    std::vector<std::string> Objects_;
};

class TSQLTable : public TSQLDBO {
public:
    TSQLTable() : TSQLDBO(TObjectKind::okTable) {}
    std::vector<TColumnsDef> Columns;
    void ListColumns();
    // What references the current table; failures of the server are raised,
    // since nothing may be taken for "none".
    std::vector<TReferencingKey> ReferencingKeys();
    std::vector<TBoundView> BoundViews();
};

class TSQLViews : public TSQLDBO {
public:
    TSQLViews() : TSQLDBO(TObjectKind::okView) {}
};

class TSQLStoredProcs : public TSQLDBO {
public:
    TSQLStoredProcs() : TSQLDBO(TObjectKind::okStoredProc) {}
};

class TSQLUDF : public TSQLDBO {
public:
    TSQLUDF() : TSQLDBO(TObjectKind::okUDF) {}
};

// A collection of the given kind.
std::unique_ptr<TSQLDBO> MakeCollection(TObjectKind Kind);

class TSQLDBOClass : public TSQLBaseClass {
public:
    explicit TSQLDBOClass(TObjectKind Kind);

    TObjectKind Kind() const { return SrcObjects_->Kind(); }
    TSQLDBO& SrcObjects() { return *SrcObjects_; }
    TSQLDBO& DstObjects() { return *DstObjects_; }
    // The table collections, for kind okTable only.
    TSQLTable& SrcTables() { return static_cast<TSQLTable&>(*SrcObjects_); }
    TSQLTable& DstTables() { return static_cast<TSQLTable&>(*DstObjects_); }

    TSQLConnect* SrcConnect() const { return SrcConnect_; }
    TSQLConnect* DstConnect() const { return DstConnect_; }
    void SetSrcConnect(TSQLConnect* Value);
    // Null leaves the component without a destination (as before a connect);
    // SetDstConnect and SetDstDBName select it again.
    void SetDstConnect(TSQLConnect* Value);

    const std::string& SrcDBName() const { return SrcDBName_; }
    const std::string& DstDBName() const { return DstDBName_; }
    void SetSrcDBName(const std::string& Value);
    void SetDstDBName(const std::string& Value);

    IDatabase* SrcDB() const { return SrcDB_.get(); }
    IDatabase* DstDB() const { return DstDB_.get(); }

private:
    std::unique_ptr<TSQLDBO> SrcObjects_;
    std::unique_ptr<TSQLDBO> DstObjects_;
    TSQLConnect* SrcConnect_ = nullptr;
    TSQLConnect* DstConnect_ = nullptr;
    std::string SrcDBName_;
    std::string DstDBName_;
    std::shared_ptr<IDatabase> SrcDB_;
    std::shared_ptr<IDatabase> DstDB_;
};

}  // namespace qm
