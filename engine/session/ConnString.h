#pragma once
// Connection strings of the command line and the desktop program's --source/--dest:
//   server=NAME;database=DB[;user=U][;password=P][;timeout=S][;ntauth=1]
//   snapshot=FILE            (a source only)
// A value may be braced, {like;this}, with "}}" standing for "}". Spaces around
// keys and values are dropped, inside braces kept; a key given twice is an error.

#include <optional>
#include <string>

namespace qm {

class TSQLConnect;

struct TConnParams {
    std::string Server;
    std::string Database;
    std::string User;
    std::optional<std::string> Password;  // set only when given in the text
    int TimeOut = 10;
    std::optional<bool> NTAuth;
    std::string Snapshot;
};

// Throws std::invalid_argument with a message naming the problem.
TConnParams ParseConn(const std::string& Text, bool AllowSnapshot);

// Server, login, time-out and authentication of a spec; the password only
// when the text gave one. A spec without a user name logs in with Windows
// authentication unless it says otherwise.
void AssignConnParams(TSQLConnect& Connect, const TConnParams& Spec);

// Where scratch databases of a snapshot restore go: beside the databases of
// a sandbox server, else in DataFolder's "Snapshot" folder.
std::string SnapshotFolderFor(const std::string& Server, const std::string& DataFolder);

}  // namespace qm
