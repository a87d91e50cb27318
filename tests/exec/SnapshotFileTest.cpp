/*
 * Unit tests of the snapshot file: a bzip2 stream holding an XML document in windows-1251, where
 * each object's script sits in a Script element with CRLF written as "|||". SnapshotXml and
 * ParseSnapshotXml turn a TSnapshotFile into text and back, and WriteSnapshotFile and
 * ReadSnapshotFile add compression and the file; CompressToFile and DecompressFile let raw text go
 * through the file path. The tests check exact round trips, the byte-exact layout, the <Exact>
 * form and guard line used when a text cannot take the "|||" form, and refusal with ESnapshotError
 * of cut, non-bzip2, malformed, badly encoded or oversized input. The caps MaxSnapshotObjects,
 * MaxSnapshotScriptBytes and MaxSnapshotBytes and the decompression limit are each tested at their
 * edge, and the 1 GiB case runs in a child process so its peak memory can be measured.
 */
#include <gtest/gtest.h>

#include <bzlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "engine/exec/SnapshotCheck.h"
#include "engine/exec/SnapshotFile.h"
#include "tests/support/TestFiles.h"

using namespace qm;
using qm::testing::ReadFile;
using qm::testing::TTempDir;
using qm::testing::WriteFile;

namespace {

// A minimal file with one table; DateTime follows the day:month:year pattern that SnapshotDateTime
// produces.
TSnapshotFile Sample() {
    TSnapshotFile f;
    f.Name = "Sales";
    f.DateTime = "02:01:2024 03:04:05";
    f.Version = "0.9 Beta [build 1]";
    f.DatabaseName = "Sales";
    f.DatabaseScript = "CREATE DATABASE [%database_name%]\r\nGO\r\n";
    f.Objects.push_back({"Orders", TObjectKind::okTable, "CREATE TABLE [Orders] (a int)\r\nGO\r\n\r\n"});
    return f;
}

// libbz2's own one-shot decompressor, independent of the code under test.
std::string Bunzip(const std::string& Compressed) {
    // The output buffer is fifty times the input plus 4096 bytes; content that inflates further
    // makes libbz2 return BZ_OUTBUFF_FULL, and the EXPECT below then fails.
    std::string out(Compressed.size() * 50 + 4096, '\0');
    unsigned len = static_cast<unsigned>(out.size());
    // The last two arguments are libbz2's small-memory mode and verbosity, both off.
    int rc = BZ2_bzBuffToBuffDecompress(out.data(), &len, const_cast<char*>(Compressed.data()),
                                        static_cast<unsigned>(Compressed.size()), 0, 0);
    EXPECT_EQ(rc, BZ_OK);
    // On failure the result is empty, so later comparisons fail instead of reading unfilled bytes.
    out.resize(rc == BZ_OK ? len : 0);
    return out;
}

// The default limit is 1 GiB. Only ESnapshotError is caught, so any other exception fails the
// calling test.
std::string ErrorOf(const std::string& Path, uint64_t Limit = 1ull << 30) {
    try {
        ReadSnapshotFile(Path, Limit);
    } catch (const ESnapshotError& e) {
        return e.what();
    }
    return "(no error)";
}

}  // namespace

