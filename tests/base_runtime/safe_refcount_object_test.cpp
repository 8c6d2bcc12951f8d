#include <atomic>

#include <boost/enable_shared_from_this.hpp>
#include <boost/noncopyable.hpp>

#include "base/safe_refcount_object.h"
#include "tests/base_runtime/runtime_fixture.h"

namespace {

struct Probe;
base::SafeRefcountObject<Probe> g_object_probe;

// A manager whose start result and life the tests steer and watch.
struct Probe : private boost::noncopyable, public boost::enable_shared_from_this<Probe> {
    static std::atomic<int> constructed;
    static std::atomic<int> alive;
    static int initialize_result;
    static bool saw_itself_in_holder;

    Probe() {
        ++constructed;
        ++alive;
    }
    ~Probe() { --alive; }
    BrowserCode initialize() {
        saw_itself_in_holder = g_object_probe.get().get() == this;
        return initialize_result;
    }
    void uninitialize() { uninitialized = true; }

    bool uninitialized = false;
};
std::atomic<int> Probe::constructed{0};
std::atomic<int> Probe::alive{0};
int Probe::initialize_result = 0;
bool Probe::saw_itself_in_holder = false;

class SafeRefcountObjectTest : public runtime_test::AgentFixture {
protected:
    void SetUp() override {
        AgentFixture::SetUp();
        Probe::constructed = 0;
        Probe::initialize_result = 0;
        Probe::saw_itself_in_holder = false;
    }
    void TearDown() override {
        g_object_probe.uninitialize();
        AgentFixture::TearDown();
    }
};

TEST_F(SafeRefcountObjectTest, SecondStartIsNotCountedAndReferencesOutliveTheStop) {
    EXPECT_FALSE(g_object_probe.get()) << "empty before the first start";
    ASSERT_EQ(0, g_object_probe.initialize());
    EXPECT_TRUE(Probe::saw_itself_in_holder) << "get() from inside initialize sees the new instance";
    ASSERT_EQ(0, g_object_probe.initialize());
    EXPECT_EQ(1, Probe::constructed.load());

    boost::shared_ptr<Probe> held = g_object_probe.get();
    ASSERT_TRUE(held);
    g_object_probe.uninitialize();
    EXPECT_FALSE(g_object_probe.get()) << "one stop empties the holder after two starts";
    EXPECT_TRUE(held->uninitialized);
    EXPECT_EQ(1, Probe::alive.load()) << "a handed-out reference keeps the instance";
    held.reset();
    EXPECT_EQ(0, Probe::alive.load());

    g_object_probe.uninitialize();  // stop of an empty holder changes nothing
    ASSERT_EQ(0, g_object_probe.initialize());
    EXPECT_TRUE(g_object_probe.get()) << "a stopped holder starts a fresh instance";
    EXPECT_EQ(2, Probe::constructed.load());
}

TEST_F(SafeRefcountObjectTest, FailingStartAnswersFiveLogsTheCodeAndCanBeRetried) {
    Probe::initialize_result = 3;
    EXPECT_EQ(5, g_object_probe.initialize());
    EXPECT_FALSE(g_object_probe.get());
    EXPECT_EQ(0, Probe::alive.load());
    const auto lines = records_with("initialize error=3");
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(64, lines[0].level());
    EXPECT_EQ("client_running:trace;quayforge", lines[0].category());

    Probe::initialize_result = 0;
    EXPECT_EQ(0, g_object_probe.initialize());
    EXPECT_TRUE(g_object_probe.get());
    EXPECT_EQ(2, Probe::constructed.load());
}

}  // namespace
