#pragma once
// Names as the command line prints them: JSON strings that stay valid whatever
// bytes a server returned, and the width a name takes on a terminal.

#include <cstddef>
#include <string>

namespace qm::cli {

// A JSON string literal. Valid UTF-8 passes through; any other byte is read
// as windows-1252 (the servers' usual code page) and escaped as \uXXXX.
std::string JsonString(const std::string& Text);

// Columns the text takes on a terminal: wide East Asian characters count two,
// combining marks none, a byte that is not UTF-8 one.
size_t DisplayWidth(const std::string& Text);

}  // namespace qm::cli
