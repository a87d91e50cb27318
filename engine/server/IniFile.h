#pragma once
// SimpleIni with plain UTF-8 storage. Debian's header keeps the template
// bodies behind SI_IMPLEMENTATION, so every user includes it through here.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <cctype>
#include <optional>
#include <string_view>

namespace qm {

// A Boolean as people write one in an ini file: an integer (non-zero is
// true), true/false, yes/no or on/off in any case, blanks around allowed.
// Nothing for any other text.
inline std::optional<bool> IniFlag(std::string_view v) {
    auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n';
    };
    while (!v.empty() && blank(v.front())) v.remove_prefix(1);
    while (!v.empty() && blank(v.back())) v.remove_suffix(1);
    auto is = [v](std::string_view word) {
        if (v.size() != word.size()) return false;
        for (size_t i = 0; i < v.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(v[i])) != word[i]) return false;
        return true;
    };
    if (is("true") || is("yes") || is("on")) return true;
    if (is("false") || is("no") || is("off")) return false;
    size_t i = (!v.empty() && (v[0] == '-' || v[0] == '+')) ? 1 : 0;
    if (i == v.size()) return std::nullopt;
    bool nonZero = false;
    for (; i < v.size(); ++i) {
        if (v[i] < '0' || v[i] > '9') return std::nullopt;
        if (v[i] != '0') nonZero = true;
    }
    return nonZero;
}

}  // namespace qm
