#pragma once
// A closable strip over the pages that tells how the last run ended, with a
// way to its details on the Log page.

#include <QFrame>

class QLabel;
class QPushButton;
class QToolButton;

namespace qm::ui {

class TResultBar : public QFrame {
    Q_OBJECT
public:
    explicit TResultBar(QWidget* Parent = nullptr);
    // Shows Text; Failed picks the warning look.
    void ShowResult(const QString& Text, bool Failed);
    QString Text() const;
    QPushButton* ShowLogButton() const { return ShowLog_; }

signals:
    void showLogRequested();

private:
    QLabel* Text_;
    QPushButton* ShowLog_;
    QToolButton* Close_;
};

// Text and a button centred over a view while it has nothing to show.
class TEmptyHint : public QWidget {
    Q_OBJECT
public:
    // Over the viewport of View (or View itself); Command is the button's action.
    TEmptyHint(QWidget* Over, const QString& Text, QAction* Command);
    QString Text() const;
    QPushButton* Button() const { return Button_; }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    QLabel* Text_;
    QPushButton* Button_;
    void Place();
};

}  // namespace qm::ui
