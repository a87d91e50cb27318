/*
 * Implements the base's notification helpers. Each Do method forwards to its event only when a
 * handler is set. The progress helpers test the cancel flag before any event fires, so a loop that
 * ticks them stops at its next tick.
 */
#include "engine/server/SQLBase.h"

#include <cmath>

namespace qm {

int TSQLBaseClass::ProgressPercent(int Max, int Pos) {
    // ProgressPercent(8, 3) gives 300 / 8 = 37.5, which rounds to 38; ProgressPercent(8, 1) gives
    // 12.5, which rounds to 12.
    if (Max == 0) return 0;
    // std::nearbyint rounds halves to the even neighbour in the default mode.
    return static_cast<int>(std::nearbyint(static_cast<double>(Pos) * 100.0 / Max));
}

void TSQLBaseClass::DoError(const std::string& ProgramErrorMessage) {
    if (OnError) OnError(this, ProgramErrorMessage, LastError_);
}

void TSQLBaseClass::DoLog(const std::string& Message) {
    if (OnLog) OnLog(this, Message);
}

void TSQLBaseClass::DoProcess(const std::string& Message) {
    if (OnProcess) OnProcess(this, Message);
}

void TSQLBaseClass::DoProgress(int Max, int Pos) {
    if (Cancel) Cancel->Checkpoint();
    if (OnProgress) OnProgress(this, ProgressPercent(Max, Pos));
    // Zero-based Pos and Max become a count from 1: Pos 2 with Max 9 reports 3 of 10. A negative
    // Max sends no count.
    if (OnProgressCount && Max >= 0) OnProgressCount(this, Pos + 1, Max + 1);
}

void TSQLBaseClass::DoProgressDone(int Max) {
    if (Cancel) Cancel->Checkpoint();
    if (OnProgress) OnProgress(this, 0);
    if (OnProgressCount && Max >= 0) OnProgressCount(this, 0, Max + 1);
}

void TSQLBaseClass::ResetProgress() {
    if (OnProgress) OnProgress(this, 0);
}

void TSQLBaseClass::Checkpoint() {
    // The hook runs before the flag is tested, so it still runs on the checkpoint that ends a
    // cancelled run.
    if (OnCheckpoint) OnCheckpoint();
    if (Cancel) Cancel->Checkpoint();
}

std::string FormatMsg(const char* Message, const std::string& Name) {
    std::string s(Message);
    auto p = s.find("%s");
    // Only the first "%s" is replaced; a text without one comes back unchanged.
    if (p != std::string::npos) s.replace(p, 2, Name);
    return s;
}

}  // namespace qm
