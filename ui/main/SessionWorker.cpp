#include "ui/main/SessionWorker.h"

#include <QMetaObject>

namespace qm::ui {

TSessionWorker::TSessionWorker(std::unique_ptr<TSyncSession> Session, QObject* Parent)
    : QObject(Parent), Session_(std::move(Session)) {
    Thread_.setObjectName("QuillmereEngine");
    Context_ = new QObject;
    Context_->moveToThread(&Thread_);
    // Signals emitted on the engine thread reach the GUI thread queued.
    Session_->OnError = [this](TSQLBaseClass*, const std::string& p, const std::string& s) {
        emit Error(QString::fromStdString(p), QString::fromStdString(s));
    };
    Session_->OnLog = [this](TSQLBaseClass*, const std::string& m) {
        emit Log(QString::fromStdString(m));
    };
    Session_->OnProcess = [this](TSQLBaseClass*, const std::string& m) {
        emit Process(QString::fromStdString(m));
    };
    Session_->OnProgress = [this](TSQLBaseClass*, int pos) {
        emit Progress(pos);
    };
    Session_->OnPhase = [this](const std::string& p) {
        emit Phase(QString::fromStdString(p));
    };
    Thread_.start();
}

TSessionWorker::~TSessionWorker() {
    Close();
}

void TSessionWorker::Run(std::function<void(TSyncSession&)> Work, std::function<void()> Done, bool Background) {
    if (!Session_) return;
    if (!Background) {
        ++Pending_;
        CancelRequested_ = false;
    }
    QMetaObject::invokeMethod(
        Context_,
        [this, Work = std::move(Work), Done = std::move(Done), Background]() mutable {
            try {
                Work(*Session_);
            } catch (const std::exception& e) {
                emit Error(QString(), QString::fromStdString(e.what()));
            }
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
    if (!Session_) return;
    QMetaObject::invokeMethod(
        Context_, [this, &Work] { Work(*Session_); }, Qt::BlockingQueuedConnection);
}

bool TSessionWorker::AskGui(const std::function<bool()>& Question) {
    bool answer = false;
    QMetaObject::invokeMethod(
        this, [&] { answer = Question(); }, Qt::BlockingQueuedConnection);
    return answer;
}

void TSessionWorker::Close() {
    if (!Session_) return;
    QMetaObject::invokeMethod(
        Context_, [this] { Session_.reset(); }, Qt::BlockingQueuedConnection);
    Thread_.quit();
    Thread_.wait();
    delete Context_;
    Context_ = nullptr;
}

}  // namespace qm::ui