TEST(SnapshotFile, RoundTripKeepsEveryCharacter) {
    TTempDir dir;
    TSnapshotFile f = Sample();
    // Markup characters, quotes and text outside windows-1251 in both names.
    f.Name = f.DatabaseName = "Продажи & <\"Sales\"> 'β' 中文";
    f.DatabaseScript = "line1\r\nline2 'quoted' & <b>\r\n";
    const std::vector<TExecScript> objects = {
        {"Quotes", TObjectKind::okTable, "SELECT '\"a\"' & b <> c > d\r\nGO\r\n\r\n"},
        {"Cyrillic", TObjectKind::okView, "CREATE VIEW [Вид] AS SELECT N'Привет, мир' AS [Колонка]\r\n"},
        {"Outside 1251 中文 😀", TObjectKind::okStoredProc, "-- 中文 emoji 😀 é ß ✓\r\nSELECT 1\r\n"},
        {"Lone breaks", TObjectKind::okUDF, "a\rb\nc\r\n\r\nd\r"},
        {"Pipe at line end", TObjectKind::okUDF, "SELECT a |\r\n b ||\r\n|c\r\n"},
        {"Blanks only", TObjectKind::okView, "   \t "},
        {"Empty", TObjectKind::okView, ""},
        {"Markup lookalikes", TObjectKind::okTable, "]]> <![CDATA[ &amp; &#13; <?xml?> <!-- -->"},
        {"Leading and trailing blanks", TObjectKind::okTable, "  \r\n  x  \r\n  "},
    };
    f.Objects = objects;
    WriteSnapshotFile(dir.File("a.sss"), f);
    TSnapshotFile r = ReadSnapshotFile(dir.File("a.sss"));
    EXPECT_EQ(r.Name, f.Name);
    EXPECT_EQ(r.DateTime, f.DateTime);
    EXPECT_EQ(r.Version, f.Version);
    EXPECT_EQ(r.DatabaseName, f.DatabaseName);
    EXPECT_EQ(r.DatabaseScript, f.DatabaseScript);
    ASSERT_EQ(r.Objects.size(), objects.size());
    for (size_t i = 0; i < objects.size(); ++i) {
        SCOPED_TRACE(objects[i].Name);
        EXPECT_EQ(r.Objects[i].Name, objects[i].Name);
        EXPECT_EQ(r.Objects[i].Kind, objects[i].Kind);
        EXPECT_EQ(r.Objects[i].Script, objects[i].Script);
    }
}

TEST(SnapshotFile, IsAPlainBzip2StreamOfAWindows1251Document) {
    TTempDir dir;
    TSnapshotFile f = Sample();
    f.Objects.push_back({"Вид", TObjectKind::okView, "SELECT N'Привет' -- 中 😀\r\n"});
    f.Objects.push_back({"P", TObjectKind::okStoredProc, "x"});
    f.Objects.push_back({"F", TObjectKind::okUDF, "y"});
    WriteSnapshotFile(dir.File("a.sss"), f);
    std::string raw = ReadFile(dir.File("a.sss"));
    // Every bzip2 stream starts with "BZh" and a block-size digit, here 9.
    ASSERT_EQ(raw.compare(0, 4, "BZh9"), 0) << "block size 9";
    std::string xml = Bunzip(raw);
    // The compressed content is exactly what SnapshotXml returns for the same data.
    EXPECT_EQ(xml, SnapshotXml(f));

    // One space of indent per level, Type numbers 0 to 3 for table, view, procedure and function,
    // and the Cyrillic name as its windows-1251 bytes. Characters the code page lacks become
    // decimal references: U+4E2D is 20013 and U+1F600 is 128512.
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
        "<xml>\n"
        " <Snapshot Name=\"Sales\" DateTime=\"02:01:2024 03:04:05\" Version=\"0.9 Beta [build 1]\">\n"
        "  <Database Name=\"Sales\">\n"
        "   <Script>CREATE DATABASE [%database_name%]|||GO|||</Script>\n"
        "   <Objects>\n"
        "    <Object Name=\"Orders\" Type=\"0\">\n"
        "     <Script>CREATE TABLE [Orders] (a int)|||GO||||||</Script>\n"
        "    </Object>\n"
        "    <Object Name=\"\xC2\xE8\xE4\" Type=\"1\">\n"
        "     <Script>SELECT N'\xCF\xF0\xE8\xE2\xE5\xF2' -- &#20013; &#128512;|||</Script>\n"
        "    </Object>\n"
        "    <Object Name=\"P\" Type=\"2\">\n"
        "     <Script>x</Script>\n"
        "    </Object>\n"
        "    <Object Name=\"F\" Type=\"3\">\n"
        "     <Script>y</Script>\n"
        "    </Object>\n"
        "   </Objects>\n"
        "  </Database>\n"
        " </Snapshot>\n"
        "</xml>\n";
    EXPECT_EQ(xml, expected);

    // The bzip2 tool reads it as well.
    std::string cmd = "bzip2 -dc '" + dir.File("a.sss") + "'";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string viaTool;
    char buf[4096];
    // Reads until fread returns 0 at the end of the tool's output.
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) viaTool.append(buf, n);
    // pclose gives the tool's exit status, which is 0 only when it decoded the whole stream.
    EXPECT_EQ(pclose(p), 0);
    EXPECT_EQ(viaTool, expected);
}

