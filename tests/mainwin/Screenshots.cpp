// Renders the README's pictures of the main window: after a compare by
// structure with a changed table selected, the "Sync script" page, the lists
// with the result after a sync, and the Log page after it. Run through scripts/screenshots (offscreen).
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <cstdio>

#include "tests/support/TestFiles.h"
#include "ui/main/CompareModel.h"
#include "ui/main/MainWindow.h"
#include "ui/main/SessionWorker.h"

using namespace qm;
using namespace qm::ui;

namespace {

bool Run(TfrmMain& w, const std::function<void()>& command) {
    QSignalSpy spy(&w, &TfrmMain::WorkflowDone);
    command();
    return spy.wait(120000);
}

void Save(TfrmMain& w, const QString& file) {
    QCoreApplication::processEvents();
    w.grab().save(file);
    std::printf("%s\n", qPrintable(file));
}

// Waits for the run's question, saves a picture of it and answers No.
void ShootDialog(const QString& file, bool& asked) {
    QWidget* d = QApplication::activeModalWidget();
    if (!d) {
        QTimer::singleShot(50, [file, &asked] { ShootDialog(file, asked); });
        return;
    }
    QCoreApplication::processEvents();
    d->grab().save(file);
    std::printf("%s\n", qPrintable(file));
    asked = true;
    if (auto* dialog = qobject_cast<QDialog*>(d)) dialog->reject();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString out = argc > 1 ? argv[1] : "docs/screenshots";
    QDir().mkpath(out);
    qm::testing::TSampleFolder folder(QUILLMERE_SAMPLES_DIR);
    TStartOptions start;
    start.Paths.OptionsFile = QString::fromStdString(folder.File("options.ini"));
    start.Paths.DataDir = QString::fromStdString(folder.Path.string() + "/");
    const QString server = QString::fromStdString("server=" + folder.SandboxServer());
    start.Source = server + ";database=SalesV2";
    start.Dest = server + ";database=SalesV1";
    TfrmMain w(start);
    w.resize(1100, 720);
    w.show();
    if (!Run(w, [&] { w.DeferredStart(); })) return 1;
    if (!Run(w, [&] { w.CompareByStructure(); })) return 1;
    // Select the first changed table.
    TCompareModel* tables = w.Model(TObjectKind::okTable);
    QTableView* lv = w.ListView(TObjectKind::okTable);
    for (int r = 0; r < tables->rowCount(); ++r) {
        const TCompareRow& row = tables->Row(r);
        if (!row.Equal && !row.SrcName.empty() && !row.DstName.empty()) {
            lv->setCurrentIndex(lv->model()->index(r, 1));
            break;
        }
    }
    w.Worker().RunAndWait([](TSyncSession&) {});
    QCoreApplication::processEvents();
    Save(w, out + "/main-window.png");
    if (!Run(w, [&] { w.CreateSyncScriptCommand(); })) return 1;
    Save(w, out + "/sync-script.png");
    // With every table ticked, the destination-only AuditLog would be dropped
    // with its rows: the run asks with the loss report. Pictured, answered No.
    w.Pages()->setCurrentIndex(0);
    w.Action("actSelectAll")->trigger();
    bool asked = false;
    QTimer::singleShot(0, [&] { ShootDialog(out + "/loss-confirmation.png", asked); });
    if (!Run(w, [&] { w.SyncCommand(); }) || !asked) return 1;
    // Default ticks again for the run pictured on the Log page.
    if (!Run(w, [&] { w.CompareByStructure(); })) return 1;
    if (!Run(w, [&] { w.SyncCommand(); })) return 1;
    // The run's result over the lists, which it compared again.
    w.Pages()->setCurrentIndex(0);
    Save(w, out + "/result-after-sync.png");
    w.Pages()->setCurrentWidget(w.Pages()->findChild<QWidget*>("tsLog"));
    Save(w, out + "/log-after-sync.png");
    w.close();
    return 0;
}
