/*
 * Walks the comparison list of one object kind and adds one script-list entry for each entry
 * marked Sync, even when its fragment stays empty. An entry found only in the destination becomes
 * a drop; one in the source is scripted from the source collection, and the hook may then rewrite
 * either before it is added. The script list is made here only when none was set, and
 * MakeGenerator picks the generator by kind.
 */
#include "engine/sync/SQLDBOSync.h"

#include <exception>

#include "engine/server/TextHelpers.h"
#include "engine/server/scripting/SqlText.h"
#include "engine/server/scripting/Statements.h"
#include "engine/sync/SQLTablesSync.h"

namespace qm {

TSQLDBOSync::TSQLDBOSync(TObjectKind Kind) : TSQLDBOClass(Kind), CmpList_(std::make_unique<TDBOCompareList>()) {}

TSQLDBOSync::~TSQLDBOSync() = default;

void TSQLDBOSync::SetCmpList(std::unique_ptr<TDBOCompareList> List) {
    // A null list is replaced by an empty one, so CmpList() always has a list to return.
    CmpList_ = List ? std::move(List) : std::make_unique<TDBOCompareList>();
}

TSQLScriptList& TSQLDBOSync::PrepareScriptList() {
    if (!ScriptList_) {
        OwnScriptList_ = std::make_unique<TSQLScriptList>();
        ScriptList_ = OwnScriptList_.get();
    }
    return *ScriptList_;
}

void TSQLDBOSync::GenerateHook(const std::string& ObjectName, std::string& Fragment) {
    if (ScripterOn && OnGenerateScript) OnGenerateScript(this, KindHookWord(Kind()), ObjectName, Fragment);
}

void TSQLDBOSync::GenerateScript() {
    TSQLScriptList& scripts = PrepareScriptList();
    const int n = CmpList_->Count();
    for (int i = 0; i < n; ++i) {
        // The bar runs from 0 to n - 1: with three entries it reports 0, 1 and 2 against a maximum
        // of 2.
        DoProgress(n - 1, i);
        const TCompare& e = (*CmpList_)[i];
        // A destination-only entry has no source name, so it is processed and added under its
        // destination name.
        const std::string name = e.SrcName.empty() ? e.DstName : e.SrcName;
        DoProcess(name);
        if (!e.Sync) continue;
        std::string fragment;
        if (e.SrcName.empty()) {
            // Never a drop of the server's own objects, as for tables.
            if (!e.DstName.empty() && DropObject && !e.SystemObject) fragment = DropObjectScript(e.DstName, Kind());
        } else if (!SrcObjects().IsSystemObject(name)) {
            try {
                BuildObjectFragment(name, fragment);
            } catch (const std::exception& ex) {
                // The error goes to LastError and the entry is still added, with an empty
                // fragment.
                SetLastError(ex.what());
                DoError("");
                fragment.clear();
            }
        }
        // A failing hook is not caught here: it ends the run.
        GenerateHook(name, fragment);
        scripts.Add(name, fragment, Kind());
    }
    DoProgressDone(n - 1);
}

void TSQLDBOSync::BuildObjectFragment(const std::string& Name, std::string& Fragment) {
    using namespace ScriptFlag;
    if (IsBlank(Name)) return;
    SrcObjects().SetObjectName(Name);
    const bool inDest = DstObjects().ObjectExists(Name);
    // A blank name leaves the destination collection without a current object.
    DstObjects().SetObjectName(inDest ? Name : std::string());
    const int64_t type = SyncType | Drops | IncludeIfNotExists;
    std::string text;
    if (!UseDestPermissions) {
        text = Trim(SrcObjects().Script(type, Script2Flag::AnsiFile));
    } else {
        // The source's permissions are left out; only an object that already exists in the
        // destination gets its own grants, after a blank line.
        text = Trim(SrcObjects().Script(type & ~(ObjectPermissions | DatabasePermissions), Script2Flag::AnsiFile));
        if (inDest) {
            if (!text.empty()) text += std::string(CRLF) + CRLF;
            text += Trim(DstObjects().Script(ObjectPermissions, Script2Flag::AnsiFile));
        }
    }
    // Blank text leaves Fragment as the caller passed it.
    if (!text.empty()) Fragment = text + CRLF + CRLF;
}

std::unique_ptr<TSQLDBOSync> MakeGenerator(TObjectKind Kind) {
    switch (Kind) {
        case TObjectKind::okTable: return std::make_unique<TSQLTablesSync>();
        case TObjectKind::okView: return std::make_unique<TSQLViewsSync>();
        case TObjectKind::okStoredProc: return std::make_unique<TSQLStoredProcsSync>();
        case TObjectKind::okUDF: return std::make_unique<TSQLUDFSync>();
    }
    // A kind outside the switch gets the table generator.
    return std::make_unique<TSQLTablesSync>();
}

}  // namespace qm
