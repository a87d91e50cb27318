// The XML level of a snapshot file, its creation script and object checks,
// and a write of what was read (which must read back the same).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/exec/SnapshotCheck.h"
#include "engine/exec/SnapshotFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    qm::TSnapshotFile f;
    try {
        f = qm::ParseSnapshotXml(std::string(reinterpret_cast<const char*>(Data), Size));
    } catch (const qm::ESnapshotError&) {
        return 0;
    }
    qm::TCreationValues v;
    std::string reason;
    qm::ParseCreationTemplate(f.DatabaseScript, v, reason);
    for (const auto& o : f.Objects) qm::CheckObjectScript(o);
    std::string written;
    try {
        written = qm::SnapshotXml(f);
    } catch (const qm::ESnapshotError&) {
        return 0;  // a text no file can carry (a name cut at a NUL, ...)
    }
    qm::TSnapshotFile back = qm::ParseSnapshotXml(written);
    if (back.DatabaseScript != f.DatabaseScript || back.Objects.size() != f.Objects.size()) std::abort();
    for (size_t i = 0; i < f.Objects.size(); ++i)
        if (back.Objects[i].Script != f.Objects[i].Script || back.Objects[i].Name != f.Objects[i].Name) std::abort();
    return 0;
}
