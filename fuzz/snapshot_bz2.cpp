// A snapshot file as it comes from disk: bzip2, then the XML document, then
// the checks a restore makes before anything runs.
#include <cstdint>
#include <string>

#include "engine/exec/SnapshotCheck.h"
#include "engine/exec/SnapshotFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    try {
        std::string xml = qm::DecompressBytes(std::string(reinterpret_cast<const char*>(Data), Size));
        qm::TSnapshotFile f = qm::ParseSnapshotXml(std::move(xml));
        qm::TCreationValues v;
        std::string reason;
        qm::ParseCreationTemplate(f.DatabaseScript, v, reason);
        for (const auto& o : f.Objects) qm::CheckObjectScript(o);
    } catch (const qm::ESnapshotError&) {
    }
    return 0;
}
