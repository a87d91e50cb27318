#include "diff/HashUnit.h"

#include <gtest/gtest.h>

#include <string>

namespace qm {
namespace {

TEST(HashUnit, IsTheStandardCrc32) {
    // The CRC-32/ISO-HDLC check value.
    EXPECT_EQ(LineHash("123456789", false, false), 0xCBF43926u);
    EXPECT_EQ(BufCrc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(LineHash("", false, false), 0u);
    EXPECT_EQ(LineHash("", true, true), 0u);
    EXPECT_EQ(LineHash(" \t \t", false, true), 0u);
    EXPECT_EQ(BufCrc32("abc", 0), 0u);
    EXPECT_EQ(BufCrc32("abc", -1), 0u);
    EXPECT_EQ(BufCrc32("abc", 2), LineHash("ab", false, false));
}

TEST(HashUnit, OptionsDecideWhichLinesHashAlike) {
    struct TCase {
        std::string Left, Right;
        bool IgnoreCase, IgnoreBlanks;
        bool Alike;
    };
    const TCase Cases[] = {
        {"select a, b", "select a, b", false, false, true},
        {"select a,b", "select  a , b", false, false, false},
        {"select a,b", "select  a , b", false, true, true},
        {"select a,b", " \tselect\ta,b\t ", false, true, true},
        {"sel ect", "select", false, true, true},
        {"select a,b", "select  a , b", true, false, false},
        {"SELECT Name", "select name", false, false, false},
        {"SELECT Name", "select name", true, false, true},
        {"SELECT Name", "select name", false, true, false},
        {"ПРИВЕТ Ёж", "привет ёж", true, false, true},
        {"ПРИВЕТ Ёж", "привет ёж", false, false, false},
        {"ÄÖÜ", "äöü", true, false, true},
        // Blanks other than space and tab stay.
        {"a\vb", "ab", false, true, false},
        {"a\u00A0b", "ab", false, true, false},
        {"Select\t A", "selecta", true, true, true},
        {"Select\t A", "selecta", false, true, false},
        {"Select\t A", "selecta", true, false, false},
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Left + " | " + c.Right + " case=" + std::to_string(c.IgnoreCase) +
                     " blanks=" + std::to_string(c.IgnoreBlanks));
        EXPECT_EQ(LineHash(c.Left, c.IgnoreCase, c.IgnoreBlanks) == LineHash(c.Right, c.IgnoreCase, c.IgnoreBlanks),
                  c.Alike);
    }
}

TEST(HashUnit, TransformedLineIsWhatIsHashed) {
    EXPECT_EQ(LineHash(" A b\t", true, true), LineHash("ab", false, false));
    EXPECT_EQ(LineHash("Ж Я", true, false), LineHash("ж я", false, false));
    // Bytes that are not UTF-8 pass through unchanged.
    EXPECT_EQ(LineHash("A\xFF"
                       "B\xC3",
                       true, false),
              LineHash("a\xFF"
                       "b\xC3",
                       false, false));
}

}  // namespace
}  // namespace qm
