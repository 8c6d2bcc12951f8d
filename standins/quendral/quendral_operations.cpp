// The operation objects: simple deterministic picture operations with the interfaces of the
// real library's AI and filter work.
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include <cstring>
#include <memory>
#include <mutex>

#include "standins/quendral/quendral_internal.h"

namespace quendral {

namespace {

class ValueProcessor final : public Processor {
public:
    int32_t setValue(int32_t value) override {
        if (value < -100 || value > 100) return QUENDRAL_UNKNOWN_KEY;
        _value = value;
        return QUENDRAL_OK;
    }
    int32_t value() const override { return _value; }

private:
    int32_t _value = 0;
};

cv::Mat grey(const cv::Mat& rgba) {
    cv::Mat g, out;
    cv::cvtColor(rgba, g, cv::COLOR_RGBA2GRAY);
    cv::cvtColor(g, out, cv::COLOR_GRAY2RGBA);
    std::vector<cv::Mat> in, parts;
    cv::split(rgba, in);
    cv::split(out, parts);
    parts[3] = in[3];
    cv::merge(parts, out);
    return out;
}

cv::Mat invert(const cv::Mat& rgba) {
    std::vector<cv::Mat> parts;
    cv::split(rgba, parts);
    for (int i = 0; i < 3; ++i) cv::bitwise_not(parts[i], parts[i]);
    cv::Mat out;
    cv::merge(parts, out);
    return out;
}

cv::Mat sepia(const cv::Mat& rgba) {
    const cv::Matx44f k(0.393f, 0.769f, 0.189f, 0, 0.349f, 0.686f, 0.168f, 0, 0.272f, 0.534f,
                        0.131f, 0, 0, 0, 0, 1);
    cv::Mat out;
    cv::transform(rgba, out, k);
    return out;
}

class Base final : public ImageOptBase {
public:
    int32_t setImage(EditImage* image) override {
        _picture = toMat(image);
        return _picture.empty() ? QUENDRAL_BAD_PICTURE : QUENDRAL_OK;
    }
    Processor* processor(ProcessorType type) override {
        return type >= kBrightness && type <= kGrey ? &_processors[type] : nullptr;
    }
    int32_t execute(EditImage** result) override {
        if (result == nullptr) return QUENDRAL_NULL_ARGUMENT;
        if (_picture.empty()) return QUENDRAL_BAD_PICTURE;
        cv::Mat out;
        const double alpha = 1.0 + _processors[kContrast].value() / 100.0;
        const double beta = _processors[kBrightness].value() * 2.55;
        std::vector<cv::Mat> parts;
        cv::split(_picture, parts);
        for (int i = 0; i < 3; ++i) parts[i].convertTo(parts[i], -1, alpha, beta + 128 * (1 - alpha));
        cv::merge(parts, out);
        if (_processors[kGrey].value() > 0) out = grey(out);
        *result = _result.set(out);
        return QUENDRAL_OK;
    }
    std::vector<std::string> supportedFunctions() override {
        return {"brightness", "contrast", "saturation", "grey"};
    }

private:
    cv::Mat _picture;
    ValueProcessor _processors[4];
    OwnedImage _result;
};

class Special final : public ImageOptSpecial {
public:
    const char* categoryList() override {
        return R"([{"index":0,"name":"classic"},{"index":1,"name":"tone"}])";
    }
    const char* subCategoryList(int32_t index) override {
        if (index == 0) return R"(["grey","invert"])";
        if (index == 1) return R"(["sepia","none"])";
        return "[]";
    }
    void downloadFilter(int32_t index) override { log(kEditLogDebug, "filters ready: " + std::to_string(index)); }
    int32_t setImage(EditImage* image) override {
        _picture = toMat(image);
        return _picture.empty() ? QUENDRAL_BAD_PICTURE : QUENDRAL_OK;
    }
    int32_t execute(EditImage** result) override {
        if (result == nullptr) return QUENDRAL_NULL_ARGUMENT;
        if (_picture.empty()) return QUENDRAL_BAD_PICTURE;
        cv::Mat out = _filter == "grey" ? grey(_picture)
                      : _filter == "invert" ? invert(_picture)
                      : _filter == "sepia"  ? sepia(_picture)
                                            : _picture.clone();
        *result = _result.set(out);
        return QUENDRAL_OK;
    }
    int32_t applyFilter(const char* key) override {
        const std::string k(key ? key : "");
        if (k != "grey" && k != "invert" && k != "sepia" && k != "none") return QUENDRAL_UNKNOWN_KEY;
        _filter = k;
        return QUENDRAL_OK;
    }

private:
    cv::Mat _picture;
    std::string _filter = "none";
    OwnedImage _result;
};

class Beauty final : public ImageOptAiBeauty {
public:
    const char* primaryCategories() override { return R"(["skin","shape"])"; }
    const char* secondaryCategories(const char* category) override {
        return category && std::strcmp(category, "skin") == 0 ? R"(["smooth"])" : "[]";
    }
    bool supported() override { return true; }
    bool acceptsUploadPath() override { return true; }
    int32_t init(BeautyLogCallback logCb) override {
        _log = std::move(logCb);
        if (_log) _log("beauty ready", 0);
        return QUENDRAL_OK;
    }
    int32_t destroy() override {
        std::lock_guard<std::mutex> lock(_mutex);
        _picture.release();
        return QUENDRAL_OK;
    }
    int32_t setImage(EditImage* image) override {
        std::lock_guard<std::mutex> lock(_mutex);
        _picture = toMat(image);
        return _picture.empty() ? QUENDRAL_BAD_PICTURE : QUENDRAL_OK;
    }
    int32_t releaseImage() override { return destroy(); }
    int32_t detect(DetectCallback done) override {
        if (!done) return QUENDRAL_NULL_ARGUMENT;
        cv::Mat picture = current();
        jobs().submit([done, picture](bool cancelled) {
            if (cancelled) return done("", QUENDRAL_CANCELLED);
            const std::string faces = picture.empty() ? "[]" : R"([{"x":0,"y":0,"w":)" +
                std::to_string(picture.cols) + R"(,"h":)" + std::to_string(picture.rows) + "}]";
            done(faces.c_str(), picture.empty() ? QUENDRAL_BAD_PICTURE : QUENDRAL_OK);
        });
        return QUENDRAL_OK;
    }
    int32_t executeAsync(const char* key, ResultCallback done) override {
        if (!done) return QUENDRAL_NULL_ARGUMENT;
        const std::string k(key ? key : "");
        cv::Mat picture = current();
        jobs().submit([done, picture, k](bool cancelled) {
            OwnedImage result;
            int32_t code = QUENDRAL_OK;
            if (cancelled) code = QUENDRAL_CANCELLED;
            else code = apply(picture, k, result);
            done(code == QUENDRAL_OK ? result.get() : nullptr, code);
        });
        return QUENDRAL_OK;
    }
    int32_t executeSync(const char* key, EditImage** result) override {
        if (result == nullptr) return QUENDRAL_NULL_ARGUMENT;
        const int32_t code = apply(current(), key ? key : "", _result);
        *result = code == QUENDRAL_OK ? _result.get() : nullptr;
        return code;
    }
    int32_t setStartTime(int64_t time) override {
        _start = time;
        return QUENDRAL_OK;
    }

private:
    static int32_t apply(const cv::Mat& picture, const std::string& key, OwnedImage& out) {
        if (picture.empty()) return QUENDRAL_BAD_PICTURE;
        if (key != "smooth") return QUENDRAL_UNKNOWN_KEY;
        cv::Mat blurred;
        cv::GaussianBlur(picture, blurred, cv::Size(5, 5), 0);
        out.set(blurred);
        return QUENDRAL_OK;
    }
    cv::Mat current() {
        std::lock_guard<std::mutex> lock(_mutex);
        return _picture.clone();
    }
    std::mutex _mutex;
    cv::Mat _picture;
    BeautyLogCallback _log;
    OwnedImage _result;
    int64_t _start = 0;
};

// Pixels near the colour of the top-left corner are the background.
cv::Mat foregroundMask(const cv::Mat& rgba) {
    const cv::Vec4b corner = rgba.at<cv::Vec4b>(0, 0);
    cv::Mat mask(rgba.size(), CV_8U);
    for (int y = 0; y < rgba.rows; ++y) {
        for (int x = 0; x < rgba.cols; ++x) {
            const cv::Vec4b p = rgba.at<cv::Vec4b>(y, x);
            const int d = std::abs(p[0] - corner[0]) + std::abs(p[1] - corner[1]) + std::abs(p[2] - corner[2]);
            mask.at<uint8_t>(y, x) = d > 60 ? 255 : 0;
        }
    }
    return mask;
}

cv::Mat withAlpha(const cv::Mat& rgba, const cv::Mat& alpha) {
    std::vector<cv::Mat> parts;
    cv::split(rgba, parts);
    parts[3] = alpha;
    cv::Mat out;
    cv::merge(parts, out);
    return out;
}

class Background final : public ImageOptAiBg {
public:
    int32_t reserved2() override { return QUENDRAL_UNAVAILABLE; }
    int32_t reserved4() override { return QUENDRAL_UNAVAILABLE; }
    int32_t reserved6() override { return QUENDRAL_UNAVAILABLE; }
    int32_t eraseBackground(int64_t* jobId, EditImage* image, EditImage*, JobCallback done) override {
        return start(jobId, toMat(image), done, [](const cv::Mat& p) { return withAlpha(p, foregroundMask(p)); });
    }
    int32_t getBackground(int64_t* jobId, EditImage* image, JobCallback done) override {
        return start(jobId, toMat(image), done, [](const cv::Mat& p) {
            cv::Mat inverse;
            cv::bitwise_not(foregroundMask(p), inverse);
            return withAlpha(p, inverse);
        });
    }
    int32_t setRenderImage(EditImage* image) override {
        _render = toMat(image);
        return _render.empty() ? QUENDRAL_BAD_PICTURE : QUENDRAL_OK;
    }
    // kind 0: a solid colour given as "#RRGGBB" behind the picture's opaque pixels.
    int32_t renderBackground(EditImage* image, int32_t kind, const char* text,
                             EditImage** result) override {
        const cv::Mat fg = toMat(image);
        if (fg.empty()) return QUENDRAL_BAD_PICTURE;
        if (kind != 0 || text == nullptr || std::strlen(text) != 7 || text[0] != '#') return QUENDRAL_UNKNOWN_KEY;
        const long rgb = std::strtol(text + 1, nullptr, 16);
        cv::Mat out(fg.size(), CV_8UC4, cv::Scalar((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, 255));
        for (int y = 0; y < fg.rows; ++y) {
            for (int x = 0; x < fg.cols; ++x) {
                const cv::Vec4b p = fg.at<cv::Vec4b>(y, x);
                cv::Vec4b& o = out.at<cv::Vec4b>(y, x);
                for (int c = 0; c < 3; ++c) o[c] = uint8_t((p[c] * p[3] + o[c] * (255 - p[3])) / 255);
            }
        }
        *result = _result.set(out);
        return QUENDRAL_OK;
    }
    void cancelEraseQuery(int64_t jobId) override { jobs().cancel(jobId); }
    bool eraseSupported() override { return true; }
    int32_t startJob(int32_t kind, int64_t* jobId, EditImage* image, JobCallback done) override {
        if (kind == 2) {
            // Watermark removal: bright, nearly white marks are painted over from around them.
            return start(jobId, toMat(image), done, [](const cv::Mat& p) {
                cv::Mat rgb, mask, fixed;
                cv::cvtColor(p, rgb, cv::COLOR_RGBA2RGB);
                cv::inRange(rgb, cv::Scalar(235, 235, 235), cv::Scalar(255, 255, 255), mask);
                cv::inpaint(rgb, mask, fixed, 3, cv::INPAINT_TELEA);
                cv::Mat out;
                cv::cvtColor(fixed, out, cv::COLOR_RGB2RGBA);
                return out;
            });
        }
        if (kind == 3) {
            return start(jobId, toMat(image), done, [](const cv::Mat& p) {
                cv::Mat out;
                cv::medianBlur(p, out, 3);
                return out;
            });
        }
        return QUENDRAL_UNKNOWN_KEY;
    }
    int32_t cancelJob(int32_t kind, int64_t jobId) override {
        if (kind != 2 && kind != 3) return QUENDRAL_UNKNOWN_KEY;
        return jobs().cancel(jobId) ? QUENDRAL_OK : QUENDRAL_UNKNOWN_KEY;
    }
    int32_t recognizeText(const char* text, bool words, bool layout, int64_t* jobId,
                          TextCallback done) override {
        if (!done) return QUENDRAL_NULL_ARGUMENT;
        const std::string request(text ? text : "");
        auto id = std::make_shared<int64_t>(0);
        auto ready = std::make_shared<std::mutex>();
        std::lock_guard<std::mutex> hold(*ready);
        *id = jobs().submit([done, request, words, layout, id, ready](bool cancelled) {
            std::lock_guard<std::mutex> wait(*ready);
            const std::string answer = R"({"request":")" + request + R"(","words":)" +
                                       (words ? "true" : "false") + R"(,"layout":)" +
                                       (layout ? "true" : "false") + R"(,"lines":[]})";
            done(*id, cancelled ? QUENDRAL_CANCELLED : QUENDRAL_OK, answer.c_str());
        });
        if (jobId) *jobId = *id;
        return QUENDRAL_OK;
    }

private:
    template <typename Op>
    int32_t start(int64_t* jobId, const cv::Mat& picture, JobCallback done, Op op) {
        if (picture.empty()) return QUENDRAL_BAD_PICTURE;
        if (!done) return QUENDRAL_NULL_ARGUMENT;
        auto id = std::make_shared<int64_t>(0);
        auto ready = std::make_shared<std::mutex>();
        std::lock_guard<std::mutex> hold(*ready);
        *id = jobs().submit([done, picture, op, id, ready](bool cancelled) {
            std::lock_guard<std::mutex> wait(*ready);  // the id is known before the callback
            if (cancelled) return done(*id, QUENDRAL_CANCELLED, nullptr);
            OwnedImage result;
            result.set(op(picture));
            done(*id, QUENDRAL_OK, result.get());
        });
        if (jobId) *jobId = *id;
        return QUENDRAL_OK;
    }
    cv::Mat _render;
    OwnedImage _result;
};

class Element final : public ImageOptElement {
public:
    const char* primaryCategories() override { return R"(["frames","stickers"])"; }
    const char* secondaryCategories(const char* category) override {
        if (category == nullptr) return nullptr;
        return std::strcmp(category, "frames") == 0 ? R"(["border"])" : R"(["dot"])";
    }
    int32_t setImage(EditImage* image) override {
        _picture = toMat(image);
        return _picture.empty() ? QUENDRAL_BAD_PICTURE : QUENDRAL_OK;
    }
    int32_t executeSync(const char* key, EditImage** result) override {
        if (result == nullptr) return QUENDRAL_NULL_ARGUMENT;
        cv::Mat out;
        const int32_t code = apply(_picture, key ? key : "", out);
        *result = code == QUENDRAL_OK ? _result.set(out) : nullptr;
        return code;
    }
    int32_t executeAsync(const char* key, ElementCallback done) override {
        if (!done) return QUENDRAL_NULL_ARGUMENT;
        const std::string k(key ? key : "");
        cv::Mat picture = _picture.clone();
        jobs().submit([done, picture, k](bool cancelled) {
            cv::Mat out;
            const int32_t code = cancelled ? int32_t(QUENDRAL_CANCELLED) : apply(picture, k, out);
            OwnedImage result;
            done(code == QUENDRAL_OK ? result.set(out) : nullptr, k.c_str(), code);
        });
        return QUENDRAL_OK;
    }

private:
    static int32_t apply(const cv::Mat& picture, const std::string& key, cv::Mat& out) {
        if (picture.empty()) return QUENDRAL_BAD_PICTURE;
        out = picture.clone();
        if (key == "border") {
            cv::rectangle(out, cv::Rect(0, 0, out.cols, out.rows), cv::Scalar(255, 255, 255, 255), 2);
        } else if (key == "dot") {
            cv::circle(out, cv::Point(out.cols / 2, out.rows / 2), std::max(1, std::min(out.cols, out.rows) / 4),
                       cv::Scalar(255, 0, 0, 255), cv::FILLED);
        } else {
            return QUENDRAL_UNKNOWN_KEY;
        }
        return QUENDRAL_OK;
    }
    cv::Mat _picture;
    OwnedImage _result;
};

}  // namespace

ImageOptBase* makeBase() { return new Base(); }
ImageOptSpecial* makeSpecial() { return new Special(); }
ImageOptAiBeauty* makeBeauty() { return new Beauty(); }
ImageOptAiBg* makeBackground() { return new Background(); }
ImageOptElement* makeElement() { return new Element(); }

}  // namespace quendral
