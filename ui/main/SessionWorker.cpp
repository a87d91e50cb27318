/*
 * Runs the session on a dedicated thread and bridges it to the GUI thread. Work is queued to a
 * context object that lives on that thread. Each finished piece of work queues its Done callback
 * back to the worker on the GUI thread. The session's events become signals. Its questions block
 * the engine thread while the GUI thread answers them. Pending_ counts foreground runs for Busy,
 * and Close stops the thread for good.
 */
#include "ui/main/SessionWorker.h"

#include <QMetaObject>

namespace qm::ui {

TSessionWorker::TSessionWorker(std::unique_ptr<TSyncSession> Session, TUserQuestions* Questions, QObject* Parent)
    : QObject(Parent), Questions_(Questions), Session_(std::move(Session)) {
    Thread_.setObjectName("QuillmereEngine");
    // The context has no parent so that it can be moved to the engine thread. It is deleted by
    // hand in Close.
    Context_ = new QObject;
    Context_->moveToThread(&Thread_);
    // The sink and question interface are set before the thread starts, so events from the first
    // queued work already reach this worker.
    Session_->Context().Events = this;
    Session_->Context().Questions = this;
    Thread_.start();
}

void TSessionWorker::OnError(const TEventInfo&, const std::string& Program, const std::string& System) {
    emit Error(QString::fromStdString(Program), QString::fromStdString(System));
}

void TSessionWorker::OnLog(const TEventInfo&, const std::string& Message) {
    emit Log(QString::fromStdString(Message));
}

void TSessionWorker::OnProcess(const TEventInfo&, const std::string& Message) {
    emit Process(QString::fromStdString(Message));
}

void TSessionWorker::OnProgress(const TEventInfo&, int Pos) {
    emit Progress(Pos);
}

void TSessionWorker::OnProgressCount(const TEventInfo&, int Current, int Total) {
    emit ProgressCount(Current, Total);
}

void TSessionWorker::OnPhase(const TEventInfo&, const std::string& Caption) {
    emit Phase(QString::fromStdString(Caption));
}

bool TSessionWorker::Confirm(const std::string& Question) {
    // Without a question handler a confirmation counts as yes. QuestionDlg and OkCancelDlg below
    // count it as no.
    return !Questions_ || AskGui([&] { return Questions_->Confirm(Question); });
}

bool TSessionWorker::ConfirmWithReport(const std::string& Report, const std::string& Question) {
    return !Questions_ || AskGui([&] { return Questions_->ConfirmWithReport(Report, Question); });
}

void TSessionWorker::ShowMessage(const std::string& Text) {
    // The comma expression gives AskGui the bool it needs for questions that have no answer.
    if (Questions_) AskGui([&] { return Questions_->ShowMessage(Text), true; });
}

void TSessionWorker::ErrorDlg(const std::string& Text) {
    if (Questions_) AskGui([&] { return Questions_->ErrorDlg(Text), true; });
}

void TSessionWorker::InformationDlg(const std::string& Text) {
    if (Questions_) AskGui([&] { return Questions_->InformationDlg(Text), true; });
}

bool TSessionWorker::QuestionDlg(const std::string& Text) {
    return Questions_ && AskGui([&] { return Questions_->QuestionDlg(Text); });
}

bool TSessionWorker::OkCancelDlg(const std::string& Text) {
    return Questions_ && AskGui([&] { return Questions_->OkCancelDlg(Text); });
}

std::string TSessionWorker::InputBox(const std::string& Caption, const std::string& Prompt,
                                     const std::string& DefaultValue) {
    std::string answer = DefaultValue;
    // Without a handler, or until the GUI answers, the result stays DefaultValue.
    if (Questions_) AskGui([&] { return answer = Questions_->InputBox(Caption, Prompt, DefaultValue), true; });
    return answer;
}

void TSessionWorker::RequestCancel() {
    CancelRequested_ = true;
    if (!Closed_) Session_->RequestCancel();
}

TSessionWorker::~TSessionWorker() {
    Close();
    // The thread has stopped; the session goes with the worker.
    Session_.reset();
}

void TSessionWorker::Run(std::function<void(TSyncSession&)> Work, std::function<void()> Done, bool Background) {
    if (Closed_) return;
    if (!Background) {
        // Only foreground runs count towards Busy and clear an earlier cancel request. Background
        // runs leave both alone.
        ++Pending_;
        CancelRequested_ = false;
    }
    QMetaObject::invokeMethod(
        Context_,
        [this, Work = std::move(Work), Done = std::move(Done), Background]() mutable {
            try {
                // A std::exception becomes an Error signal and ECancelled becomes a "Cancelled"
                // log line. In either case the Done step below is still queued.
                Work(*Session_);
            } catch (const std::exception& e) {
                emit Error(QString(), QString::fromStdString(e.what()));
            } catch (const ECancelled&) {
                emit Log("Cancelled");
            }
            // Queued to this worker, so Done runs on the thread the worker lives on, the GUI
            // thread. The Pending_ count drops, and Finished is emitted, only after Done.
            QMetaObject::invokeMethod(
                this,
                [this, Done = std::move(Done), Background] {
                    if (Done) Done();
                    if (Background) return;
                    --Pending_;
                    emit Finished();
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void TSessionWorker::RunAndWait(const std::function<void(TSyncSession&)>& Work) {
    if (Closed_) return;
    QMetaObject::invokeMethod(
        Context_, [this, &Work] { Work(*Session_); }, Qt::BlockingQueuedConnection);
}

bool TSessionWorker::AskGui(const std::function<bool()>& Question) {
    bool answer = false;
    // A blocking queued call to this worker. It must come from a thread other than the worker's
    // own, the engine thread, or it would deadlock. The answer is written before the call returns.
    QMetaObject::invokeMethod(
        this, [&] { answer = Question(); }, Qt::BlockingQueuedConnection);
    return answer;
}

void TSessionWorker::Close() {
    if (Closed_) return;
    // The session is closed on its own thread and the call waits for it. Only then is the worker
    // marked closed, so Run and RunAndWait refuse new work afterwards.
    QMetaObject::invokeMethod(
        Context_, [this] { Session_->Close(); }, Qt::BlockingQueuedConnection);
    Closed_ = true;
    Thread_.quit();
    // The context is deleted only after the thread has stopped, so no queued call can still reach
    // it.
    Thread_.wait();
    delete Context_;
    Context_ = nullptr;
}

}  // namespace qm::ui
