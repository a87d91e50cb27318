#include "engine/exec/SnapshotFile.h"

#include <bzlib.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <pugixml.hpp>
#include <regex>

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

// Characters the code page lacks become decimal character references.
std::string Utf8ToWindows1251(const std::string& Text) {
    auto to = OpenConverter("windows-1251");
    auto from = OpenConverter("UTF-8");
    UErrorCode st = U_ZERO_ERROR;
    ucnv_setFromUCallBack(to.get(), UCNV_FROM_U_CALLBACK_ESCAPE, UCNV_ESCAPE_XML_DEC, nullptr, nullptr, &st);
    if (U_FAILURE(st)) throw ESnapshotError(std::string("Text conversion failed: ") + u_errorName(st));
    return Convert(Text, to.get(), from.get());
}

// The encoding named by the XML declaration; empty when there is none.
std::string DeclaredEncoding(const std::string& Bytes) {
    if (Bytes.compare(0, 5, "<?xml") != 0) return "";
    auto end = Bytes.find("?>");
    if (end == std::string::npos) return "";
    static const std::regex enc(R"(encoding\s*=\s*["']([^"']+)["'])");
    std::smatch m;
    std::string decl = Bytes.substr(0, end);
    return std::regex_search(decl, m, enc) ? m[1].str() : "";
}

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

// "|||" stands for CR LF. A script the encoding cannot give back (a "|" next to
// a line break, a "|||" of its own) keeps its line breaks instead.
std::string StoredScript(const std::string& Script) {
    std::string enc = EncodeLineBreaks(Script);
    return DecodeLineBreaks(enc) == Script ? enc : Script;
}

std::string TextContent(const pugi::xml_node& Node) {
    std::string s;
    for (auto c : Node.children())
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) s += c.value();
    return s;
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

std::string DecompressFile(const std::string& Path, uint64_t maxDecompressed) {
    TFile f = OpenFile(Path, false);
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
    size_t lastRead = std::fread(in.get(), 1, BufferSize, f.get());
    if (std::ferror(f.get())) throw ESnapshotError(IOError);
    if (lastRead == 0) return result;
    s.next_in = in.get();
    s.avail_in = static_cast<unsigned>(lastRead);

    int rc = BZ_OK;
    while (rc != BZ_STREAM_END) {
        s.next_out = out.get();
        s.avail_out = BufferSize;
        while (rc != BZ_STREAM_END && s.avail_out > 0) {
            if (s.avail_in == 0) {
                lastRead = std::fread(in.get(), 1, BufferSize, f.get());
                if (std::ferror(f.get())) throw ESnapshotError(IOError);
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
    snapshot.append_attribute("Name") = File.Name.c_str();
    snapshot.append_attribute("DateTime") = File.DateTime.c_str();
    snapshot.append_attribute("Version") = File.Version.c_str();
    auto database = snapshot.append_child("Database");
    database.append_attribute("Name") = File.DatabaseName.c_str();
    database.append_child("Script").text().set(StoredScript(File.DatabaseScript).c_str());
    auto objects = database.append_child("Objects");
    for (const auto& e : File.Objects) {
        auto o = objects.append_child("Object");
        o.append_attribute("Name") = e.Name.c_str();
        o.append_attribute("Type") = static_cast<unsigned>(e.Kind);
        o.append_child("Script").text().set(StoredScript(e.Script).c_str());
        if (OnObject) OnObject(e);
    }
    TXmlOut out;
    doc.save(out, " ", pugi::format_indent, pugi::encoding_utf8);
    return Utf8ToWindows1251(out.Text);
}

TSnapshotFile ParseSnapshotXml(const std::string& Bytes) {
    std::string encoding = DeclaredEncoding(Bytes);
    bool utf8 = encoding.empty() || ucnv_compareNames(encoding.c_str(), "UTF-8") == 0;
    std::string text;
    if (!utf8) {
        auto to = OpenConverter("UTF-8");
        auto from = OpenConverter(encoding);
        text = Convert(Bytes, to.get(), from.get());
    }
    const std::string& source = utf8 ? Bytes : text;

    pugi::xml_document doc;
    // Blanks in a script are part of it; those between elements go unread.
    auto parsed = doc.load_buffer(source.data(), source.size(), pugi::parse_default | pugi::parse_ws_pcdata,
                                  utf8 ? pugi::encoding_auto : pugi::encoding_utf8);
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
    f.DatabaseScript = DecodeLineBreaks(TextContent(script));
    for (auto o : objects.children("Object")) {
        TExecScript e;
        e.Name = o.attribute("Name").value();
        e.Script = DecodeLineBreaks(TextContent(Required(o, "Script", ("object '" + e.Name + "'").c_str())));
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
