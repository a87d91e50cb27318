#pragma once
// Predeclared routines of the macro language: strings, numbers, files, dialogs.

#include <string>
#include <string_view>
#include <vector>

#include "macros/PasNodes.h"

namespace qm::pas {

// Parameter codes: S string, I integer, R real, B boolean, C char, O any ordinal,
// N integer or real, s var string, o var ordinal, F replace flags, A array of
// const (a [..] list), * any number of printable values.
// Result codes: S I R B C, V variant, N like the first argument's numeric kind,
// T the first argument's type, - none.
struct TBuiltinDef {
    const char* Name;
    const char* Params;
    int MinArgs;
    char Result;
    TBuiltinFn Fn;
    bool Foldable;  // deterministic and without effects: folded when its arguments are constant
    int64_t Extra;
};

const TBuiltinDef* FindBuiltin(std::string_view name);

// Format with %d %u %x %s %f %e %g %n %% plus index, '-', width and precision.
std::string FormatText(TPos pos, const std::string& fmt, const std::vector<TExpr*>& args, size_t first, TExec& ex);

}  // namespace qm::pas
