// Writes pictures of the dialogs and the Macros page into a folder:
//   QT_QPA_PLATFORM=offscreen quillmere_dialog_screenshots docs/screenshots
// The dialogs work on a session over copies of the sample databases.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>

#include "tests/dialogs/SandboxFixture.h"
#include "ui/dialogs/about.h"
#include "ui/dialogs/cmpoptions.h"
#include "ui/dialogs/connectcode.h"
#include "ui/dialogs/stats.h"
#include "ui/main/MacrosPage.h"

using namespace qm;

namespace {

// Shows the widget and lets pending events run. When Fit is set, the widget is shrunk to its size
// hint and events run again so the layout settles before the grab. It prints the file, the size
// and whether saving worked, then hides the widget so the next one is shot alone.
bool Shoot(QWidget& W, const QString& File, bool Fit = true) {
    W.show();
    QApplication::processEvents();
    if (Fit) W.adjustSize();
    QApplication::processEvents();
    const bool ok = W.grab().save(File);
    std::printf("%s %dx%d %s\n", qPrintable(File), W.width(), W.height(), ok ? "written" : "FAILED");
    W.hide();
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QDir out(argc > 1 ? argv[1] : ".");
    testing::TSandboxFixture fx;
    fx.ConnectAndCompare();
    bool ok = true;

    // Both connections are switched to user "sa" without NT authentication before the connection
    // dialog reads them in FormActivate.
    for (TSQLConnect* c : {&fx.S->SrcConnect(), &fx.S->DstConnect()}) {
        c->UserName = "sa";
        c->NTAuth = false;
    }
    TfrmConnection connect(fx.S.get());
    connect.FormActivate();
    connect.cbDstServerDatabasePropertiesInitPopup();
    ok &= Shoot(connect, out.filePath("connection-dialog.png"));

    TfrmCompareOptions options(fx.S.get());
    ok &= Shoot(options, out.filePath("compare-options.png"));

    TfrmStat stat(fx.S.get());
    ok &= Shoot(stat, out.filePath("statistics.png"));

    TfrmAbout about(nullptr, "https://example.org/quillmere");
    ok &= Shoot(about, out.filePath("about.png"));

    QTabWidget tabs;
    auto* page = new TMacrosPage(fx.S.get());
    tabs.addTab(new QWidget, "Tables");
    tabs.addTab(page, "Macros");
    tabs.resize(900, 600);
    page->NewScript();
    // Fit is off so the tab widget keeps its 900x600 size instead of shrinking to its hint.
    ok &= Shoot(tabs, out.filePath("macros-page.png"), false);
    // The result is 1 when any picture failed to save, and every shot is still attempted.
    return ok ? 0 : 1;
}
