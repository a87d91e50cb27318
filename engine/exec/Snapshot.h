#pragma once
// The snapshot database: a scratch database named "quillmere_" + the source
// database + a short unique suffix, created empty with the source's collation
// and options, into which a snapshot file's objects are restored. Only a
// database this component created is ever dropped.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engine/exec/SQLDatabase.h"
#include "engine/server/SQLConnect.h"

namespace qm {

// One object of a snapshot that was not restored, and why.
struct TRestoreFailure {
    std::string Name;
    TObjectKind Kind = TObjectKind::okTable;
    std::string Reason;
};

// What a restore did. A plain value, so that whoever runs the restore can
// carry it on.
struct TRestoreReport {
    bool DatabaseCreated = false;
    int Restored = 0;
    std::vector<TRestoreFailure> Failures;
    // Objects the snapshot holds, per kind (TObjectKind order). A kind it holds
    // none of is not present in the source: its destination objects are not
    // "only in the destination".
    std::array<int, 4> Held{};
    bool Holds(TObjectKind Kind) const { return Held[static_cast<size_t>(Kind)] > 0; }
    bool Complete() const { return DatabaseCreated && Failures.empty(); }
    // "N object(s) restored, M failed", then one "kind name: reason" per
    // failure; the command line and the window show the same list.
    std::vector<std::string> Describe() const;
    // Why a run from a source restored like this is refused.
    std::string RefusalText() const;
};

class TSnapshot : public TSQLDatabase {
public:
    explicit TSnapshot(IObjectModelFactory* Factory = nullptr);
    ~TSnapshot() override;

    static constexpr const char* DBPrefix = "quillmere_";
    // What a new scratch database's name starts with (DBPrefix or a longer
    // form of it); the source's name and a unique suffix follow.
    std::string ScratchPrefix = DBPrefix;

    // The server the snapshot database lives on; owned.
    TSQLConnect& Connection() { return Connection_; }

    // Formed on first read from ScratchPrefix, SourceDBName and a short suffix
    // that no database on the server has yet, and kept from then on.
    std::string SnapshotDBName();
    // Selects the database as Database (logged-in connection only).
    void SetSnapshotDBName(const std::string& Value);
    // Names the scratch database before it exists (no lookup), for a trial
    // database that must not share the name of a restored snapshot.
    void PresetSnapshotDBName(const std::string& Value) {
        SnapshotDBName_ = Value;
        NamePreset_ = true;
    }
    const std::string& SourceDBName() const { return SourceDBName_; }
    // Looks the database up on the connection (logged-in connection only).
    void SetSourceDBName(const std::string& Value);
    IDatabase* SnapshotDB() const { return Database(); }

    bool DropOnExit = true;
    // Where the snapshot database's files go, as the server sees the path.
    std::string SnapshotFolder;

    const std::string& DBCreationScript() const { return DBCreationScript_; }
    const std::string& CreationTemplate() const { return CreationTemplate_; }

    // Never replaces an existing database: a name already taken gets a new
    // suffix, a preset one fails. Script must be a creation script made by
    // this program (blank: built from the source).
    bool CreateSnapshotDB(const std::string& Script);
    // Drops the scratch database only when this component created it.
    bool DropSnapshotDB();
    // True while the scratch database is one this component created.
    bool OwnsSnapshotDB() const { return Owned_; }
    // Scratch databases on the server that are not this component's (left by
    // a run that was killed); reported, never dropped.
    std::vector<std::string> FindLeftovers();
    // File errors raise ESnapshotError, and so does a creation script of any
    // other shape than the template's, before anything reaches the server.
    void SaveToFile(const std::string& FileName);
    // True when every object was restored; LastRestore tells what happened.
    bool LoadFromFile(const std::string& FileName);
    const TRestoreReport& LastRestore() const { return LastRestore_; }

    // The source's creation script with "%database_name%" and
    // "%database_filepath%" in place of the name and the folder.
    std::string BuildCreationTemplate();
    std::string MakeCreationScript(const std::string& DBName, const std::string& Folder);
    // Empty DBName: SnapshotDBName; empty Folder: SnapshotFolder.
    std::string FillPlaceholders(const std::string& Template, const std::string& DBName, const std::string& Folder);

private:
    TSQLConnect Connection_;
    std::string SnapshotDBName_;
    std::string SourceDBName_;
    std::shared_ptr<IDatabase> SourceDB_;
    std::string DBCreationScript_;
    std::string CreationTemplate_;
    // The batch LoadFromFile fills when the caller gave none.
    std::unique_ptr<TSQLScriptList> OwnBatch_;
    TRestoreReport LastRestore_;
    bool Owned_ = false;
    bool NamePreset_ = false;
    // The folder PrepareFolder created, removed again when it stays empty.
    std::string CreatedFolder_;
    void ReportLeftovers();
    // Whether the snapshot database holds an object of that kind and name, as
    // its collections were last refreshed.
    bool ObjectExists(TObjectKind Kind, const std::string& Name);
    void RemoveEmptyFolder();
    std::string NewScratchName();
};

}  // namespace qm
