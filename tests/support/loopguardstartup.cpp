// Linked into every test executable: the nested-loop guard watches each test as it watches the
// program the tests start (both read KESTROVA_LOOP_GUARD, which the test runs set).
#include "platform/nestedloopguard.h"

#include <QCoreApplication>

namespace {

void InstallGuard() {
    NestedLoopGuard::InstallFromEnvironment();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallGuard)
