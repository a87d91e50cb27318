#pragma once
// Types and run-time values of the macro language.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qm::pas {

struct TPos {
    int Line = 0;
    int Col = 0;
};

enum class TKind : uint8_t {
    Void,
    Integer,
    Real,
    Boolean,
    Char,
    String,
    Enum,
    Set,  // a small set (ordinals 0..63) kept as a bit mask
    Record,
    Array,
    Variant,
    Exception,
};

struct TType;

// One storage cell. Ordinals (integer, boolean, char, enum, set) live in I,
// reals in R, strings in S, records and arrays in A; a by-reference slot holds
// the address of the caller's cell in P. Tag says what a Variant holds.
struct TValue {
    union {
        int64_t I = 0;
        double R;
        TValue* P;
    };
    TKind Tag = TKind::Void;
    std::string S;
    std::vector<TValue> A;
};

struct TField {
    std::string Name;  // as declared
    const TType* Type = nullptr;
};

struct TType {
    TType() = default;
    TType(TKind kind, std::string name) : Kind(kind), Name(std::move(name)) {}

    TKind Kind = TKind::Void;
    std::string Name;
    std::vector<TField> Fields;          // record
    int64_t Low = 0, High = 0;           // array bounds; enum ordinal range
    const TType* Elem = nullptr;         // array element
    std::vector<std::string> EnumNames;  // enum

    bool IsOrdinal() const {
        return Kind == TKind::Integer || Kind == TKind::Boolean || Kind == TKind::Char || Kind == TKind::Enum;
    }
    int FieldIndex(std::string_view name) const;  // -1 when missing; case-insensitive
};

// The predeclared types.
struct TBuiltinTypes {
    TType Void{TKind::Void, "Void"};
    TType Integer{TKind::Integer, "Integer"};
    TType Real{TKind::Real, "Real"};
    TType Boolean{TKind::Boolean, "Boolean"};
    TType Char{TKind::Char, "Char"};
    TType String{TKind::String, "String"};
    TType Variant{TKind::Variant, "Variant"};
    TType Exception{TKind::Exception, "Exception"};
    TType Set{TKind::Set, "Set"};
    TType ReplaceFlag;
    TBuiltinTypes();
};
const TBuiltinTypes& Builtin();

void InitValue(const TType* type, TValue& v);
// Heap bytes a value of the type holds once initialised (its own cell not
// counted); saturates instead of overflowing.
size_t InitBytes(const TType* type);
// Bytes a value holds: its cell, string buffer and elements.
size_t Footprint(const TValue& v);
std::string FloatToText(double d);
std::string ValueToText(const TType* type, const TValue& v);
std::string TypeName(const TType* type);

}  // namespace qm::pas
