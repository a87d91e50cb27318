#include "engine/exec/SnapshotFile.h"

#include <bzlib.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <pugixml.hpp>
#include <string_view>
#include <unordered_map>

#include "engine/server/TextHelpers.h"

namespace qm {

namespace {

constexpr size_t BufferSize = 32768;
const char* const IOError = "bzip2: I/O error";

struct TFileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using TFile = std::unique_ptr<FILE, TFileCloser>;

TFile OpenFile(const std::string& Path, bool Write) {
    FILE* f = std::fopen(Path.c_str(), Write ? "wb" : "rb");
    if (!f)
        throw ESnapshotError(std::string(Write ? "Cannot create file \"" : "Cannot open file \"") + Path + "\". " +
                             std::strerror(errno));
    return TFile(f);
}

void CheckBz(int Code) {
    if (Code == BZ_DATA_ERROR_MAGIC) throw ESnapshotError("not a snapshot file (it is not bzip2-compressed)");
    if (Code < 0) throw ESnapshotError(BzErrorText(Code));
}

void WriteAll(FILE* f, const char* Data, size_t Size) {
    if (Size > 0 && std::fwrite(Data, 1, Size, f) != Size) throw ESnapshotError(IOError);
}

// ---- code pages ----

struct TConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using TConverter = std::unique_ptr<UConverter, TConverterCloser>;

TConverter OpenConverter(const std::string& Name) {
    UErrorCode st = U_ZERO_ERROR;
    TConverter c(ucnv_open(Name.c_str(), &st));
    if (U_FAILURE(st)) throw ESnapshotError("Unsupported encoding '" + Name + "'");
    return c;
}

// Streams the text through both converters in chunks, so the result needs no
// guessed upper bound.
std::string Convert(const std::string& In, UConverter* To, UConverter* From) {
    std::string out;
    out.reserve(In.size() + In.size() / 4);
    UChar pivot[1024];
    UChar* pivotSource = pivot;
    UChar* pivotTarget = pivot;
    const char* src = In.data();
    const char* srcEnd = src + In.size();
    char buf[65536];
    bool reset = true;
    while (true) {
        char* t = buf;
        UErrorCode st = U_ZERO_ERROR;
        ucnv_convertEx(To, From, &t, buf + sizeof buf, &src, srcEnd, pivot, &pivotSource, &pivotTarget, pivot + 1024,
                       reset, true, &st);
        reset = false;
        out.append(buf, static_cast<size_t>(t - buf));
        if (st == U_BUFFER_OVERFLOW_ERROR) continue;
        if (U_FAILURE(st)) throw ESnapshotError(std::string("Text conversion failed: ") + u_errorName(st));
        return out;
    }
}

// Decodes one UTF-8 sequence at Text[Pos]; false for anything but a shortest
// form of a scalar value.
bool NextCodePoint(std::string_view Text, size_t& Pos, char32_t& Cp) {
    const auto* p = reinterpret_cast<const unsigned char*>(Text.data());
    const size_t n = Text.size();
    unsigned char c = p[Pos];
    if (c < 0x80) {
        Cp = c;
        ++Pos;
        return true;
    }
    size_t len;
    char32_t min;
    if ((c & 0xE0) == 0xC0) {
        len = 2, min = 0x80, Cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3, min = 0x800, Cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4, min = 0x10000, Cp = c & 0x07;
    } else {
        return false;
    }
    if (Pos + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
        if ((p[Pos + k] & 0xC0) != 0x80) return false;
        Cp = (Cp << 6) | (p[Pos + k] & 0x3F);
    }
    if (Cp < min || Cp > 0x10FFFF || (Cp >= 0xD800 && Cp <= 0xDFFF)) return false;
    Pos += len;
    return true;
}

// Offset of the first byte that does not belong to valid UTF-8, or npos.
size_t InvalidUtf8At(std::string_view Text) {
    char32_t cp;
    for (size_t i = 0; i < Text.size();) {
        // Runs of ASCII are the common case.
        if (static_cast<unsigned char>(Text[i]) < 0x80) {
            ++i;
            continue;
        }
        size_t at = i;
        if (!NextCodePoint(Text, i, cp)) return at;
    }
    return std::string_view::npos;
}

// The upper half of windows-1251, as Unicode -> byte.
const std::unordered_map<char32_t, unsigned char>& Windows1251Bytes() {
    static const auto table = [] {
        std::unordered_map<char32_t, unsigned char> t;
        auto conv = OpenConverter("windows-1251");
        UErrorCode st = U_ZERO_ERROR;
        ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &st);
        for (int b = 0x80; b <= 0xFF; ++b) {
            char in = static_cast<char>(b);
            UChar out[4];
            st = U_ZERO_ERROR;
            int32_t n = ucnv_toUChars(conv.get(), out, 4, &in, 1, &st);
            if (U_SUCCESS(st) && n == 1) t[out[0]] = static_cast<unsigned char>(b);
        }
        return t;
    }();
    return table;
}

// Every character the code page lacks becomes a decimal character reference;
// the code page's converter would drop the default-ignorable ones silently.
// Only values hold characters outside ASCII, so a reference is always valid
// where it lands.
std::string Utf8ToWindows1251(const std::string& Text) {
    const auto& table = Windows1251Bytes();
    std::string out;
    out.reserve(Text.size());
    char32_t cp;
    for (size_t i = 0; i < Text.size();) {
        const size_t at = i;
        if (!NextCodePoint(Text, i, cp))
            throw ESnapshotError("The text holds bytes that are not UTF-8 (offset " + std::to_string(at) +
                                 "); it is not written");
        if (cp < 0x80) {
            out += static_cast<char>(cp);
            continue;
        }
        auto it = table.find(cp);
        if (it != table.end())
            out += static_cast<char>(it->second);
        else
            out += "&#" + std::to_string(static_cast<uint32_t>(cp)) + ";";
    }
    return out;
}

// The encoding named by the XML declaration; empty when there is none. The
// declaration is read by hand and only within its first bytes, so its length
// costs nothing.
std::string DeclaredEncoding(std::string_view Bytes) {
    if (Bytes.substr(0, 5) != "<?xml") return "";
    constexpr size_t MaxDeclaration = 512;
    auto end = Bytes.substr(0, MaxDeclaration).find("?>");
    if (end == std::string_view::npos)
        throw ESnapshotError("Invalid snapshot file: the XML declaration is not closed within its first " +
                             std::to_string(MaxDeclaration) + " bytes");
    std::string_view decl = Bytes.substr(5, end - 5);
    auto pos = decl.find("encoding");
    if (pos == std::string_view::npos) return "";
    pos += 8;
    auto blank = [&](size_t i) {
        return i < decl.size() && (decl[i] == ' ' || decl[i] == '\t' || decl[i] == '\r' || decl[i] == '\n');
    };
    while (blank(pos)) ++pos;
    if (pos >= decl.size() || decl[pos] != '=') throw ESnapshotError("Invalid snapshot file: bad XML declaration");
    ++pos;
    while (blank(pos)) ++pos;
    if (pos >= decl.size() || (decl[pos] != '"' && decl[pos] != '\''))
        throw ESnapshotError("Invalid snapshot file: bad XML declaration");
    const char quote = decl[pos++];
    auto close = decl.find(quote, pos);
    if (close == std::string_view::npos) throw ESnapshotError("Invalid snapshot file: bad XML declaration");
    std::string name(decl.substr(pos, close - pos));
    // The names XML allows for an encoding: a letter, then letters, digits, ".", "_" and "-".
    bool ok = !name.empty() && name.size() <= 40 && std::isalpha(static_cast<unsigned char>(name[0]));
    for (char c : name) ok = ok && (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-');
    if (!ok) throw ESnapshotError("Invalid snapshot file: the XML declaration names no valid encoding");
    return name;
}

// Refuses a NUL, as a byte or as a reference: no text of a snapshot holds one,
// and the tree would cut the text short at it.
void CheckNoNul(std::string_view Text) {
    if (Text.find('\0') != std::string_view::npos)
        throw ESnapshotError("Invalid snapshot file: it holds a NUL character");
    for (size_t i = Text.find("&#"); i != std::string_view::npos; i = Text.find("&#", i + 2)) {
        size_t j = i + 2;
        const bool hex = j < Text.size() && (Text[j] == 'x' || Text[j] == 'X');
        if (hex) ++j;
        const size_t digits = j;
        while (j < Text.size() && Text[j] == '0') ++j;
        if (j > digits && j < Text.size() && Text[j] == ';')
            throw ESnapshotError("Invalid snapshot file: it holds a NUL character");
    }
}

// The memory the XML tree of one document may take: tiny elements or
// attributes would make the tree many times larger than the text. The budget
// is per thread and applies only while a snapshot is parsed.
thread_local size_t TreeBudget = SIZE_MAX;
thread_local size_t TreeUsed = 0;

void* TreeAllocate(size_t Size) {
    if (Size > TreeBudget - TreeUsed || Size + 16 < Size) return nullptr;
    auto* p = static_cast<unsigned char*>(std::malloc(Size + 16));
    if (!p) return nullptr;
    std::memcpy(p, &Size, sizeof Size);
    TreeUsed += Size;
    return p + 16;
}

void TreeFree(void* Ptr) {
    if (!Ptr) return;
    auto* p = static_cast<unsigned char*>(Ptr) - 16;
    size_t size;
    std::memcpy(&size, p, sizeof size);
    TreeUsed -= std::min(size, TreeUsed);
    std::free(p);
}

// Installed before any document exists: a document must be freed by the
// allocator that made it.
[[maybe_unused]] const bool TreeAllocatorInstalled = [] {
    pugi::set_memory_management_functions(TreeAllocate, TreeFree);
    return true;
}();

// Opens a budget for one parse.
class TTreeBudget {
public:
    explicit TTreeBudget(size_t Budget) { TreeBudget = Budget; }
    ~TTreeBudget() { TreeBudget = SIZE_MAX; }
};

// ---- XML ----

// pugixml leaves a CR in text as it is, and a reader would turn it into a line
// feed; the reference keeps it.
class TXmlOut : public pugi::xml_writer {
public:
    std::string Text;
    void write(const void* data, size_t size) override {
        const char* p = static_cast<const char*>(data);
        const char* e = p + size;
        while (p < e) {
            const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(e - p)));
            if (!cr) {
                Text.append(p, e);
                break;
            }
            Text.append(p, cr);
            Text += "&#13;";
            p = cr + 1;
        }
    }
};

