#pragma once

#include <QCoreApplication>
#include <QString>

#include <chrono>
#include <string>

#include "tools/testkit/wait_until.h"

namespace tallic_test {

// Runs the event loop of this thread until the predicate holds or the deadline passes.
template <typename Predicate>
bool spin_until(Predicate&& predicate,
                std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    return testkit::wait_until(
        [&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            return predicate();
        },
        deadline, std::chrono::milliseconds(1));
}

inline QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace tallic_test
