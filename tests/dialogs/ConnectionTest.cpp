// The connection dialog's connect flow against copies of the sample databases.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <set>
#include <thread>

#include "tests/dialogs/DialogTests.h"
#include "tests/dialogs/SandboxFixture.h"
#include "ui/dialogs/connectcode.h"

using namespace qm;
using namespace qm::testing;

namespace {

// The dialog over a sandbox session, its message boxes recorded and answered.
struct TConnectFixture : TSandboxFixture {
    // In-memory password store handed to the dialog, so a test can see exactly which passwords
    // were saved and confirm none reach the options file.
    TMemorySecretStore Secrets;
    // Built over the sandbox session S. It is declared after Secrets, so the store already exists
    // when the constructor hands its address to the dialog.
    TfrmConnection Dlg{S.get()};
    // Each message box text is appended in the order shown. An empty Errors list means the flow
    // raised no error box, and Questions.size() counts how often the dialog asked.
    QStringList Errors, Questions;
    // Every yes/no warning returns this value. It starts false, so a question is declined unless a
    // test sets it first.
    bool Answer = false;
    // Counts handled connected signals, that is, comparisons run. It stays 0 when the connect flow
    // stops before emitting connected.
    int Compared = 0;

    // The message box hooks are set before show(), so no modal box can open and block the test.
    TConnectFixture() {
        Dlg.Secrets = &Secrets;
        Dlg.ErrorBox = [this](const QString& t) {
            Errors << t;
        };
        Dlg.WarningYesNo = [this](const QString& t) {
            Questions << t;
            return Answer;
        };
        // The window compares by name when the dialog is done.
        QObject::connect(&Dlg, &TfrmConnection::connected, [this] {
            S->CompareByName();
            ++Compared;
        });
        // Tests rely on the dialog being shown: a stopped connect must leave it visible, while
        // Cancel closes it.
        Dlg.show();
    }
    // Looks up a child widget by object name and type. It throws runtime_error carrying the name
    // when nothing matches, so a renamed widget fails loudly instead of dereferencing null.
    template <class T>
    T* W(const char* name) {
        auto* w = Dlg.findChild<T*>(name);
        if (!w) throw std::runtime_error(name);
        return w;
    }
    // Points both sides at the sandbox server and sets the two database names. Login, timeout and
    // snapshot fields keep whatever the dialog already holds.
    void Fill(const QString& src, const QString& dst) {
        W<QComboBox>("cbSrcServerSel")->setEditText(QString::fromStdString(Server()));
        W<QComboBox>("cbDstServerSel")->setEditText(QString::fromStdString(Server()));
        W<QComboBox>("cbSrcServerDatabase")->setEditText(src);
        W<QComboBox>("cbDstServerDatabase")->setEditText(dst);
    }
    // Clicks the connect button as a user would. The whole connect flow, message boxes included,
    // has run by the time the click returns.
    void Connect() { QTest::mouseClick(W<QPushButton>("btnConnect"), Qt::LeftButton); }
    // The options file text. It is expected to be empty whenever a connect stopped before settings
    // were saved.
    std::string Ini() const { return ReadFile(S->OptionsFile); }
};

}  // namespace