// What an older reader finds in the Script element of a text it cannot be
// given exactly: a line no server compiles, so that object fails there and
// nothing of it runs.
const char* const NewerFormGuard =
    "Stored in a newer form: this snapshot needs a newer version of Quillmere to restore this object.";

void CheckStorable(const std::string& Text, const std::string& What) {
    if (Text.find('\0') != std::string::npos)
        throw ESnapshotError(What + " holds a NUL character, which a snapshot file cannot store");
    if (Text.size() > MaxSnapshotScriptBytes)
        throw ESnapshotError(What + " is longer than " + std::to_string(MaxSnapshotScriptBytes) +
                             " bytes, more than a snapshot file holds");
    auto bad = InvalidUtf8At(Text);
    if (bad != std::string::npos)
        throw ESnapshotError(What + " holds bytes that are not UTF-8 (offset " + std::to_string(bad) + ")");
}

// Fills a Script element. "|||" stands for CR LF where that gives the text
// back; a text without "|||" of its own keeps its line breaks as they are
// (every reader gives it back unchanged); a text holding "|||" goes into
// <Exact> behind the guard.
void SetScript(pugi::xml_node Script, const std::string& Text) {
    std::string enc = EncodeLineBreaks(Text);
    if (DecodeLineBreaks(enc) == Text) {
        Script.text().set(enc.c_str());
    } else if (Text.find("|||") == std::string::npos) {
        Script.text().set(Text.c_str());
    } else {
        Script.append_child(pugi::node_pcdata).set_value(NewerFormGuard);
        Script.append_child("Exact").text().set(Text.c_str());
    }
}

