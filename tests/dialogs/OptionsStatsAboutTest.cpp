// The compare options dialog, the statistics window and the about box.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <set>

#include "tests/dialogs/DialogTests.h"
#include "tests/dialogs/SandboxFixture.h"
#include "ui/dialogs/about.h"
#include "ui/dialogs/cmpoptions.h"
#include "ui/dialogs/stats.h"

using namespace qm;
using namespace qm::testing;

namespace {

QStringList Column(QTableWidget* View, int Col) {
    QStringList out;
    for (int r = 0; r < View->rowCount(); ++r) out << (View->item(r, Col) ? View->item(r, Col)->text() : "<none>");
    return out;
}

}  // namespace

class CompareOptionsTest : public QObject {
    Q_OBJECT
private slots:
    // There are 32 check boxes with 32 distinct object names. For each option field in turn, all
    // fields are cleared, only that one is set, and FormActivate reloads the boxes; exactly the
    // box whose object name equals the field's Name must be ticked, which binds every field to its
    // own box.
    void everyOptionHasItsBoxInItsGroup() {
        TSyncSession s;
        TfrmCompareOptions dlg(&s);
        const auto boxes = dlg.findChildren<QCheckBox*>();
        QCOMPARE(boxes.size(), 32);
        std::set<QString> names;
        for (auto* b : boxes) names.insert(b->objectName());
        QCOMPARE(names.size(), size_t{32});
        QCOMPARE(dlg.windowTitle(), QString("Compare Options"));
        QCOMPARE(dlg.Box("chkScripterOn")->text(), QString("Macros on"));
        QCOMPARE(dlg.Box("chkIgnoreGeneratedNames")->text(), QString("Ignore generated constraint names"));
        QCOMPARE(dlg.Box("chkSyncConfirmation")->toolTip(), QString("Ask confirmation before sync."));
        QCOMPARE(dlg.Box("chkNoFG")->parentWidget()->property("title").toString(),
                 QString(" Tables compare/sync options: "));
        // Each box shows the value of its own name, one at a time.
        for (const TCompareOptionField& f : CompareOptionFields()) {
            TOptions none;
            // Value is a pointer to a bool member of TOptions, so this clears that member on the
            // local copy.
            for (const TCompareOptionField& g : CompareOptionFields()) none.*g.Value = false;
            s.Options = none;
            s.Options.*f.Value = true;
            dlg.FormActivate();
            for (auto* b : boxes) QCOMPARE(b->isChecked(), b->objectName() == f.Name);
        }
    }

    // At 22 points every box must be at least as wide as its size hint, so no caption is clipped,
    // and chkNoCollations must end inside its group box.
    void everyCaptionFitsAtALargeFont() {
        TSyncSession s;
        TfrmCompareOptions dlg(&s);
        QFont big = dlg.font();
        big.setPointSize(22);
        dlg.setFont(big);
        dlg.show();
        for (auto* b : dlg.findChildren<QCheckBox*>())
            QVERIFY2(b->width() >= b->sizeHint().width(), qPrintable(b->text()));
        QVERIFY(dlg.findChild<QCheckBox*>("chkNoCollations")->geometry().right() <
                dlg.findChild<QCheckBox*>("chkNoCollations")->parentWidget()->width());
    }

    // cxButton1 rejects the dialog and leaves the session untouched; showing it again restores the
    // session value, so unsaved ticks are dropped. cxButton2 accepts and writes both changes, and
    // the next structure comparison hands IgnoreCase and CompareType to the table comparer.
    void cancelledEditsDoNotSurviveAndOkReachesTheNextCompare() {
        TSandboxFixture fx;
        fx.ConnectAndCompare();
        TfrmCompareOptions dlg(fx.S.get());
        const bool ignoreCase = fx.S->Options.chkIgnoreCase;
        const bool primaryKey = fx.S->Options.chkPrimaryKey;

        dlg.show();
        dlg.Box("chkIgnoreCase")->setChecked(!ignoreCase);
        QTest::mouseClick(dlg.findChild<QPushButton*>("cxButton1"), Qt::LeftButton);
        QVERIFY(!dlg.isVisible());
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        QCOMPARE(fx.S->Options.chkIgnoreCase, ignoreCase);
        dlg.show();
        QCOMPARE(dlg.Box("chkIgnoreCase")->isChecked(), ignoreCase);

        dlg.Box("chkIgnoreCase")->setChecked(!ignoreCase);
        dlg.Box("chkPrimaryKey")->setChecked(!primaryKey);
        QTest::mouseClick(dlg.findChild<QPushButton*>("cxButton2"), Qt::LeftButton);
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(fx.S->Options.chkIgnoreCase, !ignoreCase);
        QCOMPARE(fx.S->Options.chkPrimaryKey, !primaryKey);

        // The compare type of default options is taken as a reference; after the flips, the table
        // comparer's type must follow the session's options and must differ from that default.
        const int64_t before = TOptions{}.GetCompareType(0);
        fx.S->CompareByStructure();
        auto& cmp = fx.S->Comparer(TObjectKind::okTable);
        QCOMPARE(cmp.IgnoreCase, !ignoreCase);
        QCOMPARE(cmp.CompareType, fx.S->Options.GetCompareType(0));
        QVERIFY(cmp.CompareType != before);
    }
};
QM_REGISTER_TEST(CompareOptionsTest)

