#pragma once
// Connection strings of the command line:
//   server=NAME;database=DB[;user=U][;password=P][;timeout=S][;ntauth=1]
//   snapshot=FILE            (a source only)
// A value may be braced, {like;this}, with "}}" standing for "}". Spaces around
// keys and values are dropped, inside braces kept; a key given twice is an error.

#include <optional>
#include <string>

namespace qm::cli {

struct TConnSpec {
    std::string Server;
    std::string Database;
    std::string User;
    std::optional<std::string> Password;  // set only when given in the text
    int TimeOut = 10;
    std::optional<bool> NTAuth;
    std::string Snapshot;
};

// Throws std::invalid_argument with a message naming the problem.
TConnSpec ParseConn(const std::string& Text, bool AllowSnapshot);

}  // namespace qm::cli