std::string TextContent(const pugi::xml_node& Node) {
    std::string s;
    for (auto c : Node.children())
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) s += c.value();
    return s;
}

// A Script element's text: the exact text of its <Exact> child when it has
// one, else its own text with "|||" turned back into CR LF.
std::string ScriptText(const pugi::xml_node& Script, const std::string& Where) {
    auto exact = Script.child("Exact");
    std::string text = exact ? TextContent(exact) : DecodeLineBreaks(TextContent(Script));
    if (text.size() > MaxSnapshotScriptBytes)
        throw ESnapshotError("Invalid snapshot file: the script of " + Where + " is longer than " +
                             std::to_string(MaxSnapshotScriptBytes) + " bytes");
    return text;
}

pugi::xml_node Required(const pugi::xml_node& Parent, const char* Name, const char* Where) {
    auto n = Parent.child(Name);
    if (!n) throw ESnapshotError(std::string("Invalid snapshot file: ") + Where + " lacks the '" + Name + "' element");
    return n;
}

TObjectKind ParseKind(const std::string& Text) {
    std::string t = Trim(Text);
    int v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || ec != std::errc() || p != t.data() + t.size())
        throw ESnapshotError("'" + Text + "' is not a valid integer value");
    if (v < 0 || v > 255) throw ESnapshotError("'" + Text + "' is not a valid object type");
    return static_cast<TObjectKind>(v);
}

}  // namespace

