/*
 * Runs every class registered through QM_REGISTER_TEST in turn inside one QApplication, each with
 * QTest::qExec, and exits with 1 when any class reports a failure.
 */
#include <QApplication>
#include <QTest>
#include <memory>

#include "tests/dialogs/DialogTests.h"

namespace qm::testing {
std::vector<TTestFactory>& TestClasses() {
    static std::vector<TTestFactory> classes;
    return classes;
}
}  // namespace qm::testing

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int failed = 0;
    for (auto& make : qm::testing::TestClasses()) {
        std::unique_ptr<QObject> test(make());
        failed += QTest::qExec(test.get(), argc, argv);
    }
    // Failures are summed across the classes, so the exit code does not say which class failed.
    return failed == 0 ? 0 : 1;
}
