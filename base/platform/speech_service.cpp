#include "base/platform/speech_service.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

#include <boost/filesystem.hpp>

#include "base/common_event.h"
#include "base/internal_log.h"
#include "platform/sound/event_sound_player.h"

namespace base {
namespace platform {

namespace {

constexpr double kRecordRate = 8000.0;

// The process's event sounds; made on first use, and tried again while it cannot be made.
std::shared_ptr<::platform::sound::EventSoundPlayer> event_sounds() {
    static std::mutex mutex;
    static std::shared_ptr<::platform::sound::EventSoundPlayer> player;
    std::lock_guard<std::mutex> lock(mutex);
    if (!player) player = ::platform::sound::make_canberra_player();
    return player;
}

// No recogniser, microphone or audio engine here: speech answers unavailable. Sound files go
// to the desktop's sound service.
class DesktopSpeech : public SpeechBackend {
public:
    bool recognizer_available() override { return false; }
    bool start_recognition(RecognitionHandler) override { return false; }
    void append_audio(const AudioBuffer&) override {}
    void stop_recognition() override {}
    bool start_capture(Tap) override { return false; }
    void stop_capture() override {}
    double output_rate() override { return 0; }
    bool play(const AudioBuffer&, std::function<void()>) override { return false; }
    void stop_play() override {}
    bool play_sound_file(const std::string& path) override {
        auto player = event_sounds();
        return player && player->play_file(path);
    }
};

std::string json_escape(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (c < 0x20) {
                    char esc[8];
                    std::snprintf(esc, sizeof(esc), "\\u%04x", c);
                    out += esc;
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    return out;
}

// Opens the recording file afresh: an old one goes, missing folders are made.
int create_recording(const std::string& path) {
    if (path.empty()) {
        return -1;
    }
    boost::system::error_code ec;
    boost::filesystem::remove(path, ec);
    const auto parent = boost::filesystem::path(path).parent_path();
    if (!parent.empty() && !boost::filesystem::is_directory(parent, ec)) {
        boost::filesystem::create_directories(parent, ec);
    }
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

}  // namespace

SpeechService::SpeechService(std::shared_ptr<SpeechBackend> backend, ResultHandler result,
                             std::function<void()> play_done)
    : _backend(backend ? std::move(backend) : std::make_shared<DesktopSpeech>()),
      _result(std::move(result)),
      _play_done(std::move(play_done)) {}

SpeechService::~SpeechService() {
    stopCapture();
    stopPlayRecord();
}

bool SpeechService::isServiceAvailable() { return _backend->recognizer_available(); }

bool SpeechService::isCapturing() const {
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    return _capturing;
}

std::vector<int16_t> SpeechService::convertTo8k(const AudioBuffer& buffer) {
    std::vector<int16_t> out;
    if (buffer.sample_rate <= 0 || buffer.samples.empty()) {
        return out;
    }
    const size_t frames = static_cast<size_t>(buffer.samples.size() * kRecordRate / buffer.sample_rate);
    out.reserve(frames);
    const double step = buffer.sample_rate / kRecordRate;
    for (size_t i = 0; i < frames; ++i) {
        const double pos = i * step;
        const size_t left = static_cast<size_t>(pos);
        const double frac = pos - left;
        const float a = buffer.samples[std::min(left, buffer.samples.size() - 1)];
        const float b = buffer.samples[std::min(left + 1, buffer.samples.size() - 1)];
        double v = (a + (b - a) * frac) * 32767.0;
        v = std::max(-32768.0, std::min(32767.0, v));
        out.push_back(static_cast<int16_t>(std::lround(v)));
    }
    return out;
}

int SpeechService::speechPower(const std::vector<int16_t>& samples) {
    if (samples.empty()) {
        return 0;
    }
    float sum = 0;
    for (int16_t s : samples) {
        sum += static_cast<float>(s) * static_cast<float>(s);
    }
    return static_cast<int>(std::fabs(std::sqrt(sum / static_cast<float>(samples.size())) * 0.1f));
}

AudioBuffer SpeechService::convert8kToRate(const std::vector<int16_t>& samples, double rate) {
    AudioBuffer out;
    out.sample_rate = rate;
    if (samples.empty() || rate <= 0) {
        return out;
    }
    const size_t frames = static_cast<size_t>(samples.size() * rate / kRecordRate);
    const double step = kRecordRate / rate;
    for (size_t i = 0; i < frames; ++i) {
        const size_t at = std::min(static_cast<size_t>(i * step), samples.size() - 1);
        out.samples.push_back(static_cast<float>(samples[at]) / 32768.0f);
    }
    return out;
}

std::string SpeechService::progressText(const std::string& text, int level, int time) {
    return "{\"text\":\"" + json_escape(text) + "\",\"level\":" + std::to_string(level) +
           ",\"time\":" + std::to_string(time) + "}";
}

void SpeechService::startCapture(const std::string& path) {
    stopCapture();
    if (!_backend->recognizer_available()) {
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    _capturing = true;
    _capture_live = std::make_shared<std::atomic<bool>>(true);
    auto live = _capture_live;
    _file = create_recording(path);
    _backend->start_recognition([this, live](const std::string& text, bool final, bool error) {
        if (*live) onRecognition(text, final, error);
    });
    _start = std::chrono::steady_clock::now();
    if (!_backend->start_capture([this, live](const AudioBuffer& buffer) {
            if (*live) onTap(buffer);
        })) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "startCapture audioEngine startAndReturnError == unavailable");
    }
}

void SpeechService::onTap(const AudioBuffer& buffer) {
    if (buffer.samples.empty()) {
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (!_capturing) {
        return;
    }
    _backend->append_audio(buffer);
    const auto samples = convertTo8k(buffer);
    if (!samples.empty()) {
        _speech_power = speechPower(samples);
        if (_file >= 0) {
            std::string bytes;
            bytes.reserve(samples.size() * 2);
            for (int16_t s : samples) {
                const auto u = static_cast<uint16_t>(s);
                bytes.push_back(static_cast<char>(u & 0xff));
                bytes.push_back(static_cast<char>(u >> 8));
            }
            (void)!::write(_file, bytes.data(), bytes.size());
        }
    }
    if (_result) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - _start).count();
        _result(0, _result_text, _speech_power, static_cast<int>(std::lround(seconds)));
    }
}

void SpeechService::onRecognition(const std::string& text, bool final, bool error) {
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (!error) {
        _result_text = text;
    }
    if (final || error) {
        stopCapture();
    }
}

void SpeechService::stopCapture() {
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    _capturing = false;
    if (_capture_live) {
        *_capture_live = false;
        _capture_live.reset();
    }
    _backend->stop_capture();
    _backend->stop_recognition();
    _result_text.clear();
    if (_file >= 0) {
        ::close(_file);
        _file = -1;
    }
    _speech_power = 0;
}

void SpeechService::startPlayRecord(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) {
        return;
    }
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    }
    const AudioBuffer buffer = convert8kToRate(samples, _backend->output_rate());
    if (buffer.samples.empty()) {
        return;
    }
    if (!_backend->play(buffer, _play_done)) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "startPlayRecord audioEngine startAndReturnError == unavailable");
    }
}