const char* BzErrorText(int Code) {
    switch (Code) {
        case BZ_SEQUENCE_ERROR: return "BZ_SEQUENCE_ERROR";
        case BZ_PARAM_ERROR: return "BZ_PARAM_ERROR";
        case BZ_MEM_ERROR: return "BZ_MEM_ERROR";
        case BZ_DATA_ERROR: return "BZ_DATA_ERROR";
        case BZ_DATA_ERROR_MAGIC: return "BZ_DATA_ERROR_MAGIC";
        case BZ_IO_ERROR: return "BZ_IO_ERROR";
        case BZ_UNEXPECTED_EOF: return "BZ_UNEXPECTED_EOF";
        case BZ_OUTBUFF_FULL: return "BZ_OUTBUFF_FULL";
        case BZ_CONFIG_ERROR: return "BZ_CONFIG_ERROR";
        default: return "BZ_UNKNOWN_ERROR";
    }
}

namespace {
void CompressToOpenFile(const std::string& Data, TFile f);
}  // namespace

void CompressToFile(const std::string& Data, const std::string& Path) {
    // Written beside the target and renamed over it, so a failure part-way
    // never leaves a broken file in place of a good snapshot.
    const std::string temp = Path + ".tmp";
    try {
        CompressToOpenFile(Data, OpenFile(temp, true));
    } catch (...) {
        std::remove(temp.c_str());
        throw;
    }
    if (std::rename(temp.c_str(), Path.c_str()) != 0) {
        std::remove(temp.c_str());
        throw ESnapshotError(IOError);
    }
}

namespace {
void CompressToOpenFile(const std::string& Data, TFile f) {
    if (!Data.empty()) {
        bz_stream s{};
        CheckBz(BZ2_bzCompressInit(&s, 9, 0, 0));
        struct TEnd {
            bz_stream* S;
            ~TEnd() { BZ2_bzCompressEnd(S); }
        } end{&s};
        std::unique_ptr<char[]> out(new char[BufferSize]);
        // The input buffer is the text itself, offered 32 KiB at a time.
        for (size_t pos = 0; pos < Data.size();) {
            size_t n = std::min(BufferSize, Data.size() - pos);
            s.next_in = const_cast<char*>(Data.data() + pos);
            s.avail_in = static_cast<unsigned>(n);
            pos += n;
            while (s.avail_in > 0) {
                s.next_out = out.get();
                s.avail_out = BufferSize;
                CheckBz(BZ2_bzCompress(&s, BZ_RUN));
                WriteAll(f.get(), out.get(), BufferSize - s.avail_out);
            }
        }
        int rc;
        do {
            s.next_out = out.get();
            s.avail_out = BufferSize;
            rc = BZ2_bzCompress(&s, BZ_FINISH);
            CheckBz(rc);
            WriteAll(f.get(), out.get(), BufferSize - s.avail_out);
        } while (rc != BZ_STREAM_END);
    }
    if (std::fflush(f.get()) != 0 || ::fsync(::fileno(f.get())) != 0) throw ESnapshotError(IOError);
    if (std::fclose(f.release()) != 0) throw ESnapshotError(IOError);
}
}  // namespace

