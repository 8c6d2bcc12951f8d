#include "base/platform/clipboard_watch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/thread/thread.hpp>
#include <gtest/gtest.h>

#include "base/kernel_services.h"
#include "base/platform/general_pasteboard.h"
#include "platform/pasteboard/recording_pasteboard.h"
#include "tools/testkit/child_process.h"
#include "tools/testkit/required_peer.h"
#include "tools/testkit/sandbox.h"
#include "tools/testkit/wait_until.h"
#include "tools/testkit/xvfb.h"

namespace {

using platform::pasteboard::RecordingPasteboard;

// Counts the changes handed to the clipboard manager.
class CountingClipboard : public base::kernel::ClipboardService {
public:
    void process_clipboard() override {
        ++changes;
        if (during) {
            during();
        }
    }
    std::atomic<int> changes{0};
    std::function<void()> during;
};

class ClipboardWatchTest : public ::testing::Test {
protected:
    void SetUp() override { base::kernel::set_clipboard_manager(clipboard); }
    void TearDown() override {
        base::kernel::set_clipboard_manager(nullptr);
        base::platform::set_pasteboard_factory(nullptr);
    }
    void use(std::shared_ptr<platform::pasteboard::Pasteboard> pasteboard) {
        base::platform::set_pasteboard_factory([pasteboard] { return pasteboard; });
    }
    boost::shared_ptr<CountingClipboard> clipboard = boost::make_shared<CountingClipboard>();
};

TEST_F(ClipboardWatchTest, TextIsReadOnlyWhenOfferedAsPlainText) {
    auto board = std::make_shared<RecordingPasteboard>();
    use(board);
    std::string text = "untouched";
    EXPECT_FALSE(base::platform::try_get_text_from_clipboard(text)) << "empty clipboard";
    board->put_types({"TARGETS", "image/png"});
    EXPECT_FALSE(base::platform::try_get_text_from_clipboard(text)) << "only an image";
    EXPECT_EQ(board->reads(), 0) << "the types decide before anything is read";
    board->put_text("链接: https://pan.example/s/1abc");
    ASSERT_TRUE(base::platform::try_get_text_from_clipboard(text));
    EXPECT_EQ(text, "链接: https://pan.example/s/1abc");

    board->on_read([] { throw std::runtime_error("owner went away"); });
    text = "kept";
    EXPECT_FALSE(base::platform::try_get_text_from_clipboard(text)) << "an error while reading is caught";
    EXPECT_EQ(text, "kept");

    base::platform::set_pasteboard_factory([] { return nullptr; });
    EXPECT_FALSE(base::platform::try_get_text_from_clipboard(text)) << "no clipboard at all";
    EXPECT_FALSE(base::platform::thread_monitor_clipboard_change());
}

TEST_F(ClipboardWatchTest, EachChangeIsHandedOnOnce) {
    auto board = std::make_shared<RecordingPasteboard>();
    use(board);
    board->put_text("before the watch");
    // The watch thread remembers the start content; run one pass by hand from there.
    boost::thread watch([] { (void)base::platform::thread_monitor_clipboard_change(); });
    watch.interrupt();
    watch.join();
    base::platform::check_clipboard_change();
    EXPECT_EQ(clipboard->changes, 0) << "what was there at start is not reported";

    board->put_text("one");
    base::platform::check_clipboard_change();
    base::platform::check_clipboard_change();
    EXPECT_EQ(clipboard->changes, 1);

    // A change made while a change is being handled is not reported again.
    clipboard->during = [board] { board->put_text("while handling"); };
    board->put_text("two");
    base::platform::check_clipboard_change();
    clipboard->during = nullptr;
    base::platform::check_clipboard_change();
    EXPECT_EQ(clipboard->changes, 2);

    // Without a clipboard manager the change is still taken as seen.
    base::kernel::set_clipboard_manager(nullptr);
    board->put_text("three");
    base::platform::check_clipboard_change();
    base::kernel::set_clipboard_manager(clipboard);
    base::platform::check_clipboard_change();
    EXPECT_EQ(clipboard->changes, 2);

    EXPECT_EQ(base::platform::start_monitor_clipboard_change(), 0);
    EXPECT_EQ(base::platform::stop_monitor_clipboard_change(), 0);
}

// The X clipboard of a private X server, filled by xclip as another application would.
class X11ClipboardTest : public ClipboardWatchTest {
protected:
    void SetUp() override {
        ClipboardWatchTest::SetUp();
        xclip = testkit::find_program("xclip");
        if (xclip.empty()) {
            TESTKIT_PEER_MISSING() << "xclip is not installed";
        }
        ASSERT_TRUE(xvfb.running());
        board = platform::pasteboard::make_x11_pasteboard(xvfb.display());
        ASSERT_TRUE(board);
        use(board);
    }
    // Puts a file on the clipboard as the given type; xclip keeps serving it in the background.
    void put(const std::string& content, const std::string& type = "UTF8_STRING") {
        const std::string file = box.write("clip" + std::to_string(++puts), content);
        testkit::ChildProcess child({xclip, "-selection", "clipboard", "-t", type, "-i", file}, "/dev/null",
                                    {{"DISPLAY", xvfb.display()}});
        ASSERT_EQ(child.wait_exit(), 0);
        // xclip answers before its background half owns the clipboard: wait for the content.
        ASSERT_TRUE(testkit::wait_until([&] {
            const auto types = board->types();
            if (std::find(types.begin(), types.end(), type) == types.end()) return false;
            std::string text;
            return type != "UTF8_STRING" || (board->read_string(text) && text == content);
        }));
    }
    testkit::Xvfb xvfb{"320x240x24"};
    testkit::Sandbox box;
    std::string xclip;
    std::shared_ptr<platform::pasteboard::Pasteboard> board;
    int puts = 0;
};

TEST_F(X11ClipboardTest, ReadsTextOfAnotherApplication) {
    struct Case {
        const char* rule;
        std::string content;
        std::string type;
        bool text;
    };
    const std::vector<Case> cases = {
        {"UTF-8 text", "分享链接 https://pan.example/s/1abc 提取码 x1y2", "UTF8_STRING", true},
        {"an image only", "\x89PNG\r\n\x1a\n", "image/png", false},
        {"text larger than one transfer", std::string(3 << 20, 'k') + "end", "UTF8_STRING", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        put(c.content, c.type);
        std::string text;
        EXPECT_EQ(base::platform::try_get_text_from_clipboard(text), c.text);
        if (c.text) {
            EXPECT_EQ(text.size(), c.content.size());
            EXPECT_TRUE(text == c.content);
        }
    }
}

TEST_F(X11ClipboardTest, WatchReportsLaterChangesAndStopsWhenInterrupted) {
    put("there before the watch");
    std::atomic<bool> answer{false};
    std::atomic<bool> ended{false};
    boost::thread watch([&] {
        answer = base::platform::thread_monitor_clipboard_change();
        ended = true;
    });
    // Two passes see the start content and report nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(clipboard->changes, 0);
    put("copied later");
    EXPECT_TRUE(testkit::wait_until([&] { return clipboard->changes >= 1; }, std::chrono::seconds(5)));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(clipboard->changes, 1) << "one change, one report";
    watch.interrupt();
    EXPECT_TRUE(testkit::wait_until([&] { return ended.load(); }, std::chrono::seconds(5)));
    watch.join();
    EXPECT_TRUE(answer);
}

TEST_F(X11ClipboardTest, NoDisplayMeansNoClipboard) {
    EXPECT_FALSE(platform::pasteboard::make_x11_pasteboard(":4321"));
    // The default follows $DISPLAY.
    const char* saved = std::getenv("DISPLAY");
    const std::string old = saved == nullptr ? "" : saved;
    ::setenv("DISPLAY", xvfb.display().c_str(), 1);
    base::platform::set_pasteboard_factory(nullptr);
    put("from the default clipboard");
    std::string text;
    EXPECT_TRUE(base::platform::try_get_text_from_clipboard(text));
    EXPECT_EQ(text, "from the default clipboard");
    if (saved == nullptr) {
        ::unsetenv("DISPLAY");
    } else {
        ::setenv("DISPLAY", old.c_str(), 1);
    }
    base::platform::set_pasteboard_factory(nullptr);
}

TEST_F(X11ClipboardTest, ALostDisplayEndsTheClipboardNotTheProcess) {
    auto server = std::make_unique<testkit::Xvfb>("320x240x24");
    ASSERT_TRUE(server->running());
    auto lost = platform::pasteboard::make_x11_pasteboard(server->display());
    ASSERT_TRUE(lost);
    const long before = lost->change_count();
    server.reset();
    std::string text;
    EXPECT_EQ(lost->change_count(), before);
    EXPECT_TRUE(lost->types().empty());
    EXPECT_FALSE(lost->read_string(text));
    lost.reset();
    // The other display still serves.
    put("still here");
    EXPECT_TRUE(base::platform::try_get_text_from_clipboard(text));
    EXPECT_EQ(text, "still here");
}

}  // namespace