class StatisticsTest : public QObject {
    Q_OBJECT
private slots:
    // With no comparison, each side lists its eight rows, four kinds and then the same four
    // ticked, and every count is "0".
    void beforeAnyComparisonEverythingIsZero() {
        TSyncSession s;
        TfrmStat dlg(&s);
        dlg.show();
        QCOMPARE(dlg.width(), 419);
        for (auto* v : {dlg.SrcStatView(), dlg.DstStatView()}) {
            QCOMPARE(Column(v, 0), QStringList({"Tables", "Views", "Stored Procs", "UDFs", "Checked Tables",
                                                "Checked Views", "Checked Stored Procs", "Checked UDFs"}));
            QCOMPARE(Column(v, 1), QStringList(8, "0"));
        }
    }

    // Views are ticked and UDFs unticked before counting. An object counts on a side when its name
    // on that side is not empty, and counts as checked only when it is also ticked.
    void countsPerSideAndTicksAfterAComparison() {
        TSandboxFixture fx;
        fx.ConnectAndCompare();
        fx.S->SetObjectState(TObjectKind::okView, true);
        fx.S->SetObjectState(TObjectKind::okUDF, false);
        // What each side should count, from the rows themselves.
        std::array<int, 4> src{}, dst{}, srcChecked{}, dstChecked{};
        int both = 0;
        for (TObjectKind k : AllObjectKinds) {
            const auto i = static_cast<size_t>(k);
            for (const TCompareRow& r : fx.S->Rows(k)) {
                src[i] += !r.SrcName.empty();
                dst[i] += !r.DstName.empty();
                srcChecked[i] += !r.SrcName.empty() && r.Checked;
                dstChecked[i] += !r.DstName.empty() && r.Checked;
                // A bool adds 0 or 1, so this counts the view rows present on both sides.
                both += k == TObjectKind::okView && !r.SrcName.empty() && !r.DstName.empty();
            }
        }
        // The samples give rows of every sort: views on both sides (ticked, so
        // counted on both), objects on one side only.
        QVERIFY(both > 0);
        // Index 1 is the Views row and index 3 the UDFs row, matching the label order. These
        // checks make sure the samples give differing view counts, ticked views and unticked UDFs,
        // so the equality checks further down cannot pass by accident.
        QVERIFY(src[1] != dst[1]);
        QVERIFY(dstChecked[1] >= both);
        QCOMPARE(srcChecked[3], 0);
        QVERIFY(src[3] > 0);

        TfrmStat dlg(fx.S.get());
        dlg.show();
        // Each side expects its four totals and then its four checked counts, in the order of the
        // row labels.
        QStringList srcWant, dstWant;
        for (size_t i = 0; i < 4; ++i) srcWant << QString::number(src[i]);
        for (size_t i = 0; i < 4; ++i) srcWant << QString::number(srcChecked[i]);
        for (size_t i = 0; i < 4; ++i) dstWant << QString::number(dst[i]);
        for (size_t i = 0; i < 4; ++i) dstWant << QString::number(dstChecked[i]);
        QCOMPARE(Column(dlg.SrcStatView(), 1), srcWant);
        QCOMPARE(Column(dlg.DstStatView(), 1), dstWant);

        // Counted afresh at the next showing.
        dlg.hide();
        fx.S->SetObjectState(TObjectKind::okView, false);
        dlg.show();
        // Row 5 is "Checked Views": after views are unticked it reads 0 on both sides, which shows
        // the counts are taken again each time the window is shown.
        QCOMPARE(Column(dlg.SrcStatView(), 1)[5], QString("0"));
        QCOMPARE(Column(dlg.DstStatView(), 1)[5], QString("0"));
    }
};
QM_REGISTER_TEST(StatisticsTest)