void SpeechService::stopPlayRecord() { _backend->stop_play(); }

void SpeechService::availabilityDidChange(bool available) {
    internal_log(LOG_DETAIL, BASE_LOG_TAGS, "SpeechService availabilityDidChange %d", available ? 1 : 0);
    base::raise_common_event(53, available ? "true" : "false");
}

namespace {

std::mutex g_speech_mutex;
std::shared_ptr<SpeechBackend> g_speech_backend;
std::shared_ptr<SpeechService> s_speech_service;
AsrResultCallback g_asr_result_cb;

AsrResultCallback current_callback() {
    std::lock_guard<std::mutex> lock(g_speech_mutex);
    return g_asr_result_cb;
}

std::shared_ptr<SpeechService> current_service() {
    std::lock_guard<std::mutex> lock(g_speech_mutex);
    return s_speech_service;
}

}  // namespace

void set_speech_backend(std::shared_ptr<SpeechBackend> backend) {
    std::lock_guard<std::mutex> lock(g_speech_mutex);
    g_speech_backend = std::move(backend);
}

bool init_asr_service(AsrResultCallback callback) {
    std::lock_guard<std::mutex> lock(g_speech_mutex);
    g_asr_result_cb = std::move(callback);
    if (!s_speech_service) {
        s_speech_service = std::make_shared<SpeechService>(
            g_speech_backend,
            [](int error, const std::string& text, int level, int time) {
                if (auto cb = current_callback()) {
                    cb(kAsrRecognizeProgress, error, SpeechService::progressText(text, level, time));
                }
            },
            [] {
                if (auto cb = current_callback()) {
                    cb(kAsrPlaybackFinished, 0, std::string());
                }
            });
    }
    return BASE_CHECK(s_speech_service);
}

bool uninit_asr_service() {
    std::shared_ptr<SpeechService> service;
    {
        std::lock_guard<std::mutex> lock(g_speech_mutex);
        g_asr_result_cb = nullptr;
        service.swap(s_speech_service);
    }
    // A capture left running would keep the microphone and the file open with no owner.
    if (service) {
        service->stopCapture();
        service->stopPlayRecord();
    }
    return true;
}

bool is_asr_service_available() {
    auto service = current_service();
    return BASE_CHECK(service) && service->isServiceAvailable();
}

bool start_asr_recognize(const std::string& path) {
    auto service = current_service();
    if (!BASE_CHECK(service)) {
        return false;
    }
    service->startCapture(path);
    return true;
}

bool stop_asr_recognize() {
    auto service = current_service();
    if (!BASE_CHECK(service)) {
        return false;
    }
    service->stopCapture();
    return true;
}

bool start_asr_playback(const std::string& path) {
    auto service = current_service();
    if (!BASE_CHECK(service)) {
        return false;
    }
    service->startPlayRecord(path);
    return true;
}

bool stop_asr_playback() {
    auto service = current_service();
    if (!BASE_CHECK(service)) {
        return false;
    }
    service->stopPlayRecord();
    return true;
}

bool play_wav_file(const std::string& path) {
    boost::system::error_code ec;
    if (path.empty() || !boost::filesystem::exists(path, ec)) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "error, file not found: %s", path.c_str());
        return false;
    }
    std::shared_ptr<SpeechBackend> backend;
    {
        std::lock_guard<std::mutex> lock(g_speech_mutex);
        backend = g_speech_backend;
    }
    if (!backend) backend = std::make_shared<DesktopSpeech>();
    return backend->play_sound_file(path);
}

}  // namespace platform
}  // namespace base
