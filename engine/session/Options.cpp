/*
 * Loads and saves the session options through an INI file, with the CompareKeys table driving both
 * directions. Each entry pairs a key with a pointer to a bool member and its default, so adding a
 * flag takes one table row. Load reads the flags with IniFlag, falls back to the default with a
 * warning, then reports unknown keys in four sections through Known. Save reloads the existing
 * file so its other sections stay, then rewrites [CompareOptions] in table order. The per-kind
 * accessors map a TObjectKind to its flags, and GetCompareType/GetCompareType2 fold those flags
 * into script option words.
 */
#include "engine/session/Options.h"

#include <stdexcept>

#include "engine/server/IniFile.h"
#include "engine/server/IniFileLoad.h"

#include "engine/server/ObjectModel.h"
#include "engine/server/TextHelpers.h"

namespace qm {

namespace {

// One compare flag: its key, the TOptions member it fills, and the value Load uses when the key is
// missing, blank or not a readable flag.
struct Key {
    const char* Name;
    bool TOptions::*Member;
    bool Default;
};

// File order; also the order in which the keys are written.
const Key CompareKeys[] = {
    {"chkTables", &TOptions::chkTables, true},
    {"chkViews", &TOptions::chkViews, true},
    {"chkStoredProcs", &TOptions::chkStoredProcs, false},
    {"chkUDF", &TOptions::chkUDF, false},
    {"DropTables", &TOptions::DropTables, true},
    {"DropViews", &TOptions::DropViews, true},
    {"DropStoredProcs", &TOptions::DropStoredProcs, false},
    {"DropUDFs", &TOptions::DropUDFs, false},
    {"chkChecks", &TOptions::chkChecks, true},
    {"chkClusteredIndexes", &TOptions::chkClusteredIndexes, true},
    {"chkNonClustered", &TOptions::chkNonClustered, true},
    {"chkIndexes", &TOptions::chkIndexes, true},
    {"chkPrimaryKey", &TOptions::chkPrimaryKey, true},
    {"chkForeignKeys", &TOptions::chkForeignKeys, true},
    {"chkTablesTriggers", &TOptions::chkTablesTriggers, true},
    {"chkPrimaryObject", &TOptions::chkPrimaryObject, true},
    {"chkDefaults", &TOptions::chkDefaults, true},
    {"chkNoIdentity", &TOptions::chkNoIdentity, false},
    {"chkObjectPermissions", &TOptions::chkObjectPermissions, false},
    {"chkNoCollations", &TOptions::chkNoCollations, false},
    {"chkNoDRI", &TOptions::chkNoDRI, false},
    {"chkNoFG", &TOptions::chkNoFG, false},
    {"chkUseDestPermissions", &TOptions::chkUseDestPermissions, false},
    {"chkViewsNoCollations", &TOptions::chkViewsNoCollations, false},
    {"chkViewsObjectPermissions", &TOptions::chkViewsObjectPermissions, false},
    {"chkViewsUseDestPermissions", &TOptions::chkViewsUseDestPermissions, false},
    {"chkViewsPrimaryObject", &TOptions::chkViewsPrimaryObject, false},
    {"chkViewsIndexes", &TOptions::chkViewsIndexes, false},
    {"chkSPObjectPermissions", &TOptions::chkSPObjectPermissions, false},
    {"chkSPUseDestPermissions", &TOptions::chkSPUseDestPermissions, false},
    {"chkSPPrimaryObject", &TOptions::chkSPPrimaryObject, false},
    {"chkUDFObjectPermissions", &TOptions::chkUDFObjectPermissions, false},
    {"chkUDFUseDestPermissions", &TOptions::chkUDFUseDestPermissions, false},
    {"chkUDFPrimaryObject", &TOptions::chkUDFPrimaryObject, false},
    {"chkIgnoreDelimiters", &TOptions::chkIgnoreDelimiters, false},
    {"chkIgnoreCase", &TOptions::chkIgnoreCase, false},
    {"chkCheckDependences", &TOptions::chkCheckDependences, false},
    {"chkSyncConfirmation", &TOptions::chkSyncConfirmation, false},
    {"chkScripterOn", &TOptions::chkScripterOn, false},
    {"chkIgnoreGeneratedNames", &TOptions::chkIgnoreGeneratedNames, true},
};

// The keys of the sections read from the file; the connection settings'
// sections are read by TSQLConnect::LoadSettings.
const char* const OptionsKeys[] = {"BackupDatabase", "OdbcDriver", "OdbcTdsVersion"};
// The keys accepted in [SrcServer] and [DstServer]; Known uses this list for any section other
// than the two named ones.
const char* const ServerKeys[] = {"Server", "UserName", "Database", "Password", "SavePassword", "TimeOut", "NTAuth"};

// Matches case-insensitively through SameText, so "CHKTABLES" in [CompareOptions] counts as known.
// [CompareOptions] is checked against the table, [Options] against OptionsKeys, and every other
// section against ServerKeys.
bool Known(const char* key, const char* section) {
    auto in = [key](const auto& names) {
        for (const char* n : names)
            if (SameText(key, n)) return true;
        return false;
    };
    if (SameText(section, "CompareOptions")) {
        for (auto& k : CompareKeys)
            if (SameText(key, k.Name)) return true;
        return false;
    }
    if (SameText(section, "Options")) return in(OptionsKeys);
    return in(ServerKeys);
}

}  // namespace

// A non-empty text from LoadIniFile is the refusal, and it is thrown before any member is
// assigned, so a refused file leaves the options as they were.
std::vector<std::string> TOptions::Load(const std::string& FileName) {
    CSimpleIniA ini;
    // a leading UTF-8 byte order mark is skipped
    if (std::string refused = LoadIniFile(ini, FileName); !refused.empty()) throw std::runtime_error(refused);
    std::vector<std::string> warnings;
    const std::string where = "options file '" + FileName + "': ";
    // A missing or blank value gives the default without a warning; "chkTables=maybe" gives a
    // warning and the default true.
    auto flag = [&](const char* section, const char* key, bool def) {
        const char* v = ini.GetValue(section, key, nullptr);
        if (!v || IsBlank(v)) return def;
        if (const auto on = IniFlag(v)) return *on;
        warnings.push_back(where + "[" + section + "] " + key + "=" + v +
                           " is not 1/0, true/false, yes/no or on/off; the default " + (def ? "1" : "0") + " is used");
        return def;
    };
    // Every flag is assigned, so a key absent from this file resets its member to the table
    // default rather than keeping a value from an earlier Load.
    for (auto& k : CompareKeys) this->*k.Member = flag("CompareOptions", k.Name, k.Default);
    BackupDatabase = flag("Options", "BackupDatabase", false);
    // The "" fallback means a missing key empties a string set by an earlier Load.
    OdbcDriver = ini.GetValue("Options", "OdbcDriver", "");
    OdbcTdsVersion = ini.GetValue("Options", "OdbcTdsVersion", "");
    // a misspelt key would silently leave its option at the default
    for (const char* section : {"CompareOptions", "Options", "SrcServer", "DstServer"}) {
        CSimpleIniA::TNamesDepend keys;
        ini.GetAllKeys(section, keys);
        // Sorting into load order makes the unknown-key warnings follow the file's order rather
        // than the library's.
        keys.sort(CSimpleIniA::Entry::LoadOrder());
        for (const auto& k : keys)
            if (!Known(k.pItem, section))
                warnings.push_back(where + "unknown key '" + k.pItem + "' in section [" + section + "] is ignored");
    }
    return warnings;
}

// SetSpaces(false) writes "key=value" with no spaces around the equals sign.
bool TOptions::Save(const std::string& FileName) const {
    CSimpleIniA ini;
    ini.SetSpaces(false);
    // A file that is not one to read is not one to replace either.
    if (!LoadIniFile(ini, FileName).empty()) return false;
    // Written afresh so the keys stand in their order whatever the file held.
    ini.Delete("CompareOptions", nullptr);
    for (auto& k : CompareKeys) ini.SetValue("CompareOptions", k.Name, this->*k.Member ? "1" : "0");
    ini.SetValue("Options", "BackupDatabase", BackupDatabase ? "1" : "0");
    // An empty string writes nothing, so a value already in the file under this key stays there
    // and is read back by the next Load.
    if (!OdbcDriver.empty()) ini.SetValue("Options", "OdbcDriver", OdbcDriver.c_str());
    if (!OdbcTdsVersion.empty()) ini.SetValue("Options", "OdbcTdsVersion", OdbcTdsVersion.c_str());
    // The false asks SimpleIni to write no UTF-8 signature; a negative SI_Error result means the
    // write failed.
    return ini.SaveFile(FileName.c_str(), false) >= 0;
}

// Returns a reference so a caller can switch a kind on or off in place; a value outside the four
// kinds falls back to chkTables.
bool& TOptions::KindSwitch(TObjectKind Kind) {
    switch (Kind) {
        case TObjectKind::okTable: return chkTables;
        case TObjectKind::okView: return chkViews;
        case TObjectKind::okStoredProc: return chkStoredProcs;
        case TObjectKind::okUDF: return chkUDF;
    }
    return chkTables;
}

// The const_cast only reads through the reference that KindSwitch returns, so the object is not
// changed.
bool TOptions::KindOn(TObjectKind Kind) const {
    return const_cast<TOptions*>(this)->KindSwitch(Kind);
}

// A value outside the four kinds drops nothing.
bool TOptions::DropOn(TObjectKind Kind) const {
    switch (Kind) {
        case TObjectKind::okTable: return DropTables;
        case TObjectKind::okView: return DropViews;
        case TObjectKind::okStoredProc: return DropStoredProcs;
        case TObjectKind::okUDF: return DropUDFs;
    }
    return false;
}

// Selects the per-kind flag; a value outside the four kinds gives false.
bool TOptions::UseDestPermissions(TObjectKind Kind) const {
    switch (Kind) {
        case TObjectKind::okTable: return chkUseDestPermissions;
        case TObjectKind::okView: return chkViewsUseDestPermissions;
        case TObjectKind::okStoredProc: return chkSPUseDestPermissions;
        case TObjectKind::okUDF: return chkUDFUseDestPermissions;
    }
    return false;
}

namespace {
// A sentinel outside the four kinds selects no flags.
bool KnownKind(int Kind) {
    return Kind >= 0 && Kind <= static_cast<int>(TObjectKind::okUDF);
}
}  // namespace

// The int overloads guard against arbitrary integers: for example, -1 or 4 gives 0, meaning no
// flags, instead of casting to an invalid enum.
int64_t TOptions::GetCompareType(int Kind) const {
    return KnownKind(Kind) ? GetCompareType(static_cast<TObjectKind>(Kind)) : 0;
}

int64_t TOptions::GetCompareType2(int Kind) const {
    return KnownKind(Kind) ? GetCompareType2(static_cast<TObjectKind>(Kind)) : 0;
}

// Each option switched on ORs in its bits, so the word is the union of the enabled flags.
// chkNonClustered alone contributes two bits, DRI_NonClustered and NonClusteredIndexes.
int64_t TOptions::GetCompareType(TObjectKind Kind) const {
    int64_t w = 0;
    auto on = [&w](bool option, int64_t bits) {
        if (option) w |= bits;
    };
    switch (Kind) {
        case TObjectKind::okTable:
            on(chkChecks, ScriptFlag::DRI_Checks);
            on(chkClusteredIndexes, ScriptFlag::DRI_Clustered);
            on(chkNonClustered, ScriptFlag::DRI_NonClustered | ScriptFlag::NonClusteredIndexes);
            on(chkIndexes, ScriptFlag::DRIIndexes);
            on(chkPrimaryKey, ScriptFlag::DRI_PrimaryKey);
            on(chkForeignKeys, ScriptFlag::DRI_ForeignKeys);
            on(chkTablesTriggers, ScriptFlag::Triggers);
            on(chkPrimaryObject, ScriptFlag::PrimaryObject);
            on(chkDefaults, ScriptFlag::DRI_Defaults);
            on(chkNoIdentity, ScriptFlag::NoIdentity);
            on(chkObjectPermissions, ScriptFlag::ObjectPermissions);
            on(chkNoDRI, ScriptFlag::NoDRI);
            break;
        case TObjectKind::okView:
            on(chkViewsObjectPermissions, ScriptFlag::ObjectPermissions);
            on(chkViewsPrimaryObject, ScriptFlag::PrimaryObject);
            on(chkViewsIndexes, ScriptFlag::Indexes);
            break;
        case TObjectKind::okStoredProc:
            on(chkSPObjectPermissions, ScriptFlag::ObjectPermissions);
            on(chkSPPrimaryObject, ScriptFlag::PrimaryObject);
            break;
        case TObjectKind::okUDF:
            on(chkUDFObjectPermissions, ScriptFlag::ObjectPermissions);
            on(chkUDFPrimaryObject, ScriptFlag::PrimaryObject);
            break;
    }
    return w;
}

// Stored procedures and UDFs always get AnsiFile, whatever the options say; tables combine up to
// three bits, and views take only the collation bit.
int64_t TOptions::GetCompareType2(TObjectKind Kind) const {
    switch (Kind) {
        case TObjectKind::okTable:
            return (chkNoCollations ? Script2Flag::NoCollation : 0) | (chkNoFG ? Script2Flag::NoFG : 0) |
                   (chkIgnoreGeneratedNames ? Script2Flag::NoGeneratedNames : 0);
        case TObjectKind::okView: return chkViewsNoCollations ? Script2Flag::NoCollation : 0;
        case TObjectKind::okStoredProc:
        case TObjectKind::okUDF: return Script2Flag::AnsiFile;
    }
    return 0;
}

}  // namespace qm
