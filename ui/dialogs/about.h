#pragma once
// The about box: product, version, the project's page, and a few facts about
// this computer read afresh at every showing.

#include <QDialog>
#include <QLabel>
#include <QString>

namespace qm {

// The facts the about box shows, read from the kernel's and the system's files.
struct TSystemFacts {
    QString OsName;         // PRETTY_NAME of os-release
    QString KernelRelease;  // uname's release
    qint64 TotalMemoryKB = 0;
    qint64 FreeMemoryKB = 0;  // MemAvailable
    QString CpuName;
    int CpuMHz = 0;
};

// Where the facts come from; tests point them at files of their own.
struct TSystemFactFiles {
    QString OsRelease = "/etc/os-release";
    QString MemInfo = "/proc/meminfo";
    QString CpuInfo = "/proc/cpuinfo";
};

TSystemFacts ReadSystemFacts(const TSystemFactFiles& Files = {});

// The project's page as the build configured it (empty when not set).
QString ProjectUrl();

// A label that opens its address in the default browser, underlined while the
// mouse is over it.
class TLinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit TLinkLabel(QWidget* Parent = nullptr);
    QString Address;

signals:
    void clicked();

protected:
    void enterEvent(QEnterEvent* Event) override;
    void leaveEvent(QEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
};

// A label whose tab characters all stop at one column, so that the values of
// several labels line up.
class TTabLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    qreal TabStop = 0;  // 0: the font's default stops
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* Event) override;
};

class TfrmAbout : public QDialog {
    Q_OBJECT
public:
    // Address: the project's page; empty hides the link.
    explicit TfrmAbout(QWidget* Parent = nullptr, const QString& Address = ProjectUrl());

    TSystemFactFiles FactFiles;
    // Fills the labels; runs at every showing.
    void FormActivate();

protected:
    void showEvent(QShowEvent* Event) override;

private:
    QLabel* Version_;
    TLinkLabel* URL_;
    QLabel* OSVersion_;
    TTabLabel *TotalMemory_, *FreeMemory_, *CPUVendor_, *CPUFrequency_;
};

}  // namespace qm