class ConnectionTest : public QObject {
    Q_OBJECT
private slots:
    void serverModeToOkSavesSettingsWithoutPasswords() {
        TConnectFixture fx;
        fx.Fill("SalesV2", "SalesV1");
        fx.W<QLineEdit>("edSrcServerLogin")->setText("dba");
        fx.W<QLineEdit>("edSrcServerPassword")->setText("s3cret");
        fx.W<QCheckBox>("chkSrcServerSavePWD")->setChecked(true);
        fx.W<QLineEdit>("edDstServerPassword")->setText("other");
        // Counts connected emissions separately from the fixture's own handler, so the test can
        // check exactly one emission alongside exactly one comparison.
        QSignalSpy connected(&fx.Dlg, &TfrmConnection::connected);
        fx.Connect();
        QCOMPARE(fx.Errors, QStringList());
        QCOMPARE(connected.count(), 1);
        QCOMPARE(fx.Dlg.result(), int(QDialog::Accepted));
        QVERIFY(fx.S->SrcConnect().Connected() && fx.S->DstConnect().Connected());
        QCOMPARE(fx.S->SrcDBName(), std::string("SalesV2"));
        QCOMPARE(fx.S->DstDBName(), std::string("SalesV1"));
        QVERIFY(!fx.S->SourceIsSnapshot);
        QCOMPARE(fx.Compared, 1);
        QVERIFY(!fx.S->Rows(TObjectKind::okTable).empty());

        const std::string ini = fx.Ini();
        QVERIFY(ini.find("[SrcServer]") != std::string::npos);
        QVERIFY(ini.find("Server=" + fx.Server()) != std::string::npos);
        QVERIFY(ini.find("UserName=dba") != std::string::npos);
        QVERIFY(ini.find("Database=SalesV2") != std::string::npos);
        QVERIFY(ini.find("[DstServer]") != std::string::npos);
        QVERIFY(ini.find("Database=SalesV1") != std::string::npos);
        // Neither typed password may appear anywhere in the options file, even the one whose "Save
        // password" box is checked.
        QVERIFY(ini.find("s3cret") == std::string::npos);
        QVERIFY(ini.find("other") == std::string::npos);
        // Only the side with "Save password" keeps its password, in the store.
        QCOMPARE(fx.Secrets.Secrets.size(), size_t{1});
        QCOMPARE(fx.Secrets.Secrets.begin()->second, std::string("s3cret"));

        // A fresh session reads them back, and the folder is offered again.
        TSyncSession again;
        again.OptionsFile = fx.S->OptionsFile;
        // The store must be attached before LoadSettings so the source password can be read back
        // from it.
        again.SrcConnect().SecretStore = &fx.Secrets;
        again.SrcConnect().LoadSettings("SrcServer", again.OptionsFile);
        QCOMPARE(again.SrcConnect().Password, std::string("s3cret"));
        TfrmConnection dlg(&again);
        dlg.ErrorBox = [](const QString&) {
        };
        dlg.show();
        QCOMPARE(dlg.findChild<QComboBox*>("cbSrcServerSel")->currentText(), QString::fromStdString(fx.Server()));
        // Filling the destination list offers the saved server but never the snapshot item.
        dlg.cbDstServerSelPropertiesInitPopup();
        auto* dst = dlg.findChild<QComboBox*>("cbDstServerSel");
        QVERIFY(dst->findText(QString::fromStdString(fx.Server())) >= 0);
        QCOMPARE(dst->findText(TfrmConnection::RestoreSnapshotItem), -1);
        dlg.cbSrcServerSelPropertiesInitPopup();
        // Only the source list gets "Restore Snapshot", and it is placed first at index 0.
        QCOMPARE(dlg.findChild<QComboBox*>("cbSrcServerSel")->itemText(0), QString("Restore Snapshot"));
    }

    void eachStopShowsItsMessageAndKeepsTheDialogOpen() {
        struct TCase {
            const char* Name;
            const char* SrcDb;
            const char* DstDb;
            const char* SrcTimeOut;
            bool Snapshot;
            QString Message;
            bool SrcConnected;
        };
        // SrcConnected records how far each case gets. A blank destination is rejected after the
        // source has connected (true). The missing snapshot and the non-numeric timeout stop
        // before any source connection (false).
        const TCase cases[] = {
            {"missing snapshot file", "SalesV2", "SalesV1", "10", true,
             "Wrong snapshot file name!\r\nPlease, enter correct shapshot name!", false},
            {"blank destination", "SalesV2", "   ", "10", false,
             "Empty database name!\r\nPlease enter correct database name!", true},
            {"timeout not a number", "SalesV2", "SalesV1", "ten", false,
             "The source TimeOut 'ten' is not a whole number of seconds.", false},
        };
        // A fresh fixture for each case, so connections, recorded messages and the options file
        // never carry over between cases.
        for (const TCase& c : cases) {
            TConnectFixture fx;
            fx.Fill(c.SrcDb, c.DstDb);
            fx.W<QLineEdit>("edSrcServerTimeOut")->setText(c.SrcTimeOut);
            if (c.Snapshot) {
                fx.W<QComboBox>("cbSrcServerSel")->setEditText("Restore Snapshot");
                fx.W<QLineEdit>("edSrcServerSnapshotPath")->setText(QString::fromStdString(fx.Folder.File("no.sss")));
            }
            fx.Connect();
            QVERIFY2(fx.Errors == QStringList{c.Message}, c.Name);
            QVERIFY2(fx.Dlg.isVisible() && fx.Compared == 0, c.Name);
            QVERIFY2(fx.S->SrcConnect().Connected() == c.SrcConnected, c.Name);
            // A stopped connect saves no settings at all.
            QVERIFY2(fx.Ini().empty(), c.Name);
        }
    }