namespace {

// Decompresses what Read supplies (it fills the buffer and returns the count, 0
// at the end). The size is checked after every output buffer, so a refusal
// comes as soon as the cap is passed and never more than the cap is held.
template <typename TRead>
std::string Inflate(TRead&& Read, uint64_t maxDecompressed) {
    std::string result;
    bz_stream s{};
    CheckBz(BZ2_bzDecompressInit(&s, 0, 0));
    struct TEnd {
        bz_stream* S;
        ~TEnd() { BZ2_bzDecompressEnd(S); }
    } end{&s};
    std::unique_ptr<char[]> in(new char[BufferSize]);
    std::unique_ptr<char[]> out(new char[BufferSize]);

    // An empty file holds an empty text.
    size_t lastRead = Read(in.get(), BufferSize);
    if (lastRead == 0) return result;
    s.next_in = in.get();
    s.avail_in = static_cast<unsigned>(lastRead);

    int rc = BZ_OK;
    while (rc != BZ_STREAM_END) {
        s.next_out = out.get();
        s.avail_out = BufferSize;
        while (rc != BZ_STREAM_END && s.avail_out > 0) {
            if (s.avail_in == 0) {
                lastRead = Read(in.get(), BufferSize);
                s.next_in = in.get();
                s.avail_in = static_cast<unsigned>(lastRead);
            }
            rc = BZ2_bzDecompress(&s);
            CheckBz(rc);
            if (rc != BZ_STREAM_END && lastRead == 0 && s.avail_out > 0) throw ESnapshotError("BZ_UNEXPECTED_EOF");
        }
        size_t produced = BufferSize - s.avail_out;
        if (result.size() + produced > maxDecompressed)
            throw ESnapshotError("The snapshot file holds more than " + std::to_string(maxDecompressed) +
                                 " bytes of data; it is not loaded");
        try {
            result.append(out.get(), produced);
        } catch (const std::bad_alloc&) {
            throw ESnapshotError(IOError);
        }
    }
    return result;
}

}  // namespace

std::string DecompressFile(const std::string& Path, uint64_t maxDecompressed) {
    TFile f = OpenFile(Path, false);
    return Inflate(
        [&f](char* Buffer, size_t Size) {
            size_t n = std::fread(Buffer, 1, Size, f.get());
            if (std::ferror(f.get())) throw ESnapshotError(IOError);
            return n;
        },
        maxDecompressed);
}

std::string DecompressBytes(const std::string& Compressed, uint64_t maxDecompressed) {
    size_t pos = 0;
    return Inflate(
        [&](char* Buffer, size_t Size) {
            size_t n = std::min(Size, Compressed.size() - pos);
            std::memcpy(Buffer, Compressed.data() + pos, n);
            pos += n;
            return n;
        },
        maxDecompressed);
}

