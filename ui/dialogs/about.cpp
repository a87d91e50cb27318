/*
 * Reads a few system facts from os-release, meminfo, cpuinfo and uname, and shows them in the
 * about box beside the version and the project link. ReadSystemFacts parses key/value lines
 * through Lines and Field. TfrmAbout builds its widgets once and refills them through FormActivate
 * at every showEvent. TTabLabel draws its text with a tab stop that FormActivate sets from the
 * widest caption so the values line up, and TLinkLabel emits clicked and opens its Address.
 */
#include "ui/dialogs/about.h"

#include <sys/utsname.h>

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>
#include <QtMath>
#include <algorithm>
#include <cmath>

#include "QuillmereVersion.h"
#include "engine/server/ProgramInfo.h"
#include "engine/server/TextHelpers.h"

namespace qm {

namespace {

// "Key<sep>value" lines of a small system file; a missing file gives no lines.
QList<QByteArray> Lines(const QString& Path) {
    QFile f(Path);
    // An unreadable or missing file leaves the matching facts at their empty or zero defaults.
    if (!f.open(QIODevice::ReadOnly)) return {};
    // A trailing newline gives a last empty line, which Field rejects for lacking a separator.
    return f.readAll().split('\n');
}

// The value after the first separator of the line whose key is Key.
bool Field(const QByteArray& Line, const char* Key, char Separator, QByteArray& Value) {
    // Only the first separator splits, so "A=b=c" gives the value "b=c".
    const int at = Line.indexOf(Separator);
    // The key is trimmed, so "model name\t: X" matches "model name".
    if (at < 0 || Line.left(at).trimmed() != Key) return false;
    Value = Line.mid(at + 1).trimmed();
    return true;
}

qint64 KBValue(const QByteArray& Value) {
    // "16318412 kB"
    return Value.split(' ').value(0).toLongLong();
}

}  // namespace

TSystemFacts ReadSystemFacts(const TSystemFactFiles& Files) {
    TSystemFacts f;
    QByteArray v;
    // Every PRETTY_NAME line overwrites the one before, so the last one wins.
    for (const QByteArray& line : Lines(Files.OsRelease))
        if (Field(line, "PRETTY_NAME", '=', v)) {
            // One pair of matching quotes is stripped: "\"Example OS 1\"" becomes Example OS 1;
            // mismatched quotes stay.
            if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
                v = v.mid(1, v.size() - 2);
            f.OsName = QString::fromUtf8(v);
        }
    struct utsname u {};
    // A failing uname leaves KernelRelease empty.
    if (uname(&u) == 0) f.KernelRelease = QString::fromUtf8(u.release);
    for (const QByteArray& line : Lines(Files.MemInfo)) {
        if (Field(line, "MemTotal", ':', v)) f.TotalMemoryKB = KBValue(v);
        if (Field(line, "MemAvailable", ':', v)) f.FreeMemoryKB = KBValue(v);
    }
    // The first processor's lines are enough.
    bool name = false, mhz = false;
    for (const QByteArray& line : Lines(Files.CpuInfo)) {
        // The flags keep the first processor's values; later processors repeat these keys and are
        // ignored.
        if (!name && Field(line, "model name", ':', v)) {
            f.CpuName = QString::fromUtf8(v).left(48);
            name = true;
        }
        if (!mhz && Field(line, "cpu MHz", ':', v)) {
            // Rounded to the nearest MHz, e.g. "2394.455" gives 2394; an unparsable value gives 0.
            f.CpuMHz = static_cast<int>(std::lround(v.toDouble()));
            mhz = true;
        }
    }
    return f;
}

QString ProjectUrl() {
    return QStringLiteral(QUILLMERE_PROJECT_URL);
}

TLinkLabel::TLinkLabel(QWidget* Parent) : QLabel(Parent) {
    setCursor(Qt::PointingHandCursor);
    setStyleSheet("color: blue;");
}

void TLinkLabel::enterEvent(QEnterEvent* Event) {
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    QLabel::enterEvent(Event);
}

void TLinkLabel::leaveEvent(QEvent* Event) {
    QFont f = font();
    f.setUnderline(false);
    setFont(f);
    QLabel::leaveEvent(Event);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* Event) {
    // Only a left-button release inside the label counts, so pressing and dragging out cancels the
    // click.
    if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint())) {
        emit clicked();
        // clicked is emitted even without an address; the browser opens only when Address is set.
        if (!Address.isEmpty()) QDesktopServices::openUrl(QUrl(Address));
    }
    QLabel::mouseReleaseEvent(Event);
}

QSize TTabLabel::sizeHint() const {
    const QFontMetricsF fm(font());
    const QString t = text();
    const int tab = t.indexOf('\t');
    // With a tab and a stop, the width is TabStop plus the text after the first tab, e.g. stop 120
    // and a 40-pixel value give 160 before margins; the caption is taken to fit within the stop.
    const qreal w = tab < 0 || TabStop <= 0 ? fm.horizontalAdvance(t) : TabStop + fm.horizontalAdvance(t.mid(tab + 1));
    const QMargins m = contentsMargins();
    return QSize(qCeil(w) + m.left() + m.right() + 2, qCeil(fm.height()) + m.top() + m.bottom());
}

void TTabLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QTextOption o(Qt::AlignLeft | Qt::AlignVCenter);
    // A TabStop of 0 keeps the font's default stops.
    if (TabStop > 0) o.setTabStopDistance(TabStop);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(QRectF(contentsRect()), text(), o);
}

TfrmAbout::TfrmAbout(QWidget* Parent, const QString& Address) : QDialog(Parent) {
    setObjectName("frmAbout");
    setWindowTitle("About");
    auto* main = new QHBoxLayout(this);
    auto* picture = new QLabel(this);
    picture->setObjectName("Image1");
    QIcon icon = QApplication::windowIcon();
    // Used when the application has no window icon.
    if (icon.isNull()) icon = style()->standardIcon(QStyle::SP_ComputerIcon);
    // Icons that come only in small sizes are scaled up to fill the place.
    picture->setPixmap(icon.pixmap(96, 96).scaled(96, 96, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    picture->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    main->addWidget(picture);

    auto* right = new QVBoxLayout;
    auto* product = new QLabel("Quillmere", this);
    product->setObjectName("lblProduct");
    QFont big = product->font();
    big.setPixelSize(19);
    big.setBold(true);
    product->setFont(big);
    product->setAlignment(Qt::AlignHCenter);
    right->addWidget(product);
    Version_ = new QLabel(this);
    Version_->setObjectName("Version");
    Version_->setAlignment(Qt::AlignHCenter);
    right->addWidget(Version_);
    URL_ = new TLinkLabel(this);
    URL_->setObjectName("URL");
    URL_->Address = Address;
    URL_->setText(Address);
    URL_->setAlignment(Qt::AlignHCenter);
    // An empty Address hides the link.
    URL_->setVisible(!Address.isEmpty());
    right->addWidget(URL_);
    auto* rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    right->addWidget(rule);
    OSVersion_ = new QLabel(this);
    OSVersion_->setObjectName("OSVersion");
    right->addWidget(OSVersion_);
    // Each pointer member is assigned through its address, so the four fact labels are created in
    // one loop.
    for (auto [label, name] : {std::pair{&TotalMemory_, "TotalMemory"},
                               {&FreeMemory_, "FreeMemory"},
                               {&CPUVendor_, "CPUVendor"},
                               {&CPUFrequency_, "CPUFrequency"}}) {
        *label = new TTabLabel(this);
        (*label)->setObjectName(name);
        right->addWidget(*label);
    }
    right->addStretch();
    auto* ok = new QPushButton("Ok", this);
    ok->setObjectName("cxButton1");
    ok->setDefault(true);
    right->addWidget(ok, 0, Qt::AlignRight);
    main->addLayout(right, 1);
    // The dialog takes its layout's size and cannot be resized; it follows the tab labels' hints
    // when FormActivate changes them.
    main->setSizeConstraint(QLayout::SetFixedSize);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

void TfrmAbout::FormActivate() {
    Version_->setText("Version " + QString::fromStdString(VersionText()));
    const TSystemFacts f = ReadSystemFacts(FactFiles);
    // Trimmed after joining so a missing OS name or kernel release leaves no stray space.
    OSVersion_->setText(QStringList{f.OsName, f.KernelRelease}.join(' ').trimmed());
    TotalMemory_->setText("Total memory: \t" + QString::number(f.TotalMemoryKB) + " KB");
    FreeMemory_->setText("Free memory: \t" + QString::number(f.FreeMemoryKB) + " KB");
    CPUVendor_->setText("CPU name: \t" + f.CpuName);
    CPUFrequency_->setText("CPU frequency: \t" + QString::number(f.CpuMHz) + " MHz");
    // The values start one column after the longest caption.
    const QFontMetricsF fm(font());
    qreal stop = 0;
    for (TTabLabel* l : {TotalMemory_, FreeMemory_, CPUVendor_, CPUFrequency_})
        stop = std::max(stop, fm.horizontalAdvance(l->text().section('\t', 0, 0)));
    for (TTabLabel* l : {TotalMemory_, FreeMemory_, CPUVendor_, CPUFrequency_}) {
        // The values start one average character width after the widest caption.
        l->TabStop = stop + fm.averageCharWidth();
        // sizeHint depends on TabStop, so the layout is told to recompute before repainting.
        l->updateGeometry();
        l->update();
    }
}

void TfrmAbout::showEvent(QShowEvent* Event) {
    // Runs before the base handler so the labels hold fresh facts when the dialog appears; every
    // showing rereads the files.
    FormActivate();
    QDialog::showEvent(Event);
}

}  // namespace qm