    void aMissingDestinationIsCreatedOnlyAfterYes() {
        TConnectFixture fx;
        fx.Fill("SalesV2", "SalesV3");
        fx.Answer = false;
        fx.Connect();
        QCOMPARE(fx.Questions,
                 QStringList{"Destination database 'SalesV3' doesn't exists!\r\nCreate database with specified name?"});
        QVERIFY(fx.Dlg.isVisible());
        QVERIFY(!fx.S->DstConnect().DatabaseExists("SalesV3"));

        fx.Answer = true;
        fx.Connect();
        // The second click asks the same question again rather than remembering the refusal,
        // giving 2 questions. The yes answer then creates SalesV3 and connects.
        QCOMPARE(fx.Questions.size(), 2);
        QCOMPARE(fx.Errors, QStringList());
        QCOMPARE(fx.Compared, 1);
        QVERIFY(fx.S->DstConnect().DatabaseExists("SalesV3"));
        QCOMPARE(fx.S->DstDBName(), std::string("SalesV3"));
    }

    void snapshotModeRestoresTheSavedSnapshotAsTheSource() {
        // A separate sandbox compares normally and writes a real snapshot file for the dialog to
        // restore.
        TSandboxFixture maker;
        maker.ConnectAndCompare();
        const std::string file = maker.Folder.File("v2.sss");
        QVERIFY(maker.S->CreateSnapshot(file));

        TConnectFixture fx;
        fx.Fill("", "SalesV1");
        QStringList status;
        // Records every mainStatus text. Restoring shows "Restoring snapshot data" and then clears
        // the bar with an empty string.
        QObject::connect(&fx.Dlg, &TfrmConnection::mainStatus, [&](const QString& t) { status << t; });
        fx.W<QComboBox>("cbSrcServerSel")->setEditText("Restore Snapshot");
        QVERIFY(!fx.W<QLineEdit>("edSrcServerLogin")->isEnabled());
        QVERIFY(fx.W<QLineEdit>("edSrcServerSnapshotPath")->isEnabled());
        // The dialog passes the folder and file name taken from the path field. This hook returns
        // the real snapshot only for maker's folder and a name ending in x.sss, and an empty
        // string otherwise.
        fx.Dlg.OpenSnapshotFile = [&](const QString& folder, const QString& name) {
            // The dialog opens where the text points.
            return folder == QString::fromStdString(maker.Folder.Path.string()) && name.endsWith("x.sss")
                       ? QString::fromStdString(file)
                       : QString();
        };
        fx.W<QLineEdit>("edSrcServerSnapshotPath")->setText(QString::fromStdString(maker.Folder.File("x.sss")));
        // The browse action replaces the path field with the path the hook returned.
        fx.Dlg.btnGetSnapshotPathClick();
        QCOMPARE(fx.W<QLineEdit>("edSrcServerSnapshotPath")->text(), QString::fromStdString(file));
        fx.Connect();
        QCOMPARE(fx.Errors, QStringList());
        QCOMPARE(status, QStringList({"Restoring snapshot data", ""}));
        QVERIFY(fx.S->SourceIsSnapshot);
        QCOMPARE(fx.S->SnapshotPath, file);
        // rfind with position 0 is a prefix test: the restored source database name must start
        // with "quillmere_".
        QVERIFY(fx.S->SrcDBName().rfind("quillmere_", 0) == 0);
        // The snapshot is restored onto the destination's server.
        QCOMPARE(fx.S->SrcConnect().Server, fx.S->DstConnect().Server);
        QCOMPARE(fx.Compared, 1);
        QVERIFY(!fx.S->Rows(TObjectKind::okTable).empty());

        // Back to server mode, the snapshot row is disabled again.
        fx.W<QComboBox>("cbSrcServerSel")->setEditText("(local)");
        QVERIFY(fx.W<QLineEdit>("edSrcServerLogin")->isEnabled());
        QVERIFY(!fx.W<QLineEdit>("edSrcServerSnapshotPath")->isEnabled());
    }

