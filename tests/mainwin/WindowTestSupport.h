#pragma once

// What the main window's tests share: a window started on a scratch folder,
// and waiting for its workflow.

#include <QSignalSpy>
#include <QString>
#include <filesystem>

#include "ui/main/MainWindow.h"

namespace qm::ui::testing {

// A portable start whose options and data live in Dir.
inline TStartOptions StartIn(const std::filesystem::path& Dir) {
    TStartOptions s;
    s.Paths.OptionsFile = QString::fromStdString((Dir / "options.ini").string());
    s.Paths.DataDir = QString::fromStdString(Dir.string() + "/");
    s.Paths.Portable = true;
    return s;
}

// True once the window's running workflow ended within Ms.
inline bool WaitDone(TfrmMain& w, int Ms = 60000) {
    QSignalSpy spy(&w, &TfrmMain::WorkflowDone);
    return spy.wait(Ms);
}

}  // namespace qm::ui::testing
