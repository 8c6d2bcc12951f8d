#include <sys/stat.h>

#include <cmath>
#include <mutex>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "base/platform/app_media_controller.h"
#include "base/platform/speech_service.h"
#include "tools/testkit/sandbox.h"

namespace bp = base::platform;

namespace {

// Microphone, recogniser and player driven by the test itself.
class FakeSpeech : public bp::SpeechBackend {
public:
    bool available = true;
    Tap tap;
    RecognitionHandler recognition;
    int capture_stops = 0;
    std::vector<bp::AudioBuffer> played;
    std::function<void()> play_done;

    bool recognizer_available() override { return available; }
    bool start_recognition(RecognitionHandler handler) override {
        recognition = std::move(handler);
        return true;
    }
    void append_audio(const bp::AudioBuffer&) override {}
    void stop_recognition() override {}
    bool start_capture(Tap t) override {
        tap = std::move(t);
        return true;
    }
    void stop_capture() override { ++capture_stops; }
    double output_rate() override { return 16000; }
    bool play(const bp::AudioBuffer& buffer, std::function<void()> done) override {
        played.push_back(buffer);
        play_done = std::move(done);
        return true;
    }
    void stop_play() override {}
    bool play_sound_file(const std::string&) override { return true; }
};

bp::AudioBuffer tone(double rate, size_t frames, float amplitude) {
    bp::AudioBuffer buffer;
    buffer.sample_rate = rate;
    buffer.samples.assign(frames, amplitude);
    return buffer;
}

TEST(SpeechLogic, LevelsAndProgressText) {
    struct LevelCase {
        const char* name;
        float amplitude;
        int level;
    };
    const LevelCase levels[] = {{"silence", 0.0f, 0}, {"full_scale", 1.0f, 3276}, {"half", -0.5f, 1638}};
    for (const auto& c : levels) {
        SCOPED_TRACE(c.name);
        const auto samples = bp::SpeechService::convertTo8k(tone(48000, 4800, c.amplitude));
        EXPECT_EQ(samples.size(), 800u) << "8000 frames per second";
        EXPECT_EQ(bp::SpeechService::speechPower(samples), c.level);
    }
    struct TextCase {
        const char* text;
        const char* json;
    };
    const TextCase texts[] = {
        {"", "{\"text\":\"\",\"level\":7,\"time\":3}"},
        {"say \"hi\"", "{\"text\":\"say \\\"hi\\\"\",\"level\":7,\"time\":3}"},
        {"a\\b\nc\x01", "{\"text\":\"a\\\\b\\nc\\u0001\",\"level\":7,\"time\":3}"},
        {"你好", "{\"text\":\"你好\",\"level\":7,\"time\":3}"},
    };
    for (const auto& c : texts) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(bp::SpeechService::progressText(c.text, 7, 3), c.json);
    }
}

class SpeechServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake = std::make_shared<FakeSpeech>();
        bp::set_speech_backend(fake);
    }
    void TearDown() override {
        bp::uninit_asr_service();
        bp::set_speech_backend(nullptr);
    }
    void init() {
        ASSERT_TRUE(bp::init_asr_service([this](int kind, int error, const std::string& text) {
            std::lock_guard<std::mutex> lock(mutex);
            results.push_back({kind, error, text});
        }));
    }
    struct Result {
        int kind;
        int error;
        std::string text;
    };
    testkit::Sandbox sandbox{"speech"};
    std::shared_ptr<FakeSpeech> fake;
    std::mutex mutex;
    std::vector<Result> results;
};

