#pragma once
// Free text helpers used when scripts are built, compared and stored.

#include <string>
#include <string_view>

#include "engine/server/Records.h"

namespace qm {

inline constexpr const char* CRLF = "\r\n";

// "table", "view", "procedure", "function".
std::string KindWord(TObjectKind Kind);
// The word hooks and macros see: "Table", "View", "StoredProc", "UDF".
std::string KindHookWord(TObjectKind Kind);

// "[name]" with "]" doubled inside; "'text'" with "'" doubled inside;
// "N'text'" likewise.
std::string QuoteIdent(const std::string& Name);
std::string QuoteString(const std::string& Text);
std::string QuoteNString(const std::string& Text);
// Appends Text with every Quote character doubled: the one escaping routine
// behind every quoted name and literal the program writes.
void AppendEscaped(std::string& Out, std::string_view Text, char Quote);
// The text as it stands inside brackets / inside a literal (no outer quotes).
std::string EscapeIdent(const std::string& Name);
std::string EscapeString(const std::string& Text);
// A name as it stands inside "N'[dbo].[...]'": "]" doubled, then "'" doubled.
std::string EscapeBracketLiteral(const std::string& Name);

// The guarded drop of a destination-only object, owner dbo.
std::string DropObjectScript(const std::string& Name, TObjectKind Kind);

// Replaces delimited occurrences of OldName (case-insensitive) by NewName.
std::string ReplaceTableName(const std::string& Text, const std::string& OldName, const std::string& NewName,
                             bool FirstOnly);

// Text without TAB, LF, CR or space.
std::string RemoveBlanks(const std::string& Text);
std::string EncodeLineBreaks(const std::string& Text);
std::string DecodeLineBreaks(const std::string& Text);
std::string AddBackslash(const std::string& Path);

// Removes leading and trailing characters up to and including the space.
std::string Trim(const std::string& Text);
bool IsBlank(const std::string& Text);

// Case mapping per code point (ICU simple case mapping) of UTF-8 text.
std::string UpperCase(std::string_view Text);
std::string LowerCase(std::string_view Text);
bool SameText(std::string_view A, std::string_view B);
// Renames a database in a script: occurrences of From (ignoring case) that
// stand inside a bracketed name or a string literal, not run into a longer
// word, become To, escaped for where they stand. Code outside quotes is never
// touched, so neither a short name nor a hostile one can change the script.
std::string RenameDatabaseInScript(const std::string& Script, const std::string& From, const std::string& To);
// Replaces every occurrence of From (ignoring case) by To.
std::string ReplaceAllIgnoreCase(const std::string& Text, const std::string& From, const std::string& To);

// "major.minor [Beta ][build N]" from the program's version.
std::string VersionText(int Major, int Minor, int Build, bool PreRelease);
std::string VersionText();

// The folder of the program file, ending with a path separator.
std::string ProgramFolder();

}  // namespace qm