TEST(SnapshotFile, EmptyObjectsAndOverwrite) {
    TTempDir dir;
    TSnapshotFile big = Sample();
    // 200 objects of 500 bytes make a far larger file than the one that replaces it, so a write
    // that left old bytes behind would show in the read below.
    for (int i = 0; i < 200; ++i)
        big.Objects.push_back({"O" + std::to_string(i), TObjectKind::okView, std::string(500, 'x')});
    WriteSnapshotFile(dir.File("a.sss"), big);
    TSnapshotFile empty = Sample();
    empty.Objects.clear();
    WriteSnapshotFile(dir.File("a.sss"), empty);
    // A file with no objects writes Objects as an empty element, and reading it gives an empty
    // list.
    EXPECT_NE(SnapshotXml(empty).find("<Objects />"), std::string::npos);
    TSnapshotFile r = ReadSnapshotFile(dir.File("a.sss"));
    EXPECT_TRUE(r.Objects.empty());
    EXPECT_EQ(r.DatabaseScript, empty.DatabaseScript);
}

TEST(SnapshotFile, FileCutShortFailsWithTheLibraryText) {
    TTempDir dir;
    TSnapshotFile f = Sample();
    // Enough varied text for several blocks' worth of compressed data.
    for (int i = 0; i < 3000; ++i)
        f.Objects.push_back(
            {"Object" + std::to_string(i), TObjectKind::okView,
             "CREATE VIEW v" + std::to_string(i * 7919 % 10007) + " AS SELECT " + std::to_string(i * i) + "\r\n"});
    WriteSnapshotFile(dir.File("full.sss"), f);
    std::string raw = ReadFile(dir.File("full.sss"));
    ASSERT_GT(raw.size(), 1000u);
    // Cuts fall just after the header, inside the first block, in the middle, and in the last
    // bytes where the stream's end marker and checksum lie.
    for (size_t cut : {size_t{4}, size_t{40}, raw.size() / 3, raw.size() / 2, raw.size() - 5, raw.size() - 1}) {
        SCOPED_TRACE(cut);
        WriteFile(dir.File("cut.sss"), raw.substr(0, cut));
        std::string err = ErrorOf(dir.File("cut.sss"));
        // Which of the two codes appears depends on where the cut falls.
        EXPECT_TRUE(err == "BZ_UNEXPECTED_EOF" || err == "BZ_DATA_ERROR") << err;
    }
    // Bytes after the end of the stream are ignored.
    WriteFile(dir.File("tail.sss"), raw + "trailing");
    EXPECT_EQ(ReadSnapshotFile(dir.File("tail.sss")).Objects.size(), f.Objects.size());
}

TEST(SnapshotFile, NonBzip2DataFailsWithMagicError) {
    TTempDir dir;
    // Uncompressed XML is refused by the magic check before any parsing.
    WriteFile(dir.File("a.sss"), "<?xml version=\"1.0\"?><xml/>");
    EXPECT_EQ(ErrorOf(dir.File("a.sss")), "not a snapshot file (it is not bzip2-compressed)");
    // BzErrorText gives libbz2's code names; -5 is BZ_DATA_ERROR_MAGIC, and an unknown code gives
    // a fixed fallback.
    EXPECT_EQ(std::string(BzErrorText(-5)), "BZ_DATA_ERROR_MAGIC");
    EXPECT_EQ(std::string(BzErrorText(-99)), "BZ_UNKNOWN_ERROR");
}

