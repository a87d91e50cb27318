// The real keyring store behind the real connection dialog of the main
// window, on a private session bus: with no keyring service, and with a
// keyring service that never answers. A freeze shows as the test's time-out.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "tests/support/TestFiles.h"
#include "ui/dialogs/KeyringStore.h"
#include "ui/dialogs/connectcode.h"
#include "ui/main/CompareModel.h"
#include "ui/main/MainWindow.h"
#include "ui/main/Prompts.h"
#include "ui/main/SessionWorker.h"

using namespace qm;
using namespace qm::ui;
namespace fs = std::filesystem;

namespace {

class TNoPrompts : public TPrompts {
public:
    QStringList Said;
    QString SaveFileName(QWidget*, const QString&, const QString&, const QString&, const QString&, bool) override {
        return {};
    }
    QString OpenFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    bool Question(QWidget*, const QString& Text) override {
        Said << Text;
        return true;
    }
    void Error(QWidget*, const QString& Text) override { Said << Text; }
    void Warning(QWidget*, const QString& Text) override { Said << Text; }
};

// The keyring names owned by a process that reads no message.
class TSilentKeyring {
public:
    TSilentKeyring() {
        Process.start(qEnvironmentVariable("PYTHON3", "python3"), {QUILLMERE_SILENT_KEYRING});
        Ready = Process.waitForReadyRead(30000) && Process.readAllStandardOutput().trimmed() == "ready";
    }
    ~TSilentKeyring() {
        Process.closeWriteChannel();
        if (!Process.waitForFinished(5000)) Process.kill();
        Process.waitForFinished(5000);
    }
    QProcess Process;
    bool Ready = false;
};

int Count(const QString& Text, const QString& Part) {
    return Text.count(Part);
}

}  // namespace

class KeyringTest : public QObject {
    Q_OBJECT

    std::unique_ptr<qm::testing::TSampleFolder> Folder;
    TNoPrompts Prompts;

    QString OptionsFile() const { return QString::fromStdString((Folder->Path / "options.ini").string()); }

    std::unique_ptr<TfrmMain> StartWindow() {
        TStartOptions s;
        s.Paths.OptionsFile = OptionsFile();
        s.Paths.DataDir = QString::fromStdString(Folder->Path.string() + "/");
        s.Paths.Portable = true;
        auto w = std::make_unique<TfrmMain>(s, &Prompts);
        w->show();
        w->DeferredStart();
        return w;
    }

    // File > Connect..., the fields filled as a user fills them, Connect
    // pressed: "Save password" off for the source, on for the destination, so
    // that the keyring is asked both to forget and to keep. The dialog's
    // boxes are recorded; a dialog still open afterwards is cancelled, so a
    // failure ends the modal loop instead of hanging.
    QStringList ConnectThroughDialog(TfrmMain& W, bool& Connected) {
        QStringList boxes;
        Connected = false;
        auto* dlg = W.findChild<TfrmConnection*>();
        if (!dlg) return {"no connection dialog"};
        dlg->ErrorBox = [&boxes](const QString& t) { boxes << t; };
        dlg->WarningYesNo = [&boxes](const QString& t) {
            boxes << t;
            return false;
        };
        auto c = connect(dlg, &TfrmConnection::connected, this, [&Connected] { Connected = true; });
        const QString server = QString::fromStdString(Folder->SandboxServer());
        QTimer::singleShot(0, dlg, [dlg, server] {
            dlg->findChild<QComboBox*>("cbSrcServerSel")->setEditText(server);
            dlg->findChild<QComboBox*>("cbDstServerSel")->setEditText(server);
            dlg->findChild<QComboBox*>("cbSrcServerDatabase")->setEditText("SalesV2");
            dlg->findChild<QComboBox*>("cbDstServerDatabase")->setEditText("SalesV1");
            for (const char* side : {"Src", "Dst"}) {
                dlg->findChild<QCheckBox*>(QString("chk%1ServerNTAuth").arg(side))->setChecked(false);
                dlg->findChild<QLineEdit*>(QString("ed%1ServerLogin").arg(side))->setText("dba");
                dlg->findChild<QLineEdit*>(QString("ed%1ServerPassword").arg(side))->setText("pa55");
            }
            dlg->findChild<QCheckBox*>("chkSrcServerSavePWD")->setChecked(false);
            dlg->findChild<QCheckBox*>("chkDstServerSavePWD")->setChecked(true);
            QTest::mouseClick(dlg->findChild<QPushButton*>("btnConnect"), Qt::LeftButton);
            if (dlg->isVisible()) dlg->reject();
        });
        QSignalSpy done(&W, &TfrmMain::WorkflowDone);
        W.Action("flConnect")->trigger();
        disconnect(c);
        // The window compares by name after a connect.
        if (Connected && !done.count() && !done.wait(60000)) boxes << "no compare after the connect";
        return boxes;
    }

