// Names as the command line prints them: valid JSON whatever the bytes, and
// the columns a name takes on a terminal.
#include <gtest/gtest.h>

#include "cli/OutputText.h"

namespace qm::cli {
namespace {

TEST(OutputText, JsonStringIsValidForAnyBytes) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"Customers", "\"Customers\""},
        {"a\"b\\c\n\t\x01", "\"a\\\"b\\\\c\\n\\t\\u0001\""},
        {"Caf\xc3\xa9", "\"Caf\xc3\xa9\""},             // UTF-8 passes through
        {"Caf\xe9", "\"Caf\\u00e9\""},                  // Latin-1 byte: its windows-1252 reading
        {"\x80\x81\x9f", "\"\\u20ac\\u0081\\u0178\""},  // 0x80-0x9F map; an unassigned byte keeps its value
        {"\xc3", "\"\\u00c3\""},                        // cut-off sequence
        {"\xc0\xaf", "\"\\u00c0\\u00af\""},             // overlong form
        {"\xed\xa0\x80", "\"\\u00ed\\u00a0\\u20ac\""},  // surrogate
        {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},   // four bytes
    };
    for (auto& c : cases) EXPECT_EQ(JsonString(c.in), c.out) << c.in;
}

TEST(OutputText, DisplayWidthCountsColumns) {
    struct Case {
        std::string in;
        size_t width;
    };
    const Case cases[] = {
        {"", 0},
        {"Orders", 6},
        {"Caf\xc3\xa9", 4},
        {"Cafe\xcc\x81", 4},              // combining accent
        {"\xe8\xa1\xa8\xe5\x90\x8d", 4},  // two wide characters
        {"Caf\xe9", 4},                   // a byte that is not UTF-8 shows as one column
        {"\xef\xbc\xa1x", 3},             // fullwidth A
    };
    for (auto& c : cases) EXPECT_EQ(DisplayWidth(c.in), c.width) << c.in;
}

}  // namespace
}  // namespace qm::cli