TEST(SnapshotFile, MissingFileNamesThePath) {
    TTempDir dir;
    std::string err = ErrorOf(dir.File("none.sss"));
    // The error for a missing file names the path.
    EXPECT_NE(err.find("none.sss"), std::string::npos) << err;
}

TEST(SnapshotFile, IncompleteDocumentsFailWithTheMissingPart) {
    TTempDir dir;
    // Text that does not parse gives the general message; a well-formed tree lacking a required
    // element names it in quotes, and a Type that is missing reads as an empty string, which is
    // not an integer.
    struct Case {
        const char* Xml;
        const char* Needle;
    } cases[] = {
        {"", "Invalid snapshot file"},
        {"not xml at all", "Invalid snapshot file"},
        {"<xml><Snapshot><Database><Script/><Objects>", "Invalid snapshot file"},
        {"<xml><Other/></xml>", "'Snapshot'"},
        {"<xml><Snapshot/></xml>", "'Database'"},
        {"<xml><Snapshot><Database><Objects/></Database></Snapshot></xml>", "'Script'"},
        {"<xml><Snapshot><Database><Script>x</Script></Database></Snapshot></xml>", "'Objects'"},
        {"<xml><Snapshot><Database><Script/><Objects><Object Name=\"A\" "
         "Type=\"0\"/></Objects></Database></Snapshot></xml>",
         "object 'A' lacks the 'Script'"},
        {"<xml><Snapshot><Database><Script/><Objects><Object Name=\"A\" "
         "Type=\"x1\"><Script/></Object></Objects></Database></Snapshot></xml>",
         "'x1' is not a valid integer value"},
        {"<xml><Snapshot><Database><Script/><Objects><Object "
         "Name=\"A\"><Script/></Object></Objects></Database></Snapshot></xml>",
         "'' is not a valid integer value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Xml);
        // The raw text is compressed as given, so malformed XML reaches the reader through the
        // file path.
        CompressToFile(c.Xml, dir.File("a.sss"));
        std::string err = ErrorOf(dir.File("a.sss"));
        EXPECT_NE(err.find(c.Needle), std::string::npos) << err;
    }
}

TEST(SnapshotFile, OtherLayoutsOfTheSameTreeAreRead) {
    // One line, another root name, CDATA split over two nodes, entity and
    // character references, unknown elements and attributes, UTF-8.
    const std::string xml =
        "<?xml version='1.0' encoding='UTF-8'?><root><Extra/><Snapshot><Database Name=\"Продажи\" Other=\"1\">"
        "<Script><![CDATA[CREATE <db>|||]]>&amp;&#x41;</Script><Objects><Note/>"
        "<Object Type=\" 2 \" Name=\"P1\"><Script>  <![CDATA[x < y]]></Script></Object>"
        "<Object Name=\"V1\" Type=\"1\">\n\t<Script>a|||b</Script>\n</Object>"
        "</Objects></Database></Snapshot></root>";
    TSnapshotFile f = ParseSnapshotXml(xml);
    EXPECT_EQ(f.DatabaseName, "Продажи");
    EXPECT_EQ(f.DatabaseScript, "CREATE <db>\r\n&A");
    ASSERT_EQ(f.Objects.size(), 2u);
    EXPECT_EQ(f.Objects[0].Name, "P1");
    EXPECT_EQ(f.Objects[0].Kind, TObjectKind::okStoredProc);
    EXPECT_EQ(f.Objects[0].Script, "  x < y");
    EXPECT_EQ(f.Objects[1].Script, "a\r\nb");
}

// What a reader that knows only "|||" takes from the document: the same tree
// without the <Exact> elements a newer writer adds.
std::string OlderReadersScript(std::string Xml) {
    // Removes each Exact element with its contents; 8 is the length of "</Exact>".
    for (size_t a; (a = Xml.find("<Exact>")) != std::string::npos;) Xml.erase(a, Xml.find("</Exact>", a) + 8 - a);
    return ParseSnapshotXml(Xml).Objects.at(0).Script;
}

TEST(SnapshotFile, HostileTextsComeBackByteForByte) {
    const std::string guard =
        "Stored in a newer form: this snapshot needs a newer version of Quillmere to restore this object.";
    struct Case {
        const char* Name;
        std::string Text;
        // Any text that itself holds "|||" cannot be told apart from an encoded line break, so the
        // writer adds an Exact element and puts the guard text in the older Script form. Texts
        // without "|||" need no Exact element and read the same for older readers.
        bool OlderReadersGetIt;  // else they get the guard line, which no server compiles
    } cases[] = {
        {"string and comment holding |||", "SELECT 'a|||b' -- note|||DELETE FROM dbo.Important", false},
        {"||| next to a line break", "x|||\r\ny\r\n|||", false},
        {"four bars", "a||||b", false},
        {"bars at line ends", "SELECT a |\r\n b ||\r\n|c\r\n", true},
        {"bare bars", "|a|b||c|", true},
        {"lone CR and LF", "a\rb\nc\r\r\n\n\rd\r", true},
        {"tabs and blanks", "\t x \t\r\n\t", true},
        {"CDATA end and markup", "]]> <![CDATA[ ]]]]> &amp; &#13; <?x?> <!-- --> \"'", true},
        {"control characters",
         std::string("a\x01"
                     "b\x1B"
                     "c\x7F"
                     "d\x1F"),
         true},
        {"outside windows-1251", "-- \xE4\xB8\xAD \xF0\x9F\x98\x80 \xC3\xA9 \xC5\x93", true},
        {"C1 controls", "\xC2\x80\xC2\x98\xC2\x9F", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TSnapshotFile f = Sample();
        f.DatabaseScript = c.Text;
        f.Objects = {{"A", TObjectKind::okView, c.Text}};
        const std::string xml = SnapshotXml(f);
        TSnapshotFile r = ParseSnapshotXml(xml);
        EXPECT_EQ(r.DatabaseScript, c.Text);
        EXPECT_EQ(r.Objects[0].Script, c.Text);
        // The guard stands on a line of its own, the indentation after it.
        const std::string older = OlderReadersScript(xml);
        // Older readers get the text itself, or else a first line that is exactly the guard.
        if (c.OlderReadersGetIt)
            EXPECT_EQ(older, c.Text);
        else
            EXPECT_EQ(older.substr(0, older.find('\n')), guard);
    }
    // The form written for a text an older reader can take is the one it wrote.
    TSnapshotFile f = Sample();
    f.Objects = {{"A", TObjectKind::okView, "a\r\nb"}};
    // A text an older reader can take is written with CRLF as "|||" directly in the Script
    // element.
    EXPECT_NE(SnapshotXml(f).find("<Script>a|||b</Script>"), std::string::npos);
}

TEST(SnapshotFile, CharactersTheCodePageLacksAreWrittenAsReferences) {
    // Default-ignorable characters are the ones a code page converter drops.
    const char32_t ignorable[] = {0x200B, 0x200C, 0x200D, 0x200E, 0x200F, 0x2060,
                                  0xFEFF, 0xFE0F, 0x034F, 0x180E, 0xE0001};
    for (char32_t cp : ignorable) {
        SCOPED_TRACE(static_cast<uint32_t>(cp));
        std::string utf8;
        // Hand-built UTF-8: two bytes below 0x800, three below 0x10000, four above; 0x200B becomes
        // E2 80 8B and 0x034F becomes CD 8F.
        if (cp < 0x800) {
            utf8 = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
        } else if (cp < 0x10000) {
            utf8 = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                    static_cast<char>(0x80 | (cp & 0x3F))};
        } else {
            utf8 = {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
                    static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
        }
        TSnapshotFile f = Sample();
        f.Objects = {{"V" + utf8, TObjectKind::okView, "/* x" + utf8 + "y */"}};
        const std::string xml = SnapshotXml(f);
        // Each such character is written as a decimal reference, e.g. 0x200B as "&#8203;", so a
        // code page converter cannot drop it.
        EXPECT_NE(xml.find("/* x&#" + std::to_string(static_cast<uint32_t>(cp)) + ";y */"), std::string::npos);
        TSnapshotFile r = ParseSnapshotXml(xml);
        EXPECT_EQ(r.Objects[0].Script, "/* x" + utf8 + "y */");
        // Names keep the character as well as scripts.
        EXPECT_EQ(r.Objects[0].Name, "V" + utf8);
    }
}

TEST(SnapshotFile, TextsNoFileCanCarryAreRefusedWhenWritten) {
    struct Case {
        const char* Name;
        TExecScript Object;
        const char* Needle;
    } cases[] = {
        {"NUL in a script", {"A", TObjectKind::okView, std::string("a\0b", 3)}, "object 'A' holds a NUL character"},
        {"NUL in a name", {std::string("A\0", 2), TObjectKind::okView, "x"}, "holds a NUL character"},
        {"bytes that are not UTF-8",
         {"B", TObjectKind::okView,
          "a\xFF"
          "b"},
         "object 'B' holds bytes that are not UTF-8"},
        {"a surrogate", {"C", TObjectKind::okView, "\xED\xA0\x80"}, "not UTF-8"},
        {"an overlong form", {"D", TObjectKind::okView, "\xC0\xAF"}, "not UTF-8"},
    };
    TTempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TSnapshotFile f = Sample();
        f.Objects = {c.Object};
        try {
            WriteSnapshotFile(dir.File("a.sss"), f);
            ADD_FAILURE() << "written";
        } catch (const ESnapshotError& e) {
            EXPECT_NE(std::string(e.what()).find(c.Needle), std::string::npos) << e.what();
        }
        // A refused write leaves no file behind, not even a partial one.
        EXPECT_FALSE(std::filesystem::exists(dir.File("a.sss")));
    }
}

TEST(SnapshotFile, DocumentsWithBytesOutsideTheirEncodingOrANulAreRefused) {
    const std::string tree =
        "<xml><Snapshot><Database Name=\"S\"><Script>x</Script><Objects><Object Name=\"A\" "
        "Type=\"1\"><Script>@</Script></Object></Objects></Database></Snapshot></xml>";
    // Builds a document by putting the script where the '@' placeholder stands, after the given
    // declaration.
    auto with = [&tree](const std::string& decl, const std::string& script) {
        std::string t = tree;
        t.replace(t.find('@'), 1, script);
        return decl + t;
    };
    struct Case {
        const char* Name;
        std::string Xml;
        const char* Needle;  // null: read
    } cases[] = {
        {"no declaration, not UTF-8", with("", "a\xE9z"), "not UTF-8"},
        {"declared UTF-8, not UTF-8", with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "\xC3"), "not UTF-8"},
        {"NUL byte", with("", std::string("a\0b", 3)), "NUL"},
        {"NUL reference", with("", "a&#0;b"), "NUL"},
        {"NUL hex reference", with("", "a&#x000;b"), "NUL"},
        {"unknown encoding", with("<?xml version=\"1.0\" encoding=\"no-such-code-page\"?>", "a"), "encoding"},
        {"encoding name with markup", with("<?xml version=\"1.0\" encoding=\"a<b\"?>", "a"), "no valid encoding"},
        {"windows-1251 read", with("<?xml version=\"1.0\" encoding=\"windows-1251\"?>", "\xCF"), nullptr},
        {"reference to 10 read", with("", "a&#10;b&#x0A;"), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string err = "(no error)";
        try {
            ParseSnapshotXml(c.Xml);
        } catch (const ESnapshotError& e) {
            err = e.what();
        }
        if (c.Needle)
            EXPECT_NE(err.find(c.Needle), std::string::npos) << err;
        else
            EXPECT_EQ(err, "(no error)");
    }
}

// A declaration whose encoding name runs to 30,000 characters: a recursive
// pattern match once overflowed the stack on it.
TEST(SnapshotFile, LongEncodingNameIsRefusedWithoutReadingIt) {
    TTempDir dir;
    // The declaration is tried both closed and cut off before its closing quote.
    for (const std::string& tail : {std::string("\"?><xml/>"), std::string("")}) {
        CompressToFile("<?xml version=\"1.0\" encoding=\"" + std::string(30000, 'a') + tail, dir.File("a.sss"));
        // Both forms fail with a message about the XML declaration.
        EXPECT_NE(ErrorOf(dir.File("a.sss")).find("XML declaration"), std::string::npos) << ErrorOf(dir.File("a.sss"));
    }
}

TEST(SnapshotFile, TheObjectAndScriptCapsHold) {
    std::string xml = "<xml><Snapshot><Database><Script/><Objects>";
    // The loop runs MaxSnapshotObjects + 1 times, one object past the cap, which the message
    // names.
    for (size_t i = 0; i <= MaxSnapshotObjects; ++i) xml += "<Object Type=\"1\"><Script/></Object>";
    xml += "</Objects></Database></Snapshot></xml>";
    std::string err;
    try {
        ParseSnapshotXml(xml);
    } catch (const ESnapshotError& e) {
        err = e.what();
    }
    EXPECT_NE(err.find("more than 100000 objects"), std::string::npos) << err;

    TSnapshotFile f = Sample();
    f.Objects = {{"Big", TObjectKind::okView, std::string(MaxSnapshotScriptBytes + 1, 'x')}};
    // The script cap holds both when writing and when reading.
    EXPECT_THROW(SnapshotXml(f), ESnapshotError);
    std::string big = "<xml><Snapshot><Database><Script>" + std::string(MaxSnapshotScriptBytes + 1, 'x') +
                      "</Script><Objects/></Database></Snapshot></xml>";
    EXPECT_THROW(ParseSnapshotXml(big), ESnapshotError);
}

// Tiny elements and attributes make the tree many times larger than the text;
// the tree's memory is capped.
TEST(SnapshotFile, MarkupThatWouldBlowUpTheTreeIsRefused) {
    std::string elements = "<xml><Snapshot><Database><Script/><Objects>";
    while (elements.size() < (16u << 20)) elements += "<a/>";
    elements += "</Objects></Database></Snapshot></xml>";
    std::string attributes = "<xml><Snapshot><Database><Script/><Objects><b ";
    // One element with roughly 16 MiB of distinct empty attributes.
    for (int i = 0; attributes.size() < (16u << 20); ++i) attributes += "a" + std::to_string(i) + "='' ";
    attributes += "/></Objects></Database></Snapshot></xml>";
    for (auto* xml : {&elements, &attributes}) {
        std::string err;
        try {
            ParseSnapshotXml(*xml);
        } catch (const ESnapshotError& e) {
            err = e.what();
        }
        // Both documents fail with the same memory message.
        EXPECT_NE(err.find("more memory"), std::string::npos) << err;
    }
}

TEST(SnapshotFile, DecompressionLimitRefusesLargerContent) {
    TTempDir dir;
    TSnapshotFile f = Sample();
    for (int i = 0; i < 100; ++i)
        f.Objects.push_back({"O" + std::to_string(i), TObjectKind::okView, std::string(1000, 'z')});
    // The limit counts decompressed bytes: exactly the document's size reads, one byte less is
    // refused.
    std::string xml = SnapshotXml(f);
    WriteSnapshotFile(dir.File("a.sss"), f);
    std::string err = ErrorOf(dir.File("a.sss"), 50000);
    EXPECT_NE(err.find("more than 50000 bytes"), std::string::npos) << err;
    EXPECT_EQ(ErrorOf(dir.File("a.sss"), xml.size()), "(no error)");
    EXPECT_NE(ErrorOf(dir.File("a.sss"), xml.size() - 1), "(no error)");
}

TEST(SnapshotFile, EmptyTextGivesEmptyFileAndBack) {
    TTempDir dir;
    // Empty text gives a zero-byte file rather than an empty bzip2 stream, and a zero-byte file
    // reads as empty text.
    CompressToFile("", dir.File("e.sss"));
    EXPECT_TRUE(ReadFile(dir.File("e.sss")).empty());
    EXPECT_EQ(DecompressFile(dir.File("e.sss")), "");
}

TEST(SnapshotFile, DateTimePattern) {
    const char* old = std::getenv("TZ");
    std::string saved = old ? old : "";
    // TZ is set to UTC so the result does not depend on the machine, and the old value is restored
    // below for other tests.
    setenv("TZ", "UTC", 1);
    tzset();
    // 1704164645 is 2024-01-02 03:04:05 UTC, written day first: 1704067200 is the start of 2024,
    // plus one day and 3 h 4 min 5 s.
    EXPECT_EQ(SnapshotDateTime(1704164645), "02:01:2024 03:04:05");
    EXPECT_EQ(SnapshotDateTime(1735689599), "31:12:2024 23:59:59");
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// A 951-byte file that inflates to 1 GiB of blanks inside a Script element.
// The reader runs in a child process so that its peak memory is its own.
TEST(SnapshotFile, DecompressionBombIsRefusedWithinTheMemoryBound) {
    const std::string bomb = std::string(QUILLMERE_SOURCE_DIR) + "/tests/exec/fixtures/bomb_1gib.sss";
    ASSERT_TRUE(std::filesystem::exists(bomb));
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Only the child reads the file; it sends its error text through the pipe and ends with _exit,
    // so it skips the test framework's exit handlers.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        std::string err = "(no error)";
        try {
            ReadSnapshotFile(bomb);
        } catch (const std::exception& e) {
            err = e.what();
        }
        (void)!::write(fds[1], err.data(), err.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string err;
    char buf[256];
    // Reads until the child's end of the pipe is closed by its exit.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) err.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    rusage usage{};
    // wait4 returns the child's own resource use, so ru_maxrss is the reader's peak alone.
    ASSERT_EQ(::wait4(child, &status, 0, &usage), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The refusal names MaxSnapshotBytes.
    EXPECT_NE(err.find("holds more than " + std::to_string(MaxSnapshotBytes) + " bytes"), std::string::npos) << err;
    // ru_maxrss is in KiB.
    EXPECT_LT(usage.ru_maxrss, 512L * 1024) << usage.ru_maxrss << " KiB";
    RecordProperty("PeakKiB", std::to_string(usage.ru_maxrss));
    std::printf("peak resident memory of the reader: %ld KiB\n", usage.ru_maxrss);
}

// The fuzz targets' kept inputs (seeds and every crash they found): each is
// read or refused with ESnapshotError, and what is read writes and reads back
// the same.
TEST(SnapshotFile, FuzzInputsAreReadOrRefusedCleanly) {
    // One folder of kept inputs for each fuzz target.
    const std::filesystem::path root = std::filesystem::path(QUILLMERE_SOURCE_DIR) / "tests/fuzz";
    int inputs = 0;
    for (const char* target : {"snapshot_bz2", "snapshot_xml"}) {
        for (auto& e : std::filesystem::directory_iterator(root / target)) {
            SCOPED_TRACE(e.path().string());
            ++inputs;
            std::string bytes = ReadFile(e.path());
            TSnapshotFile f;
            try {
                // Inputs of the bz2 target are compressed and must be inflated first; those of the
                // xml target are the document itself.
                if (std::string(target) == "snapshot_bz2") bytes = DecompressBytes(bytes);
                f = ParseSnapshotXml(bytes);
            } catch (const ESnapshotError&) {
                continue;
            }
            // Every object read also passes CheckObjectScript.
            for (const auto& o : f.Objects) CheckObjectScript(o);
            try {
                // Writing what was read and reading it again must give the same scripts.
                TSnapshotFile back = ParseSnapshotXml(SnapshotXml(f));
                EXPECT_EQ(back.DatabaseScript, f.DatabaseScript);
                ASSERT_EQ(back.Objects.size(), f.Objects.size());
                for (size_t i = 0; i < f.Objects.size(); ++i) EXPECT_EQ(back.Objects[i].Script, f.Objects[i].Script);
            } catch (const ESnapshotError&) {
                // a text no file can carry is refused when written
            }
        }
    }
    // At least two inputs, so empty or missing corpora do not pass unnoticed.
    EXPECT_GE(inputs, 2);
}
