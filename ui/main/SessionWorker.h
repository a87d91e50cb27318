#pragma once
// The engine thread of the desktop program: the session lives there, every
// workflow runs there, and its events come back to the GUI thread as queued
// signals. Questions asked during a run are answered on the GUI thread.

#include <QObject>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

#include "engine/session/SyncSession.h"

namespace qm::ui {

class TSessionWorker : public QObject {
    Q_OBJECT
public:
    // Takes the session; its events are wired to this worker's signals.
    explicit TSessionWorker(std::unique_ptr<TSyncSession> Session, QObject* Parent = nullptr);
    ~TSessionWorker() override;

    // Runs Work on the engine thread, then Done on the GUI thread. Work that
    // throws reports the exception as an error event; Done still runs.
    // Background work (showing a row's scripts) does not make the worker busy.
    void Run(std::function<void(TSyncSession&)> Work, std::function<void()> Done = {}, bool Background = false);
    // Runs Work on the engine thread and waits for it (for short, idle-time
    // calls such as the closing order).
    void RunAndWait(const std::function<void(TSyncSession&)>& Work);
    // True from Run until its Done has run.
    bool Busy() const { return Pending_ > 0; }
    // Asks the running workflow to stop at its next safe point.
    void RequestCancel() { CancelRequested_ = true; }
    bool CancelRequested() const { return CancelRequested_; }
    // Frees the session on the engine thread (a restored snapshot's scratch
    // database is dropped there) and stops the thread. Idempotent.
    void Close();
    bool Closed() const { return !Session_; }

    // For the engine thread: runs Question on the GUI thread and waits for it.
    bool AskGui(const std::function<bool()>& Question);

    // Only for reading settings while idle (tests, the closing order).
    TSyncSession& Session() { return *Session_; }

signals:
    void Error(const QString& Program, const QString& System);
    void Log(const QString& Message);
    void Process(const QString& Message);
    void Progress(int Pos);
    void Phase(const QString& Text);
    void Finished();

private:
    QThread Thread_;
    QObject* Context_ = nullptr;  // lives on Thread_
    std::unique_ptr<TSyncSession> Session_;
    std::atomic<int> Pending_{0};
    std::atomic<bool> CancelRequested_{false};
};

}  // namespace qm::ui
