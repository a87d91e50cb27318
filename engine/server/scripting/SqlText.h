#pragma once
// T-SQL quoting and the names of object kinds as scripts and hooks spell them.

#include <string>
#include <string_view>

#include "engine/server/Records.h"

namespace qm {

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

// Renames the table a script's statements name: the name after CREATE TABLE
// and DROP TABLE, and the name inside object_id(N'...'), each with or without
// owner, bracketed, quoted or bare. A part that names OldName (ignoring case)
// becomes [NewName]; nothing else in the text changes, however short the name
// (a table "A" or "Create" is not found inside a keyword). FirstOnly stops
// after the first renamed name. Names are given plain, not escaped.
std::string ReplaceTableName(const std::string& Text, const std::string& OldName, const std::string& NewName,
                             bool FirstOnly);

// Renames a database in a script: occurrences of From (ignoring case) that
// stand inside a bracketed name or a string literal, not run into a longer
// word, become To, escaped for where they stand. Code outside quotes is never
// touched, so neither a short name nor a hostile one can change the script.
std::string RenameDatabaseInScript(const std::string& Script, const std::string& From, const std::string& To);

// True when a line of Text (lines end at CR or LF) reads GO once its blanks are
// trimmed, alone or followed by anything that is not part of a word ("GO 2",
// "GO;"): a line any batch splitter would end a batch at.
bool HasGoLine(std::string_view Text);
// "EXEC (N'...')" that runs Text exactly as it is, quotes doubled. Before each
// line that could read as a batch separator the literal is closed and a new one
// begun ("' + N'GO..."), so that no line of the result reads GO, whether CR,
// LF or CR LF ends a line.
std::string ExecOfText(std::string_view Text);

}  // namespace qm
