#pragma once

#include <functional>
#include <future>

#include <boost/make_shared.hpp>

#include "base/messageloop/message_loop_manager.h"
#include "base/timer/clock.h"
#include "tests/quayforge_filelist/manager_fixture.h"
#include "tests/quayforge_filelist_processor/processor_fixture.h"
#include "tools/testkit/wait_until.h"

namespace filelist_test {

// A TestManager with its cache open, whose requests go to the in-process emulator over HTTPS.
class EmulatedManagerTest : public ProcessorFixture {
protected:
    void SetUp() override {
        ProcessorFixture::SetUp();
        manager = boost::make_shared<TestManager>();
        ASSERT_EQ(manager->initialize(), 0);
        ASSERT_EQ(manager->init_internal_state(box.path()), 0);
    }
    void TearDown() override {
        manager->clear_internal_state();
        // Finished requests keep themselves for a second on the worker loop's timers: move the
        // clock on until every request has let go of the manager.
        EXPECT_TRUE(testkit::wait_until(
            [&] {
                clock->advance(1000);
                return manager.use_count() <= 2;
            },
            std::chrono::seconds(30), std::chrono::milliseconds(20)))
            << manager.use_count();
        manager->uninitialize();
        manager.reset();
        ProcessorFixture::TearDown();
        base::timer::set_clock(nullptr);
    }
    // Waits for the predicate while moving the clock on, so retries and releases happen.
    bool settle(const std::function<bool()>& done) {
        return testkit::wait_until([&] {
            if (done()) return true;
            clock->advance(100);
            return false;
        }, std::chrono::seconds(30));
    }
    // Returns once every job posted to the worker loop before it has run.
    static void drain_worker_loop() {
        std::promise<void> ran;
        base::messageloop::post_worker_task([&ran] { ran.set_value(); });
        ran.get_future().wait();
    }
    void fill(const filelist::FileItems& items) {
        std::promise<BrowserCode> written;
        manager->file_list_cache()->add_file_items(1, items, [&](long long, BrowserCode code) {
            written.set_value(code);
            return 0;
        });
        ASSERT_EQ(written.get_future().get(), 0);
    }

    boost::shared_ptr<TestManager> manager;
};

}  // namespace filelist_test
