#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/platform/speech_backend.h"

namespace base {
namespace platform {

enum EAsrResultType { kAsrRecognizeProgress = 0, kAsrPlaybackFinished = 1 };
using AsrResultCallback = std::function<void(int kind, int error, const std::string& text)>;

// Records the voice into a raw 8000 Hz 16-bit mono file while the recogniser transcribes it,
// reports transcript, loudness and elapsed time per captured buffer, and plays recordings.
class SpeechService {
public:
    using ResultHandler = std::function<void(int error, const std::string& text, int level, int time)>;

    SpeechService(std::shared_ptr<SpeechBackend> backend, ResultHandler result, std::function<void()> play_done);
    ~SpeechService();

    bool isServiceAvailable();
    void startCapture(const std::string& path);
    void stopCapture();
    void startPlayRecord(const std::string& path);
    void stopPlayRecord();
    // The recogniser's availability changed: raises common event 53.
    void availabilityDidChange(bool available);
    bool isCapturing() const;

    // The recording format's pieces, exposed for tests.
    static std::vector<int16_t> convertTo8k(const AudioBuffer& buffer);
    static int speechPower(const std::vector<int16_t>& samples);
    static AudioBuffer convert8kToRate(const std::vector<int16_t>& samples, double rate);
    static std::string progressText(const std::string& text, int level, int time);

private:
    void onTap(const AudioBuffer& buffer);
    void onRecognition(const std::string& text, bool final, bool error);

    std::shared_ptr<SpeechBackend> _backend;
    ResultHandler _result;
    std::function<void()> _play_done;
    mutable std::recursive_mutex _mutex;
    bool _capturing = false;
    // Cleared when a capture ends: a tap or result the audio side still delivers after the
    // stop (or after the service is gone) sees it and touches nothing.
    std::shared_ptr<std::atomic<bool>> _capture_live;
    int _file = -1;
    int _speech_power = 0;
    std::string _result_text;
    std::chrono::steady_clock::time_point _start;
};

bool init_asr_service(AsrResultCallback callback);
bool uninit_asr_service();
bool is_asr_service_available();
bool start_asr_recognize(const std::string& path);
bool stop_asr_recognize();
bool start_asr_playback(const std::string& path);
bool stop_asr_playback();
bool play_wav_file(const std::string& path);
// The backend the next service uses (null: the unavailable one).
void set_speech_backend(std::shared_ptr<SpeechBackend> backend);

}  // namespace platform
}  // namespace base
