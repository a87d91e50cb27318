#pragma once
// Turns the chosen comparison results of one object kind into T-SQL
// fragments, one per object, appended to a script list. Views, procedures and
// functions are dropped and created again from the source's script.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/server/SQLDBO.h"

namespace qm {

// Fired once per fragment; the handler may replace Script.
using TOnSyncScript = std::function<void(TSQLBaseClass* Sender, const std::string& ObjectType,
                                         const std::string& ObjectName, std::string& Script)>;
// Table pieces that involve the temporary table.
using TOnTempTableSyncScript = std::function<void(TSQLBaseClass* Sender, const std::string& TableName,
                                                  const std::string& TempTableName, std::string& Script)>;
// Table pieces that involve the table alone.
using TOnTableSyncScript =
    std::function<void(TSQLBaseClass* Sender, const std::string& TableName, std::string& Script)>;
// One copied column: SrcItem goes into the INSERT list, DstItem into the SELECT list.
using TOnTableColumnSyncScript =
    std::function<void(TSQLBaseClass* Sender, const std::string& TableName, const std::string& TempTableName,
                       const TColumnsDef& TableColumnDef, const TColumnsDef& TempTableColumnDef, std::string& SrcItem,
                       std::string& DstItem, std::string& Script)>;

class TSQLDBOSync : public TSQLDBOClass {
public:
    explicit TSQLDBOSync(TObjectKind Kind);
    ~TSQLDBOSync() override;

    int64_t SyncType = 0;
    int64_t SyncType2 = 0;
    // Permissions come from the destination's object of the same name.
    bool UseDestPermissions = false;
    // An object found only in the destination gets a drop fragment.
    bool DropObject = false;
    // The hooks fire only while this is on.
    bool ScripterOn = true;
    TOnSyncScript OnGenerateScript;

    // The entries to process. A list handed over belongs to the generator;
    // handing over another frees the previous one.
    void SetCmpList(std::unique_ptr<TDBOCompareList> List);
    TDBOCompareList& CmpList() { return *CmpList_; }

    // Where fragments go; not owned. When unset at the start of a run the
    // generator makes one of its own, which lives as long as the generator.
    void SetScriptList(TSQLScriptList* List) { ScriptList_ = List; }
    TSQLScriptList* ScriptList() const { return ScriptList_; }

    // Appends one entry per processed entry of CmpList to ScriptList.
    virtual void GenerateScript();

protected:
    TSQLScriptList& PrepareScriptList();
    // Fires OnGenerateScript when the scripter is on.
    void GenerateHook(const std::string& ObjectName, std::string& Fragment);

private:
    // The drop-and-create fragment of an object that exists in the source.
    void BuildObjectFragment(const std::string& Name, std::string& Fragment);

    std::unique_ptr<TDBOCompareList> CmpList_;
    TSQLScriptList* ScriptList_ = nullptr;
    std::unique_ptr<TSQLScriptList> OwnScriptList_;
};

class TSQLViewsSync : public TSQLDBOSync {
public:
    TSQLViewsSync() : TSQLDBOSync(TObjectKind::okView) {}
};

class TSQLStoredProcsSync : public TSQLDBOSync {
public:
    TSQLStoredProcsSync() : TSQLDBOSync(TObjectKind::okStoredProc) {}
};

class TSQLUDFSync : public TSQLDBOSync {
public:
    TSQLUDFSync() : TSQLDBOSync(TObjectKind::okUDF) {}
};

// The generator of the given kind (TSQLTablesSync for okTable).
std::unique_ptr<TSQLDBOSync> MakeGenerator(TObjectKind Kind);

}  // namespace qm
