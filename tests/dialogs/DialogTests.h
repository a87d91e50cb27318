#pragma once
// Each test class registers itself; main runs them all in one application.
#include <QObject>
#include <functional>
#include <vector>

namespace qm::testing {

using TTestFactory = std::function<QObject*()>;
std::vector<TTestFactory>& TestClasses();

template <class T>
struct TRegisterTest {
    TRegisterTest() {
        TestClasses().push_back([] { return new T; });
    }
};

}  // namespace qm::testing

#define QM_REGISTER_TEST(Class) static qm::testing::TRegisterTest<Class> Register##Class;
