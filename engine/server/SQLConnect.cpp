/*
 * Manages one login through server and application objects made by a factory, the program default
 * when none is given. A failed creation leaves that pointer null, and the methods that use it test
 * it first. SetConnected opens and closes the session. SetDatabase records a name only after the
 * server has found it. Settings go to an ini file, while the password goes to a secret store under
 * a key built from section, server and login. The static Read/Write halves need no connection
 * object.
 */
#include "engine/server/SQLConnect.h"

#include "engine/server/IniFile.h"

#include <ctime>
#include <sstream>

#include "engine/server/ObjectModelFactory.h"
#include "engine/server/ProgramInfo.h"
#include "engine/server/TextHelpers.h"

namespace qm {

// Each object is tried on its own, so a failed server object still lets the application object be
// made. No handler can be assigned before the constructor runs, so a failure here is left in
// LastError.
TSQLConnect::TSQLConnect(IObjectModelFactory* Factory) : Factory_(Factory ? Factory : &DefaultObjectModelFactory()) {
    try {
        Server_ = Factory_->CreateServer();
    } catch (const std::exception& e) {
        SetLastError(e.what());
        DoError(Msg::CreateDMOObject);
    }
    try {
        Application_ = Factory_->CreateApplication();
    } catch (const std::exception& e) {
        SetLastError(e.what());
        DoError(Msg::CreateDMOObject);
    }
}

TSQLConnect::~TSQLConnect() = default;

void TSQLConnect::SetConnected(bool Value) {
    if (!Server_) return;
    // Connected_ is cleared only after DisConnect returns; if it throws, the flag keeps its old
    // value.
    if (!Value) {
        // Failures of DisConnect reach the caller.
        Server_->DisConnect();
        Connected_ = false;
        return;
    }
    // A live session is closed first, so every connect starts fresh and uses the current TimeOut,
    // NTAuth and login.
    if (Connected_) {
        Server_->DisConnect();
        Connected_ = false;
    }
    Server_->SetLoginTimeOut(TimeOut);
    try {
        if (NTAuth) {
            Server_->SetLoginSecure(true);
            Server_->Connect(Server);
        } else {
            Server_->SetLoginSecure(false);
            Server_->Connect(Server, UserName, Password);
        }
        Connected_ = true;
        // Both run inside the try, so a std::exception from the log or the OnAfterConnect handler
        // is reported as a connect failure and clears Connected_.
        if (const std::string note = Server_->Notice(); !note.empty()) DoLog(note);
        if (OnAfterConnect) OnAfterConnect(this);
    } catch (const std::exception& e) {
        Connected_ = false;
        SetLastError(e.what());
        DoError(Msg::ConnectServer);
    }
}

void TSQLConnect::SetDatabase(const std::string& Value) {
    // Repeating the current name returns before any check. A blank name, or no connection, leaves
    // Database_ unchanged and reports nothing.
    if (Value == Database_) return;
    if (IsBlank(Value) || !Connected_ || !Server_) return;
    try {
        // Reading the item's name serves as the existence test: a throw keeps the old Database_.
        Server_->Databases().Item(Value)->Name();
        Database_ = Value;
    } catch (const std::exception& e) {
        SetLastError(e.what());
        DoError(FormatMsg(Msg::SelectDatabase, Value));
    }
}

// Only login parameters are copied; the database, SavePassword and the connection state stay as
// they are.
void TSQLConnect::AssignParams(const TSQLConnect& Source) {
    Server = Source.Server;
    UserName = Source.UserName;
    Password = Source.Password;
    TimeOut = Source.TimeOut;
    NTAuth = Source.NTAuth;
}

int TSQLConnect::ListServers() {
    if (!Application_) return 0;
    try {
        Servers_.clear();
        Checkpoint();
        auto available = Application_->ListAvailableSQLServers();
        DoProcess("Get available SQL servers list...");
        for (auto& name : available) Servers_.push_back(name);
        auto& groups = Application_->ServerGroups();
        DoProcess("Get SQL servers groups...");
        // The groups and their registered servers are indexed from 1. A registered name that
        // SameText matches against a listed one is skipped, so it appears once.
        for (int g = 1, gn = groups.Count(); g <= gn; ++g) {
            auto group = groups.Item(g);
            auto& regs = group->RegisteredServers();
            for (int r = 1, rn = regs.Count(); r <= rn; ++r) {
                std::string name = regs.Item(r)->Name();
                bool known = false;
                for (auto& s : Servers_)
                    if (SameText(s, name)) {
                        known = true;
                        break;
                    }
                if (!known) Servers_.push_back(name);
            }
        }
        return 0;
    } catch (const std::exception& e) {
        SetLastError(e.what());
        DoError(Msg::ServersList);
        // Returns 0 on success and -1 after OnError.
        return -1;
    }
}

void TSQLConnect::ListDatabases() {
    // The list is emptied first, so without a connection it stays empty. This call has no try, so
    // failures reach the caller.
    Databases_.clear();
    if (!Connected_ || !Server_) return;
    auto& dbs = Server_->Databases();
    for (int i = 1, n = dbs.Count(); i <= n; ++i) Databases_.push_back(dbs.Item(i)->Name());
}

bool TSQLConnect::DatabaseExists(const std::string& Name) {
    if (!Server_) return false;
    // Needs no Connected_; any std::exception counts as "absent" and is not reported.
    try {
        Server_->Databases().Item(Name)->Name();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TSQLConnect::KillDatabase(const std::string& Name) {
    if (!Connected_ || !Server_) return false;
    try {
        Server_->KillDatabase(Name);
        return true;
    } catch (const std::exception& e) {
        SetLastError(e.what());
        DoError(Msg::CreateDMOObject);
        return false;
    }
}

namespace {
std::string Stamp(const char* fmt) {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, fmt, &tm);
    return buf;
}
}  // namespace

bool TSQLConnect::Backup(const std::string& DBName, const std::string& FileName, const std::string& Path) {
    if (IsBlank(DBName)) return false;
    try {
        auto backup = Factory_->CreateBackup();
        backup->Action = 0;
        backup->Database = DBName;
        // Defaults: the program folder, and a file name made of the database name, day, month,
        // two-digit year, hour, minute and second, with ".bkp".
        std::string path = IsBlank(Path) ? ProgramFolder() : Path;
        std::string file = IsBlank(FileName) ? DBName + "_" + Stamp("%d%m%y%H%M%S") + ".bkp" : FileName;
        // The full path is bracketed: with Path "C:\Bak" and file "x.bkp", Files becomes
        // "[C:\Bak\x.bkp]".
        backup->Files = "[" + AddBackslash(path) + file + "]";
        backup->MediaName = file;
        backup->BackupSetName = "BCK_" + DBName;
        backup->BackupSetDescription = "Complete backup of " + DBName + " made on " + Stamp("%x %X") + ".";
        // The server is tested only after the backup object is set up, so a missing server ends in
        // the same BackupError report.
        if (!Server_) throw EServerError("No server object");
        backup->SQLBackup(*Server_);
        return true;
    } catch (const std::exception& e) {
        SetLastError(e.what());
        DoError(Msg::BackupError);
        return false;
    }
}

std::string TSQLConnect::SecretKey(const std::string& Section, const std::string& Server, const std::string& UserName) {
    // SecretKey("Source", "db1", "sa") is "quillmere/Source/db1/sa"; after the server or login
    // changes, the saved password is no longer found.
    return "quillmere/" + Section + "/" + Server + "/" + UserName;
}

namespace {
bool ReadBool(CSimpleIniA& ini, const char* sec, const char* key, bool def) {
    const char* v = ini.GetValue(sec, key, nullptr);
    if (!v) return def;
    // A missing key, or text that IniFlag does not accept, yields the default.
    return IniFlag(v).value_or(def);
}
int ReadInt(CSimpleIniA& ini, const char* sec, const char* key, int def) {
    const char* v = ini.GetValue(sec, key, nullptr);
    if (!v) return def;
    try {
        size_t used = 0;
        std::string s = Trim(v);
        int r = std::stoi(s, &used);
        // The whole trimmed text must be a number: "15" gives 15, "15s" gives the default, and an
        // out-of-range value throws inside stoi and gives the default.
        return used == s.size() ? r : def;
    } catch (...) {
        return def;
    }
}
}  // namespace

TConnectSettings TSQLConnect::Settings() const {
    return {Server, UserName, Database_, Password, TimeOut, NTAuth, SavePassword};
}

void TSQLConnect::ApplySettings(const TConnectSettings& Value) {
    Server = Value.Server;
    UserName = Value.UserName;
    // The name is taken as it is, without the server check that SetDatabase makes.
    Database_ = Value.Database;
    Password = Value.Password;
    TimeOut = Value.TimeOut;
    NTAuth = Value.NTAuth;
    SavePassword = Value.SavePassword;
}

TConnectSettings TSQLConnect::ReadSettings(const std::string& Section, const std::string& FileName,
                                           TSecretStore* Store) {
    CSimpleIniA ini;
    ini.SetUnicode(true);
    ini.SetSpaces(false);            // "Key=Value", as the Windows profile functions write it
    ini.LoadFile(FileName.c_str());  // a missing file leaves every default
    const char* sec = Section.c_str();
    TConnectSettings r;
    r.Server = ini.GetValue(sec, "Server", r.Server.c_str());
    r.UserName = ini.GetValue(sec, "UserName", r.UserName.c_str());
    r.Database = ini.GetValue(sec, "Database", "");
    r.TimeOut = ReadInt(ini, sec, "TimeOut", r.TimeOut);
    r.NTAuth = ReadBool(ini, sec, "NTAuth", r.NTAuth);
    r.SavePassword = ReadBool(ini, sec, "SavePassword", r.SavePassword);
    // Passwords never live in the ini file; the secret store holds them.
    if (r.SavePassword && Store) {
        std::string secret;
        if (Store->Load(SecretKey(Section, r.Server, r.UserName), secret)) r.Password = secret;
    }
    return r;
}

bool TSQLConnect::WriteSettings(const TConnectSettings& Value, const std::string& Section, const std::string& FileName,
                                bool DontSavePassword, TSecretStore* Store,
                                const std::function<void(const std::string&)>& Log) {
    CSimpleIniA ini;
    ini.SetUnicode(true);
    ini.SetSpaces(false);  // "Key=Value", as the Windows profile functions write it
    ini.LoadFile(FileName.c_str());
    const char* sec = Section.c_str();
    ini.SetValue(sec, "Server", Value.Server.c_str());
    ini.SetValue(sec, "UserName", Value.UserName.c_str());
    ini.SetValue(sec, "Database", Value.Database.c_str());
    // The key is always written empty, so the file holds no password.
    ini.SetValue(sec, "Password", "");
    const std::string key = SecretKey(Section, Value.Server, Value.UserName);
    bool kept = false;
    if (!DontSavePassword) {
        if (Store)
            kept = Store->Store(key, Value.Password);
        else if (Log)
            Log("No password store is available; the password was not saved.");
    } else if (Store) {
        Store->Remove(key);
    }
    // SavePassword records whether the store accepted the password, not what the caller asked.
    // With no store, or a refused Store, it is written as 0 and the next read loads nothing.
    ini.SetValue(sec, "SavePassword", kept ? "1" : "0");
    ini.SetValue(sec, "TimeOut", std::to_string(Value.TimeOut).c_str());
    ini.SetValue(sec, "NTAuth", Value.NTAuth ? "1" : "0");
    // false writes no UTF-8 signature; SimpleIni returns a negative SI_Error when saving fails.
    if (ini.SaveFile(FileName.c_str(), false) >= 0) return true;
    if (Log) Log("Couldn't write settings to " + FileName);
    return false;
}

void TSQLConnect::LoadSettings(const std::string& Section, const std::string& FileName) {
    // Every field is replaced, so the password is empty unless the store supplied one.
    ApplySettings(ReadSettings(Section, FileName, SecretStore));
}

void TSQLConnect::SaveSettings(const std::string& Section, const std::string& FileName, bool DontSavePassword) {
    // The result is dropped; a failed write shows only as a log line through DoLog.
    WriteSettings(Settings(), Section, FileName, DontSavePassword, SecretStore,
                  [this](const std::string& Line) { DoLog(Line); });
}

}  // namespace qm
