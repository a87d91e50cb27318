/*
 * Stores, reads and removes secrets through QtKeychain jobs that run on a thread of the store's
 * own, while the calling thread blocks on a condition variable until the job's finished signal
 * hands back its result or TimeOutMs_ passes. Run is the single path to the keyring: it queues the
 * job's creation onto Context_, which lives on Thread_, so the job and its signals belong to that
 * thread's event loop. Store, Load and Remove each build one job and judge its error code. The
 * first timeout or real error calls GiveUp, after which Run returns false at once without queuing
 * anything.
 */
#include "ui/dialogs/KeyringStore.h"

#include <qt6keychain/keychain.h>

#include <QDeadlineTimer>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace qm {

struct TKeyringStore::TResult {
    QKeychain::Error Error = QKeychain::OtherError;
    QString ErrorText;
    QString Text;
};

TKeyringStore::TKeyringStore(QString Service, int TimeOutMs)
    : Service_(std::move(Service)), TimeOutMs_(TimeOutMs), Thread_(new QThread), Context_(new QObject) {
    Thread_->setObjectName("keyring");
    // Moving Context_ to Thread_ makes every lambda queued on it by Run execute on the keyring
    // thread.
    Context_->moveToThread(Thread_);
    // Context_ is removed through deleteLater when the loop finishes rather than deleted by the
    // destroying thread.
    QObject::connect(Thread_, &QThread::finished, Context_, &QObject::deleteLater);
    Thread_->start();
}

TKeyringStore::~TKeyringStore() {
    Thread_->quit();
    // A job stuck inside a call that never returns keeps the thread; it is
    // left behind rather than waited for.
    if (Thread_->wait(QDeadlineTimer(TimeOutMs_))) delete Thread_;
}

void TKeyringStore::GiveUp(const QString& Why) {
    // The exchange lets only the first caller log, so a timeout followed by a failing Store still
    // gives one line.
    if (GivenUp_.exchange(true)) return;
    if (OnLog) OnLog(("The keyring is not available; passwords are not kept (" + Why + ")").toStdString());
}

bool TKeyringStore::Run(const std::function<QKeychain::Job*()>& Make, TResult& Result) {
    if (GivenUp_) return false;
    // Shared ownership keeps this block alive for a job that answers after the caller timed out
    // and returned.
    struct TShared {
        std::mutex Lock;
        std::condition_variable Done;
        bool Finished = false;
        TResult Result;
    };
    auto shared = std::make_shared<TShared>();
    // The lambda runs when Thread_'s loop picks it up; Make is called there so the job is created
    // on the keyring thread.
    QMetaObject::invokeMethod(
        Context_,
        [Make, shared] {
            QKeychain::Job* job = Make();
            // The job deletes itself after emitting finished; nothing else frees it.
            job->setAutoDelete(true);
            QObject::connect(job, &QKeychain::Job::finished, [shared](QKeychain::Job* Job) {
                TResult r{Job->error(), Job->errorString(), {}};
                // Only read jobs carry text; for write and delete jobs Text stays empty.
                if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(Job)) r.Text = read->textData();
                std::lock_guard<std::mutex> hold(shared->Lock);
                shared->Result = std::move(r);
                shared->Finished = true;
                shared->Done.notify_all();
            });
            job->start();
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> hold(shared->Lock);
    // The predicate covers spurious wakeups and a result that arrived before the wait began.
    if (!shared->Done.wait_for(hold, std::chrono::milliseconds(TimeOutMs_), [&] { return shared->Finished; })) {
        // The lock is released before GiveUp so a late finished handler is not held up while OnLog
        // runs.
        hold.unlock();
        // The default 3000 ms reads as "no answer within 3 s".
        GiveUp(QString("no answer within %1 s").arg(TimeOutMs_ / 1000.0));
        return false;
    }
    // Copied while hold still holds the lock.
    Result = shared->Result;
    return true;
}

bool TKeyringStore::Store(const std::string& Key, const std::string& Secret) {
    TResult r;
    // Copies are captured by value because the job lambda may run on the keyring thread after this
    // call has already timed out and returned.
    const QString service = Service_, key = QString::fromStdString(Key), secret = QString::fromStdString(Secret);
    if (!Run(
            [=] {
                auto* job = new QKeychain::WritePasswordJob(service);
                job->setKey(key);
                job->setTextData(secret);
                return job;
            },
            r))
        return false;
    // Any error other than NoError gives up on the keyring entirely.
    if (r.Error == QKeychain::NoError) return true;
    GiveUp(r.ErrorText);
    return false;
}

bool TKeyringStore::Load(const std::string& Key, std::string& Secret) {
    TResult r;
    const QString service = Service_, key = QString::fromStdString(Key);
    if (!Run(
            [=] {
                auto* job = new QKeychain::ReadPasswordJob(service);
                job->setKey(key);
                return job;
            },
            r))
        return false;
    if (r.Error != QKeychain::NoError) {
        // A missing entry only means nothing is stored: false without giving up, and Secret is
        // left untouched.
        if (r.Error != QKeychain::EntryNotFound) GiveUp(r.ErrorText);
        return false;
    }
    Secret = r.Text.toStdString();
    return true;
}

void TKeyringStore::Remove(const std::string& Key) {
    TResult r;
    const QString service = Service_, key = QString::fromStdString(Key);
    if (!Run(
            [=] {
                auto* job = new QKeychain::DeletePasswordJob(service);
                job->setKey(key);
                return job;
            },
            r))
        return;
    // Removing an entry that does not exist counts as success.
    if (r.Error != QKeychain::NoError && r.Error != QKeychain::EntryNotFound) GiveUp(r.ErrorText);
}

}  // namespace qm
