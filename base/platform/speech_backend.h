#pragma once

#include <functional>
#include <string>
#include <vector>

namespace base {
namespace platform {

// Mono audio as the capture hands it over.
struct AudioBuffer {
    std::vector<float> samples;  // -1.0 .. 1.0
    double sample_rate = 0;
};

// Microphone, recogniser and player. This platform offers no recogniser, so the default
// answers unavailable for speech and plays sound files through the desktop's sound service;
// tests drive the service through a fake.
class SpeechBackend {
public:
    using Tap = std::function<void(const AudioBuffer&)>;
    using RecognitionHandler = std::function<void(const std::string& text, bool final, bool error)>;
    virtual ~SpeechBackend() = default;
    virtual bool recognizer_available() = 0;
    virtual bool start_recognition(RecognitionHandler handler) = 0;
    virtual void append_audio(const AudioBuffer& buffer) = 0;
    virtual void stop_recognition() = 0;
    virtual bool start_capture(Tap tap) = 0;
    virtual void stop_capture() = 0;
    virtual double output_rate() = 0;
    virtual bool play(const AudioBuffer& buffer, std::function<void()> done) = 0;
    virtual void stop_play() = 0;
    virtual bool play_sound_file(const std::string& path) = 0;
};

}  // namespace platform
}  // namespace base
