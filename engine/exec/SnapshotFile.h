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
// Scripts are stored with every CR LF written as "|||" (so a "|||" of the
// script's own comes back as a line break). A character windows-1251 cannot
// hold is written as a character reference (&#NNNN;) instead of being lost.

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

// The XML document as written to the file, windows-1251 bytes.
std::string SnapshotXml(const TSnapshotFile& File, const TSnapshotObjectEvent& OnObject = nullptr);
// Reads a document in any layout of the same tree. Fails on a missing element.
TSnapshotFile ParseSnapshotXml(const std::string& Bytes);

// Creates or replaces the file.
void WriteSnapshotFile(const std::string& Path, const TSnapshotFile& File,
                       const TSnapshotObjectEvent& OnObject = nullptr);
// Refuses a file whose content grows beyond maxDecompressed bytes.
TSnapshotFile ReadSnapshotFile(const std::string& Path, uint64_t maxDecompressed = 1ull << 30);

// The bzip2 layer on its own (block size 9, work factor 0). An empty text
// gives an empty file and an empty file an empty text.
void CompressToFile(const std::string& Data, const std::string& Path);
std::string DecompressFile(const std::string& Path, uint64_t maxDecompressed = 1ull << 30);

// The text of a libbz2 result code ("BZ_DATA_ERROR_MAGIC", ...).
const char* BzErrorText(int Code);

}  // namespace qm
