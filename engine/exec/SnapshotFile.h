#pragma once
// Snapshot files (".sss"): one bzip2 stream holding a windows-1251 XML document
//
//   <xml>
//     <Snapshot Name=".." DateTime="dd:mm:yyyy hh:nn:ss" Version="..">
//       <Database Name="..">
//         <Script>creation template</Script>
//         <Objects>
//           <Object Name=".." Type="0..3"><Script>creation script</Script></Object>
//
// Scripts are stored with every CR LF written as "|||" when that gives them
// back exactly, otherwise with their line breaks as they are; either way a
// reader that turns "|||" into CR LF gets the text. A script holding "|||" of
// its own can be given back by no such reader: its Script element then holds a
// line no server accepts ("Stored in a newer form ..."), so an older reader
// fails that object instead of running something else, and the exact text in
// a child element <Exact>. Every character windows-1251 lacks is written as a
// character reference (&#NNNN;); a NUL cannot be stored.

#include <cstdint>
#include <ctime>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/server/Records.h"

namespace qm {

// Every failure of reading or writing a snapshot file.
class ESnapshotError : public std::runtime_error {
public:
    explicit ESnapshotError(const std::string& msg) : std::runtime_error(msg) {}
};

// The content of a snapshot file. Scripts are held decoded: real CR LF line
// breaks, exactly as they were before writing (the reader adds nothing).
struct TSnapshotFile {
    std::string Name;            // Snapshot's Name: the source database
    std::string DateTime;        // written as given; see SnapshotDateTime
    std::string Version;         // the program's version text
    std::string DatabaseName;    // Database's Name: the source database
    std::string DatabaseScript;  // the database creation template
    std::vector<TExecScript> Objects;
};

// Fired after each Object element is built.
using TSnapshotObjectEvent = std::function<void(const TExecScript&)>;

// "dd:mm:yyyy hh:nn:ss" in local time.
std::string SnapshotDateTime(std::time_t When);

// The XML document as written to the file, windows-1251 bytes. Refuses a text
// holding a NUL or bytes that are not UTF-8.
std::string SnapshotXml(const TSnapshotFile& File, const TSnapshotObjectEvent& OnObject = nullptr);
// Reads a document in any layout of the same tree. Fails on a missing element,
// on bytes that are not in the declared encoding (UTF-8 when none is
// declared), on a NUL in a text and beyond the caps above.
TSnapshotFile ParseSnapshotXml(std::string Bytes);

// What a reader accepts: far above any real database (a 6,000-object
// database makes 8 MB of XML), low enough that a hostile file cannot make the
// reader hold more than a few hundred megabytes.
constexpr uint64_t MaxSnapshotBytes = 32ull << 20;
constexpr size_t MaxSnapshotObjects = 100000;
constexpr size_t MaxSnapshotScriptBytes = 16u << 20;

// Creates or replaces the file.
void WriteSnapshotFile(const std::string& Path, const TSnapshotFile& File,
                       const TSnapshotObjectEvent& OnObject = nullptr);
// Refuses a file whose content grows beyond maxDecompressed bytes as soon as
// the decompression passes that size.
TSnapshotFile ReadSnapshotFile(const std::string& Path, uint64_t maxDecompressed = MaxSnapshotBytes);

// The bzip2 layer on its own (block size 9, work factor 0). An empty text
// gives an empty file and an empty file an empty text.
void CompressToFile(const std::string& Data, const std::string& Path);
std::string DecompressFile(const std::string& Path, uint64_t maxDecompressed = MaxSnapshotBytes);
// The same over bytes in memory (the fuzz targets read this way).
std::string DecompressBytes(const std::string& Compressed, uint64_t maxDecompressed = MaxSnapshotBytes);

// The text of a libbz2 result code ("BZ_DATA_ERROR_MAGIC", ...).
const char* BzErrorText(int Code);

}  // namespace qm
