// The library's exported functions, its start and stop, and the shared helpers.
#include <opencv2/imgproc.hpp>

#include <atomic>
#include <cstring>
#include <memory>

#include "standins/quendral/quendral_internal.h"

namespace quendral {

ImageOptBase* makeBase();
ImageOptSpecial* makeSpecial();
ImageOptAiBeauty* makeBeauty();
ImageOptAiBg* makeBackground();
ImageOptElement* makeElement();

namespace {

std::mutex g_mutex;
std::atomic<bool> g_initialised{false};
LogFn g_log = nullptr;
StatFn g_stat = nullptr;
std::vector<std::string> g_commonParams;
std::unique_ptr<JobRunner> g_jobs;

struct Operations {
    std::unique_ptr<ImageOptBase> base{makeBase()};
    std::unique_ptr<ImageOptSpecial> special{makeSpecial()};
    std::unique_ptr<ImageOptAiBeauty> beauty{makeBeauty()};
    std::unique_ptr<ImageOptAiBg> background{makeBackground()};
    std::unique_ptr<ImageOptElement> element{makeElement()};
    Packet packets[5];
    std::vector<std::unique_ptr<PlaceHolder>> holders;

    Operations() {
        add(0, base.get());
        add(1, special.get());
        add(2, beauty.get());
        add(3, background.get());
        add(4, element.get());
    }
    template <typename T>
    void add(int kind, T* op) {
        holders.emplace_back(new Holder<T*>(op));
        packets[kind].kind = kind;
        packets[kind].content = holders.back().get();
    }
};

std::unique_ptr<Operations> g_operations;

}  // namespace

cv::Mat toMat(const EditImage* image) {
    if (image == nullptr || image->data == nullptr || image->width <= 0 || image->height <= 0 ||
        (image->channels != 3 && image->channels != 4) ||
        image->stride < image->width * image->channels) {
        return cv::Mat();
    }
    cv::Mat view(image->height, image->width, image->channels == 3 ? CV_8UC3 : CV_8UC4,
                 image->data, size_t(image->stride));
    cv::Mat rgba;
    if (image->channels == 3) {
        cv::cvtColor(view, rgba, cv::COLOR_RGB2RGBA);
    } else {
        rgba = view.clone();
    }
    return rgba;
}

EditImage* OwnedImage::set(const cv::Mat& rgba) {
    _bytes.assign(rgba.total() * 4, 0);
    for (int y = 0; y < rgba.rows; ++y) {
        std::memcpy(&_bytes[size_t(y) * rgba.cols * 4], rgba.ptr(y), size_t(rgba.cols) * 4);
    }
    _image.data = _bytes.data();
    _image.width = rgba.cols;
    _image.height = rgba.rows;
    _image.channels = 4;
    _image.stride = rgba.cols * 4;
    return &_image;
}

JobRunner::~JobRunner() { stop(); }

int64_t JobRunner::submit(Work work) {
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_worker.joinable()) {
        _worker = std::thread([this] { loop(); });
    }
    const int64_t id = ++_next;
    _queue.emplace_back(id, std::move(work));
    _cancelled[id] = false;
    _wake.notify_one();
    return id;
}

bool JobRunner::cancel(int64_t id) {
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _cancelled.find(id);
    if (it == _cancelled.end()) {
        return false;
    }
    it->second = true;
    return true;
}

void JobRunner::loop() {
    std::unique_lock<std::mutex> lock(_mutex);
    while (true) {
        _wake.wait(lock, [this] { return _stopping || !_queue.empty(); });
        if (_queue.empty()) {
            return;
        }
        auto job = std::move(_queue.front());
        _queue.pop_front();
        const bool cancelled = _cancelled[job.first] || _stopping;
        lock.unlock();
        job.second(cancelled);
        lock.lock();
        _cancelled.erase(job.first);
    }
}

void JobRunner::stop() {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _stopping = true;
        _wake.notify_all();
    }
    if (_worker.joinable()) {
        _worker.join();
    }
}

JobRunner& jobs() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_jobs) {
        g_jobs = std::make_unique<JobRunner>();
    }
    return *g_jobs;
}

void log(ImageEditLogClass level, const std::string& text) {
    if (g_log) {
        g_log(level, text.c_str(), int32_t(text.size()));
    }
}

bool initialised() { return g_initialised; }

}  // namespace quendral

using namespace quendral;

QUENDRAL_EXPORT int32_t quendral_init(const char* initText, LogFn logFn, StatFn statFn) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_initialised) {
        return QUENDRAL_OK;
    }
    g_log = logFn;
    g_stat = statFn;
    g_operations = std::make_unique<Operations>();
    g_initialised = true;
    if (g_stat) {
        const char op[] = "quendral";
        const char type[] = "init";
        g_stat(kEditLogInfo, op, 8, type, 4, initText ? initText : "", 0);
    }
    if (g_log) {
        const std::string text = std::string("quendral ready: ") + (initText ? initText : "");
        g_log(kEditLogInfo, text.c_str(), int32_t(text.size()));
    }
    return QUENDRAL_OK;
}

QUENDRAL_EXPORT int32_t quendral_uninit() {
    std::unique_ptr<JobRunner> runner;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        runner = std::move(g_jobs);
    }
    if (runner) {
        runner->stop();  // outside the lock: jobs may log
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    g_operations.reset();
    g_initialised = false;
    g_commonParams.clear();
    return QUENDRAL_OK;
}

QUENDRAL_EXPORT int32_t image_edit_get_operation(int32_t kind, Packet** packet) {
    if (packet == nullptr) {
        return QUENDRAL_NULL_ARGUMENT;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_operations || kind < 0 || kind > 4) {
        *packet = nullptr;
        return QUENDRAL_UNAVAILABLE;
    }
    *packet = &g_operations->packets[kind];
    return QUENDRAL_OK;
}

QUENDRAL_EXPORT int32_t image_edit_set_common_param(const char* json) {
    if (json == nullptr || json[0] != '{') {
        return QUENDRAL_NULL_ARGUMENT;
    }
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_commonParams.emplace_back(json);
    }
    log(kEditLogDebug, std::string("common param: ") + json);
    return QUENDRAL_OK;
}

QUENDRAL_EXPORT void image_edit_set_statistic(const char* text) {
    if (text != nullptr) {
        log(kEditLogDebug, std::string("statistic: ") + text);
    }
}