std::string SnapshotDateTime(std::time_t When) {
    std::tm tm{};
    localtime_r(&When, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%d:%m:%Y %H:%M:%S", &tm);
    return buf;
}

std::string SnapshotXml(const TSnapshotFile& File, const TSnapshotObjectEvent& OnObject) {
    pugi::xml_document doc;
    auto decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "windows-1251";
    auto snapshot = doc.append_child("xml").append_child("Snapshot");
    CheckStorable(File.Name, "The snapshot's name");
    CheckStorable(File.DatabaseName, "The database name");
    snapshot.append_attribute("Name") = File.Name.c_str();
    snapshot.append_attribute("DateTime") = File.DateTime.c_str();
    snapshot.append_attribute("Version") = File.Version.c_str();
    if (File.Objects.size() > MaxSnapshotObjects)
        throw ESnapshotError("More than " + std::to_string(MaxSnapshotObjects) +
                             " objects, more than a snapshot file holds");
    auto database = snapshot.append_child("Database");
    database.append_attribute("Name") = File.DatabaseName.c_str();
    CheckStorable(File.DatabaseScript, "The database creation script");
    SetScript(database.append_child("Script"), File.DatabaseScript);
    auto objects = database.append_child("Objects");
    for (const auto& e : File.Objects) {
        CheckStorable(e.Name, "An object's name");
        auto o = objects.append_child("Object");
        o.append_attribute("Name") = e.Name.c_str();
        o.append_attribute("Type") = static_cast<unsigned>(e.Kind);
        CheckStorable(e.Script, "The script of object '" + e.Name + "'");
        SetScript(o.append_child("Script"), e.Script);
        if (OnObject) OnObject(e);
    }
    TXmlOut out;
    doc.save(out, " ", pugi::format_indent, pugi::encoding_utf8);
    return Utf8ToWindows1251(out.Text);
}

TSnapshotFile ParseSnapshotXml(std::string Bytes) {
    std::string encoding = DeclaredEncoding(Bytes);
    const bool utf8 = encoding.empty() || ucnv_compareNames(encoding.c_str(), "UTF-8") == 0;
    if (utf8) {
        auto bad = InvalidUtf8At(Bytes);
        if (bad != std::string::npos)
            throw ESnapshotError("Invalid snapshot file: byte " + std::to_string(bad) + " is not UTF-8 text, as " +
                                 (encoding.empty() ? "a document without a declaration" : "the declaration") +
                                 " says it must be");
    } else {
        auto to = OpenConverter("UTF-8");
        auto from = OpenConverter(encoding);
        UErrorCode st = U_ZERO_ERROR;
        ucnv_setToUCallBack(from.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &st);
        try {
            std::string converted = Convert(Bytes, to.get(), from.get());
            Bytes = std::move(converted);
        } catch (const ESnapshotError&) {
            throw ESnapshotError("Invalid snapshot file: it holds bytes that are not " + encoding + " text");
        }
    }
    CheckNoNul(Bytes);

    TTreeBudget budget(TreeUsed + (16u << 20) + Bytes.size() / 2);
    pugi::xml_document doc;
    // Blanks in a script are part of it; those between elements go unread.
    // The tree points into the text, which is not copied again.
    auto parsed = doc.load_buffer_inplace(Bytes.data(), Bytes.size(), pugi::parse_default | pugi::parse_ws_pcdata,
                                          pugi::encoding_utf8);
    if (parsed.status == pugi::status_out_of_memory)
        throw ESnapshotError("Invalid snapshot file: its markup takes more memory than any snapshot's");
    if (!parsed)
        throw ESnapshotError(std::string("Invalid snapshot file: ") + parsed.description() + " at offset " +
                             std::to_string(parsed.offset));
    auto root = doc.document_element();
    if (!root) throw ESnapshotError("Invalid snapshot file: no document element");

    auto snapshot = Required(root, "Snapshot", "the document");
    auto database = Required(snapshot, "Database", "'Snapshot'");
    auto script = Required(database, "Script", "'Database'");
    auto objects = Required(database, "Objects", "'Database'");

    TSnapshotFile f;
    f.Name = snapshot.attribute("Name").value();
    f.DateTime = snapshot.attribute("DateTime").value();
    f.Version = snapshot.attribute("Version").value();
    f.DatabaseName = database.attribute("Name").value();
    f.DatabaseScript = ScriptText(script, "the database creation script");
    for (auto o : objects.children("Object")) {
        if (f.Objects.size() >= MaxSnapshotObjects)
            throw ESnapshotError("Invalid snapshot file: more than " + std::to_string(MaxSnapshotObjects) + " objects");
        TExecScript e;
        e.Name = o.attribute("Name").value();
        e.Script = ScriptText(Required(o, "Script", ("object '" + e.Name + "'").c_str()), "object '" + e.Name + "'");
        e.Kind = ParseKind(o.attribute("Type").value());
        f.Objects.push_back(std::move(e));
    }
    return f;
}

void WriteSnapshotFile(const std::string& Path, const TSnapshotFile& File, const TSnapshotObjectEvent& OnObject) {
    CompressToFile(SnapshotXml(File, OnObject), Path);
}

TSnapshotFile ReadSnapshotFile(const std::string& Path, uint64_t maxDecompressed) {
    return ParseSnapshotXml(DecompressFile(Path, maxDecompressed));
}

}  // namespace qm
