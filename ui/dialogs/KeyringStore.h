#pragma once
// Connection passwords in the desktop's keyring (Secret Service, KWallet)
// through QtKeychain. Without a keyring service nothing is kept.
//
// The jobs run on a thread of the store's own with its own event loop, so a
// caller never depends on another thread's loop; each call gives up after
// TimeOutMs. The first failure or silence is logged once, and from then on
// nothing is asked of the keyring and nothing waits.

#include <QString>
#include <atomic>
#include <functional>

#include "engine/server/SQLConnect.h"

class QObject;
class QThread;

namespace QKeychain {
class Job;
}

namespace qm {

class TKeyringStore : public TSecretStore {
public:
    static constexpr int DefaultTimeOutMs = 3000;

    explicit TKeyringStore(QString Service = "quillmere", int TimeOutMs = DefaultTimeOutMs);
    ~TKeyringStore() override;
    TKeyringStore(const TKeyringStore&) = delete;
    TKeyringStore& operator=(const TKeyringStore&) = delete;

    bool Store(const std::string& Key, const std::string& Secret) override;
    bool Load(const std::string& Key, std::string& Secret) override;
    void Remove(const std::string& Key) override;

    // False once the keyring failed or did not answer.
    bool Available() const { return !GivenUp_; }

    // A line for the Log page, said once, from the thread that asked.
    std::function<void(const std::string&)> OnLog;

private:
    struct TResult;
    QString Service_;
    int TimeOutMs_;
    QThread* Thread_;
    QObject* Context_;  // lives on Thread_; the jobs are started from it
    std::atomic<bool> GivenUp_{false};

    // Runs the job Make creates on the keyring thread; false when the keyring
    // was given up before or did not answer in time.
    bool Run(const std::function<QKeychain::Job*()>& Make, TResult& Result);
    void GiveUp(const QString& Why);
};

}  // namespace qm
