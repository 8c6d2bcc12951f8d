#pragma once

#include <opencv2/core.hpp>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "standins/quendral/quendral_api.h"

#define QUENDRAL_EXPORT extern "C" __attribute__((visibility("default")))

namespace quendral {

// A picture as RGBA Mat, read row by row with the caller's stride.
cv::Mat toMat(const EditImage* image);

// A picture the library hands out: owns its bytes.
class OwnedImage {
public:
    EditImage* set(const cv::Mat& rgba);
    EditImage* get() { return _image.data ? &_image : nullptr; }

private:
    std::vector<uint8_t> _bytes;
    EditImage _image;
};

// One worker thread runs jobs in order; a job cancelled before it runs reports
// QUENDRAL_CANCELLED through its callback.
class JobRunner {
public:
    using Work = std::function<void(bool cancelled)>;
    ~JobRunner();
    int64_t submit(Work work);
    bool cancel(int64_t id);
    void stop();

private:
    void loop();
    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<std::pair<int64_t, Work>> _queue;
    std::map<int64_t, bool> _cancelled;
    std::thread _worker;
    int64_t _next = 1000;
    bool _stopping = false;
};

JobRunner& jobs();
void log(ImageEditLogClass level, const std::string& text);
bool initialised();

}  // namespace quendral
