/*
 * Two small overlays for the main window. TResultBar is a strip that starts hidden and shows a
 * line of result text on a background chosen by Failed. It hides itself again from its close
 * button, and it forwards its Show Log button as showLogRequested. TEmptyHint puts a label and a
 * button that fires a given action in the middle of a widget. It watches that widget's resizes to
 * keep itself centred.
 */
#include "ui/main/ResultBar.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace qm::ui {

TResultBar::TResultBar(QWidget* Parent) : QFrame(Parent) {
    setObjectName("ResultBar");
    setAccessibleName("Result");
    setFrameShape(QFrame::StyledPanel);
    // Without auto-fill the Window colour set in ShowResult would not be painted.
    setAutoFillBackground(true);
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(8, 4, 4, 4);
    Text_ = new QLabel(this);
    Text_->setObjectName("lblResult");
    Text_->setWordWrap(true);
    Text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ShowLog_ = new QPushButton("Show Log", this);
    ShowLog_->setObjectName("btnShowLog");
    Close_ = new QToolButton(this);
    Close_->setObjectName("btnCloseResult");
    Close_->setAutoRaise(true);
    Close_->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    Close_->setToolTip("Close");
    Close_->setAccessibleName("Close");
    h->addWidget(Text_, 1);
    h->addWidget(ShowLog_);
    h->addWidget(Close_);
    connect(ShowLog_, &QPushButton::clicked, this, &TResultBar::showLogRequested);
    // Closing only hides the strip; the next ShowResult shows it again.
    connect(Close_, &QToolButton::clicked, this, &QWidget::hide);
    hide();
}

void TResultBar::ShowResult(const QString& Text, bool Failed) {
    Text_->setText(Text);
    QPalette p = palette();
    p.setColor(QPalette::Window, Failed ? QColor(255, 235, 205) : QColor(223, 240, 216));
    // The text is fixed to black so that it reads on either background whatever the current
    // palette is.
    p.setColor(QPalette::WindowText, Qt::black);
    setPalette(p);
    show();
}

QString TResultBar::Text() const {
    return Text_->text();
}

TEmptyHint::TEmptyHint(QWidget* Over, const QString& Text, QAction* Command) : QWidget(Over) {
    setObjectName("EmptyHint");
    auto* v = new QVBoxLayout(this);
    Text_ = new QLabel(Text, this);
    Text_->setObjectName("lblEmptyHint");
    Text_->setAlignment(Qt::AlignCenter);
    Text_->setWordWrap(true);
    // Strips mnemonic markers from the action's text for the button, so "&Connect..." becomes
    // "Connect...".
    Button_ = new QPushButton(Command->text().remove("&&").remove('&'), this);
    Button_->setObjectName("btnEmptyHint");
    connect(Button_, &QPushButton::clicked, Command, &QAction::trigger);
    v->addWidget(Text_);
    v->addWidget(Button_, 0, Qt::AlignHCenter);
    // The filter on Over lets the hint follow the widget's size; see eventFilter.
    Over->installEventFilter(this);
    Place();
}

QString TEmptyHint::Text() const {
    return Text_->text();
}

bool TEmptyHint::eventFilter(QObject* Watched, QEvent* Event) {
    // The event is passed on unchanged, so the hint only watches and never consumes the resize.
    if (Watched == parentWidget() && Event->type() == QEvent::Resize) Place();
    return QWidget::eventFilter(Watched, Event);
}

void TEmptyHint::Place() {
    // The width is at least 320 and the height is the hint's own, both capped at the parent's
    // size. For a 200x80 hint over an 800x600 parent this gives 320x80, placed at (240, 260).
    const QSize want = sizeHint().expandedTo(QSize(320, 0)).boundedTo(parentWidget()->size());
    resize(want);
    move((parentWidget()->width() - want.width()) / 2, (parentWidget()->height() - want.height()) / 2);
}

}  // namespace qm::ui
