#pragma once
// The snapshot database: a scratch database named "quillmere_" + the source
// database, created empty with the source's collation and options, into which
// a snapshot file's objects are restored.

#include <memory>
#include <string>

#include "engine/exec/SQLDatabase.h"
#include "engine/server/SQLConnect.h"

namespace qm {

class TSnapshot : public TSQLDatabase {
public:
    explicit TSnapshot(IObjectModelFactory* Factory = nullptr);
    ~TSnapshot() override;

    static constexpr const char* DBPrefix = "quillmere_";

    // The server the snapshot database lives on; owned.
    TSQLConnect& Connection() { return Connection_; }

    // Formed from SourceDBName on first read and kept from then on.
    std::string SnapshotDBName();
    // Selects the database as Database (logged-in connection only).
    void SetSnapshotDBName(const std::string& Value);
    // Names the scratch database before it exists (no lookup), for a trial
    // database that must not share the name of a restored snapshot.
    void PresetSnapshotDBName(const std::string& Value) { SnapshotDBName_ = Value; }
    const std::string& SourceDBName() const { return SourceDBName_; }
    // Looks the database up on the connection (logged-in connection only).
    void SetSourceDBName(const std::string& Value);
    IDatabase* SnapshotDB() const { return Database(); }

    bool DropOnExit = true;
    // Where the snapshot database's files go, as the server sees the path.
    std::string SnapshotFolder;

    const std::string& DBCreationScript() const { return DBCreationScript_; }
    const std::string& CreationTemplate() const { return CreationTemplate_; }

    bool CreateSnapshotDB(const std::string& Script);
    bool DropSnapshotDB();
    // File errors raise ESnapshotError.
    void SaveToFile(const std::string& FileName);
    bool LoadFromFile(const std::string& FileName);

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
};

}  // namespace qm
