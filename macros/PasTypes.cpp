/*
 * Builds the predeclared types once, gives each value of a type its starting shape, measures
 * memory and turns values and types into text. InitValue and InitBytes walk the same type tree,
 * one cell per record field and one per array index, so InitBytes says ahead of time what
 * InitValue will allocate. ValueToText dispatches on the declared kind, and for a Variant on the
 * Tag the value carries, borrowing the built-in types.
 */
#include "macros/PasTypes.h"
#include "engine/server/TextHelpers.h"

#include <cmath>
#include <cstdio>

namespace qm::pas {

TBuiltinTypes::TBuiltinTypes() {
    ReplaceFlag.Kind = TKind::Enum;
    ReplaceFlag.Name = "TReplaceFlag";
    ReplaceFlag.EnumNames = {"rfReplaceAll", "rfIgnoreCase"};
    ReplaceFlag.Low = 0;
    ReplaceFlag.High = 1;
}

// A function-local static built once on first use, so every caller shares one set of built-in
// types and can compare their addresses.
const TBuiltinTypes& Builtin() {
    static const TBuiltinTypes types;
    return types;
}

int TType::FieldIndex(std::string_view name) const {
    for (size_t i = 0; i < Fields.size(); ++i)
        if (SameAsciiText(Fields[i].Name, name)) return static_cast<int>(i);
    return -1;
}

// Clears the scalar parts first, so a reused cell keeps no old number, tag or string. Records and
// arrays are rebuilt recursively, and other kinds drop any leftover elements.
void InitValue(const TType* type, TValue& v) {
    v.I = 0;
    v.Tag = TKind::Void;
    v.S.clear();
    switch (type->Kind) {
        case TKind::Record:
            v.A.resize(type->Fields.size());
            for (size_t i = 0; i < type->Fields.size(); ++i) InitValue(type->Fields[i].Type, v.A[i]);
            break;
        case TKind::Array:
            // One cell per index, e.g. bounds 1..3 give 3 elements.
            v.A.resize(static_cast<size_t>(type->High - type->Low + 1));
            for (TValue& e : v.A) InitValue(type->Elem, e);
            break;
        default: v.A.clear(); break;
    }
}

namespace {
// Clamps at SIZE_MAX instead of wrapping, so a huge nested type still reads as too large to any
// limit check.
size_t SatAdd(size_t a, size_t b) {
    return a > SIZE_MAX - b ? SIZE_MAX : a + b;
}
size_t SatMul(size_t a, size_t b) {
    return b != 0 && a > SIZE_MAX / b ? SIZE_MAX : a * b;
}
}  // namespace

// Counts only what lies outside the outer cell. For a record of two Integer fields: 2 *
// sizeof(TValue) for the field cells, plus 0 for each Integer. For array[1..3] of that record: 3 *
// (sizeof(TValue) + 2 * sizeof(TValue)).
size_t InitBytes(const TType* type) {
    switch (type->Kind) {
        case TKind::Record: {
            size_t n = SatMul(type->Fields.size(), sizeof(TValue));
            for (const TField& f : type->Fields) n = SatAdd(n, InitBytes(f.Type));
            return n;
        }
        case TKind::Array:
            return SatMul(static_cast<size_t>(type->High - type->Low + 1), SatAdd(sizeof(TValue), InitBytes(type->Elem)));
        default: return 0;
    }
}

// Unlike InitBytes, this counts the value's own cell. Each element adds its own cell through the
// recursive call, so the slack term adds only slots that are reserved but unused: 4 reserved with
// 3 in use add one sizeof(TValue).
size_t Footprint(const TValue& v) {
    size_t n = sizeof(TValue);
    // A short string lives inside the cell.
    if (v.S.capacity() > std::string().capacity()) n += v.S.capacity() + 1;
    n += (v.A.capacity() - v.A.size()) * sizeof(TValue);
    for (const TValue& e : v.A) n += Footprint(e);
    return n;
}

std::string FloatToText(double d) {
    if (std::isnan(d)) return "NAN";
    if (std::isinf(d)) return d > 0 ? "INF" : "-INF";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15G", d);
    std::string s = buf;
    // Write exponents the way Pascal programs expect them: 1E20, 1.5E-7.
    size_t e = s.find('E');
    // Reshapes the exponent. "1E+20" splits into "1" and "+20", loses its plus sign and becomes
    // 1E20. "1.5E-07" keeps its minus, loses the leading zero and becomes 1.5E-7. The loop keeps
    // at least one digit.
    if (e != std::string::npos) {
        std::string mant = s.substr(0, e), exp = s.substr(e + 1);
        bool neg = !exp.empty() && exp[0] == '-';
        if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) exp.erase(0, 1);
        while (exp.size() > 1 && exp[0] == '0') exp.erase(0, 1);
        s = mant + "E" + (neg ? "-" : "") + exp;
    }
    return s;
}

std::string ValueToText(const TType* type, const TValue& v) {
    switch (type->Kind) {
        case TKind::Integer: return std::to_string(v.I);
        case TKind::Real: return FloatToText(v.R);
        case TKind::Boolean: return v.I ? "True" : "False";
        case TKind::Char: return std::string(1, static_cast<char>(v.I));
        case TKind::String: return v.S;
        case TKind::Exception: return v.S;
        case TKind::Enum:
            if (v.I >= 0 && static_cast<size_t>(v.I) < type->EnumNames.size())
                return type->EnumNames[static_cast<size_t>(v.I)];
            return std::to_string(v.I);
        case TKind::Variant:
            // A Variant renders by the kind its Tag records. One still Void, or holding any other
            // kind, gives an empty string.
            switch (v.Tag) {
                case TKind::Integer: return ValueToText(&Builtin().Integer, v);
                case TKind::Real: return ValueToText(&Builtin().Real, v);
                case TKind::Boolean: return ValueToText(&Builtin().Boolean, v);
                case TKind::Char: return ValueToText(&Builtin().Char, v);
                case TKind::String: return v.S;
                default: return "";
            }
        case TKind::Record: {
            std::string r = "(";
            for (size_t i = 0; i < type->Fields.size() && i < v.A.size(); ++i) {
                if (i) r += "; ";
                r += type->Fields[i].Name + ": " + ValueToText(type->Fields[i].Type, v.A[i]);
            }
            return r + ")";
        }
        case TKind::Array: {
            std::string r = "(";
            for (size_t i = 0; i < v.A.size(); ++i) {
                if (i) r += ", ";
                r += ValueToText(type->Elem, v.A[i]);
            }
            return r + ")";
        }
        // Lists the ordinals of the set bits in ascending order, e.g. mask 5 gives "[0,2]" and 0
        // gives "[]".
        case TKind::Set: {
            std::string r = "[";
            bool first = true;
            for (int b = 0; b < 64; ++b)
                if (v.I & (int64_t(1) << b)) {
                    if (!first) r += ",";
                    r += std::to_string(b);
                    first = false;
                }
            return r + "]";
        }
        case TKind::Void: return "";
    }
    return "";
}

std::string TypeName(const TType* type) {
    if (!type) return "?";
    if (!type->Name.empty()) return type->Name;
    switch (type->Kind) {
        case TKind::Record: return "record";
        case TKind::Array:
            return "array[" + std::to_string(type->Low) + ".." + std::to_string(type->High) + "] of " +
                   TypeName(type->Elem);
        case TKind::Enum: return "enumeration";
        default: return "?";
    }
}

}  // namespace qm::pas