TEST_F(SpeechServiceTest, CaptureWritesEightKilohertzFileAndReportsProgress) {
    EXPECT_FALSE(bp::start_asr_recognize(sandbox.file("early.pcm"))) << "no service yet";
    init();
    EXPECT_TRUE(bp::is_asr_service_available());
    const std::string path = sandbox.file("new/folder/rec.pcm");
    ASSERT_TRUE(bp::start_asr_recognize(path));
    ASSERT_TRUE(fake->tap);
    fake->tap(tone(16000, 16000, 0.0f));
    fake->recognition("he said \"go\"", false, false);
    fake->tap(tone(16000, 16000, 1.0f));
    fake->tap(tone(16000, 0, 0.0f));
    EXPECT_EQ(boost::filesystem::file_size(path), 32000u) << "two seconds, two bytes a frame";
    ASSERT_EQ(results.size(), 2u) << "one result per non-empty buffer";
    EXPECT_EQ(results[0].kind, bp::kAsrRecognizeProgress);
    EXPECT_EQ(results[0].text, "{\"text\":\"\",\"level\":0,\"time\":0}");
    EXPECT_EQ(results[1].text, "{\"text\":\"he said \\\"go\\\"\",\"level\":3276,\"time\":0}");

    fake->recognition("done", true, false);
    fake->tap(tone(16000, 8000, 1.0f));
    EXPECT_EQ(results.size(), 2u) << "a final result ends the capture";
    EXPECT_EQ(boost::filesystem::file_size(path), 32000u);

    ASSERT_TRUE(bp::start_asr_recognize(path));
    EXPECT_EQ(boost::filesystem::file_size(path), 0u) << "a new capture replaces the file";
}

TEST_F(SpeechServiceTest, ShutdownStopsRunningCapture) {
    init();
    ASSERT_TRUE(bp::start_asr_recognize(sandbox.file("rec.pcm")));
    const int stops = fake->capture_stops;
    auto tap = fake->tap;
    EXPECT_TRUE(bp::uninit_asr_service());
    EXPECT_GT(fake->capture_stops, stops);
    tap(tone(16000, 1600, 1.0f));
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(boost::filesystem::file_size(sandbox.file("rec.pcm")), 0u);
    EXPECT_FALSE(bp::stop_asr_recognize());
}

TEST_F(SpeechServiceTest, PlaybackAndUnavailableRecogniser) {
    init();
    std::string pcm;
    for (int i = 0; i < 800; ++i) {
        pcm += std::string("\x00\x40", 2);
    }
    const std::string path = sandbox.write("play.pcm", pcm);
    ASSERT_TRUE(bp::start_asr_playback(path));
    ASSERT_EQ(fake->played.size(), 1u);
    EXPECT_EQ(fake->played[0].samples.size(), 1600u) << "8000 Hz up to the player's 16000 Hz";
    EXPECT_FLOAT_EQ(fake->played[0].samples[0], 0.5f);
    fake->play_done();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].kind, bp::kAsrPlaybackFinished);
    EXPECT_EQ(results[0].text, "");
    ASSERT_TRUE(bp::start_asr_playback(sandbox.file("missing.pcm")));
    EXPECT_EQ(fake->played.size(), 1u) << "a missing recording plays nothing";

    EXPECT_FALSE(bp::play_wav_file(sandbox.file("missing.wav")));
    EXPECT_TRUE(bp::play_wav_file(path));

    bp::uninit_asr_service();
    bp::set_speech_backend(nullptr);
    init();
    EXPECT_FALSE(bp::is_asr_service_available()) << "no recogniser on this platform";
    ASSERT_TRUE(bp::start_asr_recognize(sandbox.file("none.pcm")));
    EXPECT_FALSE(boost::filesystem::exists(sandbox.file("none.pcm")));
    EXPECT_FALSE(bp::play_wav_file(path));
}

// The now-playing panel as the controller would fill it.
class RecordingPanel : public bp::NowPlayingBackend {
public:
    bp::NowPlayingInfo info;
    bool has_info = false;
    bp::PlaybackState state = bp::PlaybackState::unknown;
    std::map<bp::RemoteCommand, bool> enabled;
    bool available() const override { return true; }
    void set_info(const bp::NowPlayingInfo& i, bool has) override {
        info = i;
        has_info = has;
    }
    void set_state(bp::PlaybackState s) override { state = s; }
    void set_command_enabled(bp::RemoteCommand c, bool e) override { enabled[c] = e; }
};

class MediaControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        panel = std::make_shared<RecordingPanel>();
        bp::set_now_playing_backend(panel);
        bp::AppMediaController::set_event_sink([this](int player, int event, int arg, const std::string&) {
            events.push_back({player, event, arg});
        });
    }
    void TearDown() override {
        bp::AppMediaController::set_event_sink(nullptr);
        bp::set_now_playing_backend(nullptr);
    }
    std::shared_ptr<RecordingPanel> panel;
    std::vector<std::vector<int>> events;
};

TEST_F(MediaControlTest, RemoteCommandsBecomePlayerEvents) {
    EXPECT_EQ(bp::get_now_playing_player_id(), -1);
    ASSERT_TRUE(bp::initialize_media_control());
    ASSERT_TRUE(bp::initialize_media_control());
    auto controller = bp::app_media_controller();
    EXPECT_FALSE(panel->enabled[bp::RemoteCommand::next_track]);
    bp::set_current_playing_media(7, "Song", "Band", 0, 200, 10, true);
    struct Case {
        const char* name;
        bp::RemoteCommand command;
        double position;
        int status;
        std::vector<int> event;  // empty: none sent
        bool playing_after;
    };
    const Case cases[] = {
        {"toggle_while_playing", bp::RemoteCommand::toggle_play_pause, 0, 0, {7, 2, 0}, false},
        {"play", bp::RemoteCommand::play, 0, 0, {7, 0, 0}, true},
        {"seek_drops_fraction", bp::RemoteCommand::change_position, 12.9, 0, {7, 3, 12}, true},
        {"pause", bp::RemoteCommand::pause, 0, 0, {7, 1, 0}, false},
        {"next_track_refused", bp::RemoteCommand::next_track, 0, 200, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        EXPECT_EQ(controller->handleRemoteCommand(c.command, c.position), c.status);
        EXPECT_EQ(events, c.event.empty() ? std::vector<std::vector<int>>{} : std::vector<std::vector<int>>{c.event});
        EXPECT_EQ(controller->isPlaying(), c.playing_after);
        EXPECT_EQ(panel->state, c.playing_after ? bp::PlaybackState::playing : bp::PlaybackState::paused);
    }
    bp::enable_control_panel(0, false);
    events.clear();
    EXPECT_EQ(controller->handleRemoteCommand(bp::RemoteCommand::play), 200);
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(controller->isPlaying());
}

TEST_F(MediaControlTest, PanelBelongsToLastPublishedType) {
    ASSERT_TRUE(bp::initialize_media_control());
    bp::set_current_playing_media(3, nullptr, nullptr, 1, 100, 5, false);
    EXPECT_EQ(panel->info.texts["title"], "Unknown");
    EXPECT_EQ(panel->info.texts["artist"], "视频播放");
    EXPECT_EQ(panel->info.numbers["PlayerType"], 1);
    EXPECT_EQ(panel->info.numbers["playback_rate"], 0.0);
    EXPECT_EQ(bp::get_now_playing_player_id(), 3);

    bp::update_play_state(0, true);
    EXPECT_EQ(panel->state, bp::PlaybackState::paused) << "another type is ignored";
    bp::update_play_time(1, -1, 42.7);
    EXPECT_EQ(panel->info.numbers["playback_duration"], 100);
    EXPECT_EQ(panel->info.numbers["elapsed_playback_time"], 42);
    bp::update_play_rate(1, -2);
    EXPECT_EQ(panel->info.numbers["playback_rate"], 0.0);
    bp::update_play_rate(1, 1.5);
    EXPECT_EQ(panel->info.numbers["playback_rate"], 1.5);

    bp::clear_current_media(1);
    EXPECT_FALSE(panel->has_info);
    EXPECT_EQ(panel->state, bp::PlaybackState::stopped);
    EXPECT_EQ(bp::get_now_playing_player_id(), -1);
    bp::uninit_media_control();
    EXPECT_FALSE(bp::app_media_controller()->isRegistered());
    EXPECT_FALSE(panel->enabled[bp::RemoteCommand::play]);
}

}  // namespace