    void theSessionIsTouchedOnlyOnItsOwnThread() {
        TConnectFixture fx;
        // As the window's worker does: each piece of work runs on the engine
        // thread while the dialog waits.
        int calls = 0;
        // Each work item runs on a new thread that is joined before returning, so the dialog
        // blocks until the work finishes.
        fx.Dlg.OnSessionThread = [&](const std::function<void()>& work) {
            std::thread engine([&] {
                ++calls;
                work();
            });
            engine.join();
        };
        std::vector<std::thread::id> connects;
        for (TSQLConnect* c : {&fx.S->SrcConnect(), &fx.S->DstConnect()})
            c->OnAfterConnect = [&connects, old = c->OnAfterConnect](TSQLConnect* sender) {
                connects.push_back(std::this_thread::get_id());
                old(sender);
            };
        // Activation is run explicitly so that its session work also passes through the hook.
        fx.Dlg.FormActivate();
        fx.Fill("SalesV2", "SalesV1");
        fx.Connect();
        QCOMPARE(fx.Errors, QStringList());
        QCOMPARE(fx.Compared, 1);
        // More than 3 calls requires several separate work items, not one item wrapping the whole
        // flow.
        QVERIFY(calls > 3);
        QVERIFY(connects.size() >= 2);
        // Both connects happened on engine threads, never on the test's own thread.
        for (auto id : connects) QVERIFY(id != std::this_thread::get_id());
    }

    void cancelDisconnectsOnlyTheSource() {
        TConnectFixture fx;
        fx.Fill("SalesV2", "SalesV1");
        // Opening a database list connects that side on demand and reports the outcome in the
        // status text.
        QVERIFY(fx.Dlg.cbSrcServerDatabasePropertiesInitPopup());
        QCOMPARE(fx.Dlg.StatusText(), QString("Connected to source SQL server successfully"));
        QVERIFY(fx.Dlg.cbDstServerDatabasePropertiesInitPopup());
        QCOMPARE(fx.Dlg.StatusText(), QString("Connected to destination SQL server successfully"));
        QVERIFY(fx.W<QComboBox>("cbDstServerDatabase")->findText("SalesV1") >= 0);
        QCOMPARE(fx.W<QComboBox>("cbDstServerDatabase")->currentText(), QString("SalesV1"));
        // Cancel rejects the dialog and closes only the source connection. The destination stays
        // connected and no comparison runs.
        QTest::mouseClick(fx.W<QPushButton>("cbCancel"), Qt::LeftButton);
        QCOMPARE(fx.Dlg.result(), int(QDialog::Rejected));
        QVERIFY(!fx.S->SrcConnect().Connected());
        QVERIFY(fx.S->DstConnect().Connected());
        QCOMPARE(fx.Compared, 0);

        // With "NT Authorization" the login fields stay out of the connection.
        fx.S->SrcConnect().UserName = "kept";
        fx.W<QLineEdit>("edSrcServerLogin")->setText("typed");
        fx.W<QCheckBox>("chkSrcServerNTAuth")->setChecked(true);
        QVERIFY(fx.Dlg.cbSrcServerDatabasePropertiesInitPopup());
        // UserName stays "kept" because with NT auth checked the typed login is not copied into
        // the connection.
        QCOMPARE(fx.S->SrcConnect().UserName, std::string("kept"));
        QVERIFY(fx.S->SrcConnect().NTAuth);

        // A server that cannot be reached says so in the status bar.
        fx.Dlg.show();
        fx.W<QComboBox>("cbSrcServerSel")->setEditText("sandbox:/nonexistent/quillmere");
        // The popup result is ignored here; only the status text is checked.
        fx.Dlg.cbSrcServerDatabasePropertiesInitPopup();
        QCOMPARE(fx.Dlg.StatusText(), QString("Source SQL server connection fault"));
    }
};
// Registers the class with the dialog test runner.
QM_REGISTER_TEST(ConnectionTest)

#include "ConnectionTest.moc"
