#pragma once
// The engine thread of the desktop program: the session lives there, every
// workflow runs there, and its events come back to the GUI thread as queued
// signals. Questions asked during a run are answered on the GUI thread.

#include <QObject>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

#include "engine/session/RunContext.h"
#include "engine/session/SyncSession.h"

namespace qm::ui {

// The session's event sink and question interface are this worker: events
// become queued signals, questions are handed to Questions on the GUI thread.
class TSessionWorker : public QObject, private TRunEvents, private TUserQuestions {
    Q_OBJECT
public:
    // Takes the session and becomes its run context's sink. Questions (not
    // owned) answers on the GUI thread; without it a confirmation is a yes.
    explicit TSessionWorker(std::unique_ptr<TSyncSession> Session, TUserQuestions* Questions = nullptr,
                            QObject* Parent = nullptr);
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
    // Asks the running workflow to stop at its next checkpoint (any thread).
    void RequestCancel();
    bool CancelRequested() const { return CancelRequested_; }
    // Closes the session on the engine thread (a restored snapshot's scratch
    // database is dropped, both sides log out) and stops the thread; nothing
    // runs afterwards. The session itself lives as long as the worker, for the
    // widgets that still point at it. Idempotent.
    void Close();
    bool Closed() const { return Closed_; }

    // For the engine thread: runs Question on the GUI thread and waits for it.
    bool AskGui(const std::function<bool()>& Question);

    // Only for reading settings while idle (tests, the closing order).
    TSyncSession& Session() { return *Session_; }

signals:
    void Error(const QString& Program, const QString& System);
    void Log(const QString& Message);
    void Process(const QString& Message);
    void Progress(int Pos);
    // Item Current (from 1) of Total; Current 0 when the step's loop ended.
    void ProgressCount(int Current, int Total);
    void Phase(const QString& Text);
    void Finished();

private:
    // TRunEvents, on the engine thread.
    void OnError(const TEventInfo& Info, const std::string& Program, const std::string& System) override;
    void OnLog(const TEventInfo& Info, const std::string& Message) override;
    void OnProcess(const TEventInfo& Info, const std::string& Message) override;
    void OnProgress(const TEventInfo& Info, int Pos) override;
    void OnProgressCount(const TEventInfo& Info, int Current, int Total) override;
    void OnPhase(const TEventInfo& Info, const std::string& Caption) override;
    // TUserQuestions, on the engine thread: each blocks until the GUI answered.
    bool Confirm(const std::string& Question) override;
    bool ConfirmWithReport(const std::string& Report, const std::string& Question) override;
    void ShowMessage(const std::string& Text) override;
    void ErrorDlg(const std::string& Text) override;
    void InformationDlg(const std::string& Text) override;
    bool QuestionDlg(const std::string& Text) override;
    bool OkCancelDlg(const std::string& Text) override;
    std::string InputBox(const std::string& Caption, const std::string& Prompt,
                         const std::string& DefaultValue) override;

    TUserQuestions* Questions_;
    QThread Thread_;
    QObject* Context_ = nullptr;  // lives on Thread_
    std::unique_ptr<TSyncSession> Session_;
    std::atomic<int> Pending_{0};
    std::atomic<bool> CancelRequested_{false};
    bool Closed_ = false;
};

}  // namespace qm::ui
