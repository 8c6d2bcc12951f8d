#pragma once

#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include <gtest/gtest.h>

namespace testkit {

// True when the run must have every peer and device its tests use (CI sets
// CUMBREL_REQUIRE_PEERS=1): a test that lacks one then fails instead of skipping.
inline bool peers_required() {
    const char* value = std::getenv("CUMBREL_REQUIRE_PEERS");
    return value != nullptr && std::strcmp(value, "") != 0 && std::strcmp(value, "0") != 0;
}

inline ::testing::TestPartResult::Type missing_peer_result() {
    return peers_required() ? ::testing::TestPartResult::kFatalFailure : ::testing::TestPartResult::kSkip;
}

// Checks that act as a second user (another user's queue, message or process) need root.
inline bool can_act_as_another_user() { return ::geteuid() == 0; }

}  // namespace testkit

// Ends the test for want of a peer or device; the reason is streamed after it:
//   if (curl.empty()) TESTKIT_PEER_MISSING() << "curl not installed";
// A failure when peers are required, else a skip.
#define TESTKIT_PEER_MISSING()                                                                      \
    return ::testing::internal::AssertHelper(                                                       \
               ::testkit::missing_peer_result(), __FILE__, __LINE__,                                \
               ::testkit::peers_required() ? "missing, and CUMBREL_REQUIRE_PEERS is set" : "") = \
               ::testing::Message()

// Skips a check that needs a second user unless the suite runs as root: such checks run in
// every root run and show as skipped otherwise, never as passed.
#define TESTKIT_SKIP_UNLESS_ANOTHER_USER()          \
    if (::testkit::can_act_as_another_user()) {     \
    } else                                          \
        GTEST_SKIP() << "needs root to act as another user"