class AboutTest : public QObject {
    Q_OBJECT
private slots:
    // FactFiles points the dialog at fake os-release, meminfo and cpuinfo files. The OS label is
    // PRETTY_NAME followed by the kernel release. Free memory is MemAvailable (9000001), not
    // MemFree (100). Only the first processor is used: its name appears as its first 48
    // characters, and 2449.999 MHz shows as 2450.
    void labelsAreReadFromTheSystemAtEveryShowing() {
        TTempDir dir;
        WriteFile(dir.Path / "os-release",
                  "NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n");
        WriteFile(dir.Path / "meminfo", "MemTotal:       16318412 kB\nMemFree:  100 kB\nMemAvailable:   9000001 kB\n");
        WriteFile(dir.Path / "cpuinfo",
                  "processor\t: 0\nmodel name\t: AMD EPYC 7B13 64-Core Processor with a very long marketing name\n"
                  "cpu MHz\t\t: 2449.999\n\nprocessor\t: 1\nmodel name\t: Other\ncpu MHz\t\t: 1000.0\n");
        TfrmAbout dlg(nullptr, "https://example.org/quillmere");
        dlg.FactFiles = {QString::fromStdString(dir.File("os-release")), QString::fromStdString(dir.File("meminfo")),
                         QString::fromStdString(dir.File("cpuinfo"))};
        dlg.show();
        auto text = [&](const char* name) {
            return dlg.findChild<QLabel*>(name)->text();
        };
        QVERIFY(text("Version").startsWith("Version 0."));
        QVERIFY(text("OSVersion").startsWith("Debian GNU/Linux 12 (bookworm) "));
        QVERIFY(text("OSVersion").size() > QString("Debian GNU/Linux 12 (bookworm) ").size());  // kernel release
        QCOMPARE(text("TotalMemory"), QString("Total memory: \t16318412 KB"));
        QCOMPARE(text("FreeMemory"), QString("Free memory: \t9000001 KB"));
        QCOMPARE(text("CPUVendor"), QString("CPU name: \tAMD EPYC 7B13 64-Core Processor with a very long"));
        QCOMPARE(text("CPUFrequency"), QString("CPU frequency: \t2450 MHz"));
        QVERIFY(dlg.findChild<QLabel*>("URL")->isVisible());
        QCOMPARE(text("URL"), QString("https://example.org/quillmere"));

        dlg.hide();
        // Changing meminfo between showings changes the free memory label, so the files are read
        // again on each show.
        WriteFile(dir.Path / "meminfo", "MemTotal: 16318412 kB\nMemAvailable: 8000000 kB\n");
        dlg.show();
        QCOMPARE(text("FreeMemory"), QString("Free memory: \t8000000 KB"));
    }

    // Against the real system the facts must be non-empty, with free memory between 1 and total
    // memory. An empty address hides the link label.
    void theRealSystemFillsEveryLabelAndNoAddressHidesTheLink() {
        TfrmAbout dlg(nullptr, QString());
        dlg.show();
        QVERIFY(!dlg.findChild<QLabel*>("URL")->isVisible());
        const TSystemFacts f = ReadSystemFacts();
        QVERIFY(f.TotalMemoryKB > 0);
        QVERIFY(f.FreeMemoryKB > 0 && f.FreeMemoryKB <= f.TotalMemoryKB);
        QVERIFY(!f.KernelRelease.isEmpty());
        QVERIFY(!f.OsName.isEmpty());
    }

    // Enter and leave events are sent straight to the label, so no real mouse is needed to switch
    // the underline on and off.
    void theLinkIsUnderlinedOnlyWhileHovered() {
        TfrmAbout dlg(nullptr, "https://example.org/");
        dlg.show();
        auto* url = dlg.findChild<QLabel*>("URL");
        QVERIFY(!url->font().underline());
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(url, &enter);
        QVERIFY(url->font().underline());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(url, &leave);
        QVERIFY(!url->font().underline());
    }
};
QM_REGISTER_TEST(AboutTest)

#include "OptionsStatsAboutTest.moc"
