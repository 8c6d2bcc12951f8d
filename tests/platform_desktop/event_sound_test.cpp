// Sound files play through the desktop's sound service (libcanberra over ALSA). The test's
// own ALSA configuration points the default output at a file, so what was played can be
// compared with what the sound file holds.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "base/platform/speech_service.h"
#include "tools/testkit/sandbox.h"
#include "tools/testkit/wait_until.h"

namespace bp = base::platform;

namespace {

void put_le(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// A mono 16-bit PCM WAV file around the samples.
std::string wav(const std::string& samples, uint32_t rate) {
    std::string out = "RIFF";
    put_le(out, static_cast<uint32_t>(36 + samples.size()), 4);
    out += "WAVEfmt ";
    put_le(out, 16, 4);
    put_le(out, 1, 2);  // PCM
    put_le(out, 1, 2);  // one channel
    put_le(out, rate, 4);
    put_le(out, rate * 2, 4);
    put_le(out, 2, 2);
    put_le(out, 16, 2);
    out += "data";
    put_le(out, static_cast<uint32_t>(samples.size()), 4);
    return out + samples;
}

TEST(EventSound, TheFileIsPlayedThroughTheSoundServiceAndABadOneIsRefused) {
    testkit::Sandbox box("eventsound");
    const std::string played = box.file("played.raw");
    // Only the ALSA output exists here, whatever else the machine has installed.
    ::setenv("CANBERRA_DRIVER", "alsa", 1);
    ::setenv("ALSA_CONFIG_PATH",
             box.write("asound.conf", "pcm.!default {\n  type file\n  slave.pcm { type null }\n  file \"" + played +
                                          "\"\n  format \"raw\"\n}\n")
                 .c_str(),
             1);
    bp::set_speech_backend(nullptr);

    std::string samples;
    for (int i = 0; i < 4000; ++i) put_le(samples, static_cast<uint32_t>((i * 37) % 20000 - 10000) & 0xffff, 2);
    const std::string sound = box.write("7.wav", wav(samples, 8000));
    ASSERT_TRUE(bp::play_wav_file(sound));
    // Playing runs on the sound service's thread; the call returned at once.
    ASSERT_TRUE(testkit::wait_until([&] { return testkit::read_file(played).size() >= samples.size(); }));
    EXPECT_EQ(testkit::read_file(played), samples) << "the output got the file's samples, unchanged";

    struct Case {
        const char* name;
        std::string content;
    };
    const Case refused[] = {
        {"empty_file", ""},
        {"not_a_sound", "RIFF1234garbage"},
        {"header_without_samples", wav("", 8000).substr(0, 20)},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(bp::play_wav_file(box.write(std::string(c.name) + ".wav", c.content)));
    }
    EXPECT_FALSE(bp::play_wav_file(box.file("missing.wav")));
}

}  // namespace
