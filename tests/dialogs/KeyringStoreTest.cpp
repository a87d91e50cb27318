// Passwords in the desktop keyring, or nowhere when there is none.
#include <QTest>

#include "tests/dialogs/DialogTests.h"
#include "ui/dialogs/KeyringStore.h"

using namespace qm;

class KeyringStoreTest : public QObject {
    Q_OBJECT
private slots:
    void keptInTheKeyringOrNotKeptWithOneLogLine() {
        TKeyringStore store("quillmere-test");
        QStringList log;
        store.OnLog = [&](const std::string& l) {
            log << QString::fromStdString(l);
        };
        const std::string key = TSQLConnect::SecretKey("SrcServer", "sandbox:/tmp/x", "sa");
        std::string secret;
        if (store.Store(key, "pa55")) {
            // A keyring service is running: the password comes back and goes away.
            QVERIFY(store.Load(key, secret));
            QCOMPARE(secret, std::string("pa55"));
            store.Remove(key);
            QVERIFY(!store.Load(key, secret));
            QVERIFY(log.isEmpty());
        } else {
            QVERIFY(!store.Load(key, secret));
            QVERIFY(!store.Store(key, "again"));
            store.Remove(key);
            QCOMPARE(log.size(), 1);
            QVERIFY(log[0].startsWith("The keyring is not available; passwords are not kept"));
        }
    }
};
QM_REGISTER_TEST(KeyringStoreTest)

#include "KeyringStoreTest.moc"
