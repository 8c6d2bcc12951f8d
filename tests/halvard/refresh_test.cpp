// The refresh thread: back-off after failures, the key's usable lifetime, and a stop
// that does not wait out the current wait period.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "halvard/halvard.h"
#include "tests/halvard/fake_clock.h"
#include "tests/halvard/halvard_fixture.h"
#include "tools/testkit/wait_until.h"

namespace halvard_test {
namespace {

using namespace std::chrono_literals;

class HalvardRefresh : public HalvardFixture {
protected:
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();

    bool wait_for_waits(size_t count) {
        return testkit::wait_until([&] { return clock->waits().size() >= count; });
    }
    bool wait_for_requests(int count) {
        return testkit::wait_until([&] { return service.requests() >= count; });
    }
};

TEST_F(HalvardRefresh, FailuresBackOffWithJitterUpToHalfAnHour) {
    emulator::KeyExchangeFaults failing;
    failing.status = 500;
    service.set_faults(failing);
    install(config_text(), clock);
    ASSERT_EQ(halvard_init(), 0);

    struct Step {
        int failures;
        int64_t low;
        int64_t high;
    };
    const Step kSchedule[] = {{1, 96, 144},    {2, 192, 288},   {3, 384, 576},
                              {4, 768, 1152},  {5, 1440, 2160}, {6, 1440, 2160}};
    for (const Step& step : kSchedule) {
        SCOPED_TRACE("after failure " + std::to_string(step.failures));
        ASSERT_TRUE(wait_for_waits(size_t(step.failures)));
        ASSERT_EQ(service.requests(), step.failures);
        EXPECT_EQ(halvard_init(), 1);
        const int64_t wait = clock->waits().back();
        EXPECT_GE(wait, step.low);
        EXPECT_LE(wait, step.high);

        // Encryptions during the back-off use the fallback and do not cut it short.
        for (int i = 0; i < 5; ++i) EXPECT_FALSE(service.issued_ticket(encrypt_cookie("STOKEN=1")));
        clock->advance(std::chrono::seconds(wait - 1));
        EXPECT_EQ(clock->waits().size(), size_t(step.failures)) << "woken before the back-off ended";
        clock->advance(1s);
        ASSERT_TRUE(wait_for_requests(step.failures + 1));
    }

    // A success resets the schedule to the plain wait period.
    service.set_faults({});
    ASSERT_TRUE(wait_for_waits(7));
    if (clock->waits().back() != 60) {  // the seventh answer may have been a failure still
        clock->advance(std::chrono::seconds(clock->waits().back()));
        ASSERT_TRUE(wait_for_waits(8));
    }
    EXPECT_EQ(halvard_init(), 0);
    EXPECT_EQ(clock->waits().back(), 60);
    EXPECT_TRUE(service.issued_ticket(encrypt_cookie("STOKEN=1")));
}

TEST_F(HalvardRefresh, KeyIsUsedForTwoThirdsOfItsLifetime) {
    install(config_text(), clock);
    ASSERT_EQ(halvard_init(), 0);
    ASSERT_TRUE(wait_for_waits(1));
    ASSERT_EQ(service.requests(), 1);
    EXPECT_EQ(clock->waits().back(), 60);

    clock->advance_wall(2400s);
    EXPECT_TRUE(service.issued_ticket(encrypt_cookie("TMUSS=1"))) << "fresh up to 2400 s of 3600";
    EXPECT_EQ(service.requests(), 1);

    clock->advance_wall(1us);
    const std::string stale = encrypt_cookie("TMUSS=1");
    EXPECT_FALSE(service.issued_ticket(stale)) << "stale material gives way to the fallback";
    EXPECT_EQ(service.decrypt(stale), "TMUSS=1");
    // The encryption woke the thread: it exchanges at once, without the wait period.
    ASSERT_TRUE(wait_for_requests(2));
    ASSERT_TRUE(wait_for_issued_key());
}

TEST_F(HalvardRefresh, LifetimeThatIsNotANumberNeverGivesAFreshKey) {
    emulator::KeyExchangeFaults no_lifetime;
    no_lifetime.sttl = "forever";
    service.set_faults(no_lifetime);
    install(config_text(), clock);
    ASSERT_EQ(halvard_init(), 0);
    ASSERT_TRUE(wait_for_waits(1));
    EXPECT_EQ(halvard_init(), 0) << "the exchange itself succeeded";
    EXPECT_EQ(clock->waits().back(), 60);
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(service.issued_ticket(encrypt_cookie("SBOXTKN=2")));
    EXPECT_EQ(clock->waits().size(), 1u) << "encryptions do not start exchanges";
    clock->advance(60s);
    ASSERT_TRUE(wait_for_requests(2)) << "but every wait period does";
}

struct StopCase {
    const char* name;
    int status;                        // the service's answer
    std::chrono::milliseconds delay;   // how long it takes to give it
    bool during_exchange;              // stop while the answer is outstanding
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class HalvardStop : public HalvardFixture, public ::testing::WithParamInterface<StopCase> {};

// The stop must reach a thread that is about to wait, already waits, or is in an
// exchange; repeated so that the stop lands at different moments.
TEST_P(HalvardStop, UninitReturnsPromptly) {
    const StopCase& c = GetParam();
    emulator::KeyExchangeFaults faults;
    faults.status = c.status;
    faults.delay = c.delay;
    service.set_faults(faults);
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto watched = std::make_shared<WatchedSystemClock>();
        install(config_text(), watched);
        const int before = service.started_requests();
        ASSERT_EQ(halvard_init(), 0);
        if (c.during_exchange) {
            ASSERT_TRUE(testkit::wait_until([&] { return service.started_requests() > before; }));
        } else if (round % 2 == 0) {
            ASSERT_TRUE(testkit::wait_until([&] { return watched->waits_begun() > 0; }));
        }
        auto stopped = std::async(std::launch::async, [] { return halvard_uninit(); });
        ASSERT_TRUE(testkit::wait_until(
            [&] { return stopped.wait_for(0s) == std::future_status::ready; }, 5s))
            << "halvard_uninit still waiting";
        EXPECT_EQ(stopped.get(), 0);
        EXPECT_EQ(halvard_uninit(), 0);
        EXPECT_EQ(halvard_init(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Moments, HalvardStop,
    ::testing::Values(StopCase{"in_the_wait_period_after_a_success", 200, 0ms, false},
                      StopCase{"in_the_back_off_after_a_failure", 500, 0ms, false},
                      StopCase{"while_an_answer_is_outstanding", 200, 30000ms, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace halvard_test
