#pragma once
// Typed values of the embedded server and SQL Server's conversion rules
// between them.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/server/scripting/SchemaModel.h"

namespace qm::sandbox {

// A server error with SQL Server's number, severity, state and text.
class TSqlError : public std::runtime_error {
public:
    TSqlError(int number, int level, int state, std::string text)
        : std::runtime_error(text), Number(number), Level(level), State(state), Text(std::move(text)) {}
    int Number;
    int Level;
    int State;
    std::string Text;
    int Line = 0;      // line within its batch
    int TextLine = 0;  // line within the whole text handed to the server
    // "Msg 515, Level 16, State 2, Line 3: ..."
    std::string Format() const;
};

enum class TBase : uint8_t {
    BigInt,
    Int,
    SmallInt,
    TinyInt,
    Bit,
    Decimal,
    Numeric,
    Money,
    SmallMoney,
    Float,
    Real,
    DateTime,
    SmallDateTime,
    Char,
    VarChar,
    Text,
    NChar,
    NVarChar,
    NText,
    Binary,
    VarBinary,
    Image,
    UniqueIdentifier,
    Timestamp,
    SqlVariant,
};

enum class TCategory : uint8_t { Integer, Exact, Approx, Date, String, Binary, Guid };

// A declared type. Length counts characters for character types and bytes for
// binary types; 0 means the type has no length.
struct TSqlType {
    TBase Base = TBase::Int;
    int32_t Length = 0;
    uint8_t Precision = 0;
    uint8_t Scale = 0;
};

TCategory CategoryOf(TBase base);
bool IsUnicode(TBase base);
bool IsFixedLength(TBase base);  // char, nchar, binary
const char* TypeName(TBase base);
// The type named by a (lower- or mixed-case) base type name; false when unknown.
bool LookupType(std::string_view name, TBase& base);
// Fills Length/Precision/Scale defaults of a type declared without arguments.
void ApplyTypeDefaults(TSqlType& t, bool explicitLength);
// "varchar(20)", "numeric(10,2)", "int": the name SQL Server messages use.
std::string TypeText(const TSqlType& t);
// The type of a schema column; fills its schema fields from a type.
TSqlType ColumnType(const schema::Column& c);
void SetColumnType(schema::Column& c, std::string_view declaredName, const TSqlType& t);

using int128 = __int128;

struct TValue {
    TBase Type = TBase::Int;
    bool Null = true;
    uint8_t Scale = 0;      // Exact: digits after the point
    uint8_t Precision = 0;  // Exact: total digits
    int64_t I = 0;          // Integer, bit, date (ticks of 1/300 s since 1900-01-01)
    int128 N = 0;           // Exact and money, scaled by 10^Scale
    double F = 0;           // Approx
    std::string S;          // String (UTF-8), Binary (bytes), Guid (text)

    static TValue MakeNull(TBase type = TBase::Int) {
        TValue v;
        v.Type = type;
        return v;
    }
    static TValue MakeInt(int64_t i, TBase type = TBase::Int);
    static TValue MakeExact(int128 n, int scale, TBase type = TBase::Numeric);
    static TValue MakeFloat(double f);
    static TValue MakeString(std::string s, bool unicode);
    static TValue MakeBinary(std::string bytes);
    static TValue MakeDate(int64_t ticks, TBase type = TBase::DateTime);
};

constexpr int64_t TicksPerDay = 300LL * 86400;

// Conversion to a declared type. Explicit (CONVERT/CAST) conversions shorten
// strings silently and give "*" for a number too long for a char type; implicit
// ones (assignment to a column) raise 8152 instead.
TValue Convert(const TValue& v, const TSqlType& to, bool explicitConvert);

// Comparison after conversion to the type of higher precedence. Strings compare
// without regard to case and trailing blanks, as the default collations do.
// Returns <0, 0, >0; both sides must be non-null.
int Compare(const TValue& a, const TValue& b);

// ISNUMERIC and ISDATE of a text, as SQL Server 2000 answers them.
bool IsNumericText(std::string_view s);
bool IsDateText(std::string_view s);

// ROUND(v, length[, function]): half away from zero, or cut off when `truncate`;
// the type and scale stay those of v.
TValue Round(const TValue& v, int length, bool truncate);

// The value as a T-SQL literal that reads back to the same value of its column type.
void AppendLiteral(std::string& out, const TValue& v);

// Text of a value as CONVERT(varchar, v) gives it (style 0).
std::string ToText(const TValue& v);

// Now as a datetime value, and a fresh uniqueidentifier text.
TValue CurrentDateTime();
std::string NewGuidText();

}  // namespace qm::sandbox