    // Both sides are kept in the options file, without passwords, and a new
    // start reads them back.
    void BothSidesKept() {
        QSettings ini(OptionsFile(), QSettings::IniFormat);
        const QString server = QString::fromStdString(Folder->SandboxServer());
        for (auto [section, db] : {std::pair{"SrcServer", "SalesV2"}, {"DstServer", "SalesV1"}}) {
            ini.beginGroup(section);
            QCOMPARE(ini.value("Server").toString(), server);
            QCOMPARE(ini.value("Database").toString(), QString(db));
            QCOMPARE(ini.value("UserName").toString(), QString("dba"));
            QCOMPARE(ini.value("NTAuth").toString(), QString("0"));
            // Not kept: the keyring did not take it.
            QCOMPARE(ini.value("SavePassword").toString(), QString("0"));
            QCOMPARE(ini.value("Password").toString(), QString());
            ini.endGroup();
        }
        auto again = StartWindow();
        std::string srcDb, dstDb, dstServer;
        again->Worker().RunAndWait([&](TSyncSession& s) {
            srcDb = s.SrcConnect().Database();
            dstDb = s.DstConnect().Database();
            dstServer = s.DstConnect().Server;
        });
        QCOMPARE(srcDb, std::string("SalesV2"));
        QCOMPARE(dstDb, std::string("SalesV1"));
        QCOMPARE(dstServer, Folder->SandboxServer());
    }

    // Never the developer's own keyring.
    static bool PrivateBus() { return qEnvironmentVariable("QUILLMERE_PRIVATE_BUS") == "1"; }

    // With no store answering, the window still connects, compares and keeps
    // both sides; the log says once that passwords are not kept. On a first
    // start the keyring is asked for the saved passwords at start and then by
    // the connect; with settings saved without passwords only by the connect.
    // Returns the window's log.
    QString ConnectAndKeepBothSides(bool FirstStart) {
        if (!FirstStart) {
            std::ofstream ini(OptionsFile().toStdString());
            ini << "[SrcServer]\nSavePassword=0\n[DstServer]\nSavePassword=0\n";
        }
        auto w = StartWindow();
        bool connected = false;
        const QStringList boxes = ConnectThroughDialog(*w, connected);
        QCoreApplication::processEvents();
        const QString log = w->LogView()->toPlainText();
        [&] {
            QCOMPARE(boxes, QStringList());
            QVERIFY(connected);
            QVERIFY(w->Model(TObjectKind::okTable)->rowCount({}) > 0);
            QCOMPARE(Count(log, "passwords are not kept"), 1);
            QVERIFY2(!log.contains("pa55"), qPrintable(log));
        }();
        if (QTest::currentTestFailed()) return log;
        w->close();
        w.reset();
        BothSidesKept();
        return log;
    }

    static void Starts() {
        QTest::addColumn<bool>("FirstStart");
        QTest::addRow("first start") << true;
        QTest::addRow("saved without passwords") << false;
    }

private slots:
    void init() { Folder = std::make_unique<qm::testing::TSampleFolder>(QUILLMERE_SAMPLES_DIR); }
    void cleanup() { Folder.reset(); }

    void noSecretService_data() { Starts(); }
    void noSecretService() {
        if (!PrivateBus()) QSKIP("runs on a private session bus only (ctest runs it under dbus-run-session)");
        QFETCH(bool, FirstStart);
        const QString log = ConnectAndKeepBothSides(FirstStart);
        // Refused at once, not waited for.
        QVERIFY2(!log.contains("no answer within"), qPrintable(log));
    }

    void silentSecretService_data() { Starts(); }
    void silentSecretService() {
        if (!PrivateBus()) QSKIP("runs on a private session bus only (ctest runs it under dbus-run-session)");
        QFETCH(bool, FirstStart);
        TSilentKeyring silent;
        QVERIFY2(silent.Ready, "the silent keyring did not start");
        {
            // Given up after its time-out, once; later calls do not wait.
            TKeyringStore store("quillmere-test", 500);
            QStringList log;
            store.OnLog = [&](const std::string& l) { log << QString::fromStdString(l); };
            const std::string key = TSQLConnect::SecretKey("DstServer", Folder->SandboxServer(), "dba");
            QVERIFY(store.Available());
            QVERIFY(!store.Store(key, "pa55"));
            QVERIFY(!store.Available());
            std::string secret;
            QVERIFY(!store.Load(key, secret));
            store.Remove(key);
            QCOMPARE(log, QStringList{"The keyring is not available; passwords are not kept (no answer within 0.5 s)"});
        }
        // The window's store waits its own time-out once, then the connect
        // goes on.
        const QString log = ConnectAndKeepBothSides(FirstStart);
        QVERIFY2(log.contains("passwords are not kept (no answer within 3 s)"), qPrintable(log));
    }
};

QTEST_MAIN(KeyringTest)
#include "KeyringTest.moc"
