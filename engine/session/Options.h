#pragma once
// The option values of a synchronisation session, named after their keys in
// options.ini, and the scripting option words derived from them.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/server/Records.h"

namespace qm {

struct TOptions {
    // Section "CompareOptions", in file order.
    bool chkTables = true;
    bool chkViews = true;
    bool chkStoredProcs = false;
    bool chkUDF = false;
    bool DropTables = true;
    bool DropViews = true;
    bool DropStoredProcs = false;
    bool DropUDFs = false;
    bool chkChecks = true;
    bool chkClusteredIndexes = true;
    bool chkNonClustered = true;
    bool chkIndexes = true;
    bool chkPrimaryKey = true;
    bool chkForeignKeys = true;
    bool chkTablesTriggers = true;
    bool chkPrimaryObject = true;
    bool chkDefaults = true;
    bool chkNoIdentity = false;
    bool chkObjectPermissions = false;
    bool chkNoCollations = false;
    bool chkNoDRI = false;
    bool chkNoFG = false;
    bool chkUseDestPermissions = false;
    bool chkViewsNoCollations = false;
    bool chkViewsObjectPermissions = false;
    bool chkViewsUseDestPermissions = false;
    bool chkViewsPrimaryObject = false;
    bool chkViewsIndexes = false;
    bool chkSPObjectPermissions = false;
    bool chkSPUseDestPermissions = false;
    bool chkSPPrimaryObject = false;
    bool chkUDFObjectPermissions = false;
    bool chkUDFUseDestPermissions = false;
    bool chkUDFPrimaryObject = false;
    bool chkIgnoreDelimiters = false;
    bool chkIgnoreCase = false;
    bool chkCheckDependences = false;
    bool chkSyncConfirmation = false;
    bool chkScripterOn = false;
    // Server-named constraints compare by definition and are created unnamed.
    bool chkIgnoreGeneratedNames = true;
    // Section "Options".
    bool BackupDatabase = false;
    // Section "Options", key "OdbcDriver": the ODBC driver for real servers
    // (empty: the environment or FreeTDS).
    std::string OdbcDriver;
    // Key "OdbcTdsVersion": the TDS version a FreeTDS login asks for (empty:
    // the environment or 7.4; "auto" lets FreeTDS probe).
    std::string OdbcTdsVersion;

    // Missing file or keys give the defaults. A file that is not a regular
    // file or is past OptionsFileMaxBytes raises std::runtime_error naming
    // it, and nothing is read. Flags read as IniFlag reads
    // them; any other value gives the default. Returns a warning per value
    // not read that way and per unknown key in the file's known sections.
    std::vector<std::string> Load(const std::string& FileName);
    // Writes every key in file order; other sections of the file stay.
    bool Save(const std::string& FileName) const;

    bool KindOn(TObjectKind Kind) const;
    bool DropOn(TObjectKind Kind) const;
    bool UseDestPermissions(TObjectKind Kind) const;
    bool& KindSwitch(TObjectKind Kind);

    // The first and second script option words of a kind.
    int64_t GetCompareType(int Kind) const;
    int64_t GetCompareType2(int Kind) const;
    int64_t GetCompareType(TObjectKind Kind) const;
    int64_t GetCompareType2(TObjectKind Kind) const;
};

}  // namespace qm
