#pragma once

// The image-editing library's records, operation classes and functions, shared by the library
// and the viewer's binding (which resolves the functions by name and calls the operations
// through their virtual tables). Pictures the library returns belong to the operation object
// that made them and stay valid until its next call of the same kind; texts it returns stay
// valid until the next call of the same function on the same object.

#include <cstdint>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

// A picture handed to or returned by the library: rows of width * channels bytes (3 = RGB,
// 4 = RGBA), each starting stride bytes after the one before.
struct EditImage {
    uint8_t* data = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;
    int32_t stride = 0;
};

enum ImageEditLogClass : int32_t { kEditLogDebug = 0, kEditLogInfo = 1, kEditLogWarning = 2, kEditLogError = 3 };

enum QuendralCode : int32_t {
    QUENDRAL_OK = 0,
    QUENDRAL_UNAVAILABLE = 1,
    QUENDRAL_BAD_PICTURE = 2,
    QUENDRAL_UNKNOWN_KEY = 3,
    QUENDRAL_NOT_INITIALISED = 4,
    QUENDRAL_CANCELLED = 5,
    QUENDRAL_NULL_ARGUMENT = 6,
};

enum ProcessorType : int32_t { kBrightness = 0, kContrast = 1, kSaturation = 2, kGrey = 3 };

namespace quendral {

// A value set on a base-adjustment processor, from -100 to 100.
class Processor {
public:
    virtual ~Processor() = default;
    virtual int32_t setValue(int32_t value) = 0;
    virtual int32_t value() const = 0;
};

using LogFn = void (*)(ImageEditLogClass level, const char* text, int32_t length);
using StatFn = void (*)(ImageEditLogClass level, const char* op, int32_t opLength,
                        const char* type, int32_t typeLength, const char* extra,
                        int32_t extraLength);
using JobCallback = std::function<void(int64_t jobId, int32_t code, EditImage* result)>;
using TextCallback = std::function<void(int64_t jobId, int32_t code, const char* text)>;
using ResultCallback = std::function<void(EditImage* result, int32_t code)>;
using DetectCallback = std::function<void(const char* faces, int32_t code)>;
using ElementCallback = std::function<void(EditImage* result, const char* info, int32_t code)>;
using BeautyLogCallback = std::function<void(const char* text, int32_t code)>;

}  // namespace quendral

class ImageOptBase {
public:
    virtual ~ImageOptBase() = default;
    virtual int32_t setImage(EditImage* image) = 0;                        // 2
    virtual quendral::Processor* processor(ProcessorType type) = 0;       // 3
    virtual int32_t execute(EditImage** result) = 0;                       // 4
    virtual std::vector<std::string> supportedFunctions() = 0;             // 5
};

class ImageOptSpecial {
public:
    virtual ~ImageOptSpecial() = default;
    virtual const char* categoryList() = 0;                                // 2
    virtual const char* subCategoryList(int32_t index) = 0;                // 3
    virtual void downloadFilter(int32_t index) = 0;                        // 4
    virtual int32_t setImage(EditImage* image) = 0;                        // 5
    virtual int32_t execute(EditImage** result) = 0;                       // 6
    virtual int32_t applyFilter(const char* key) = 0;                      // 7
};

class ImageOptAiBeauty {
public:
    virtual ~ImageOptAiBeauty() = default;
    virtual const char* primaryCategories() = 0;                           // 2
    virtual const char* secondaryCategories(const char* category) = 0;     // 3
    virtual bool supported() = 0;                                          // 4
    virtual bool acceptsUploadPath() = 0;                                  // 5
    virtual int32_t init(quendral::BeautyLogCallback log) = 0;             // 6
    virtual int32_t destroy() = 0;                                         // 7
    virtual int32_t setImage(EditImage* image) = 0;                        // 8
    virtual int32_t releaseImage() = 0;                                    // 9
    virtual int32_t detect(quendral::DetectCallback done) = 0;             // 10
    virtual int32_t executeAsync(const char* key, quendral::ResultCallback done) = 0;  // 11
    virtual int32_t executeSync(const char* key, EditImage** result) = 0;  // 12
    virtual int32_t setStartTime(int64_t time) = 0;                        // 13
};

class ImageOptAiBg {
public:
    virtual ~ImageOptAiBg() = default;
    virtual int32_t reserved2() = 0;                                       // 2
    virtual int32_t eraseBackground(int64_t* jobId, EditImage* image, EditImage* second,
                                    quendral::JobCallback done) = 0;       // 3
    virtual int32_t reserved4() = 0;                                       // 4
    virtual int32_t getBackground(int64_t* jobId, EditImage* image,
                                  quendral::JobCallback done) = 0;         // 5
    virtual int32_t reserved6() = 0;                                       // 6
    virtual int32_t setRenderImage(EditImage* image) = 0;                  // 7
    virtual int32_t renderBackground(EditImage* image, int32_t kind, const char* text,
                                     EditImage** result) = 0;              // 8
    virtual void cancelEraseQuery(int64_t jobId) = 0;                      // 9
    virtual bool eraseSupported() = 0;                                     // 10
    virtual int32_t startJob(int32_t kind, int64_t* jobId, EditImage* image,
                             quendral::JobCallback done) = 0;              // 11
    virtual int32_t cancelJob(int32_t kind, int64_t jobId) = 0;            // 12
    virtual int32_t recognizeText(const char* text, bool words, bool layout, int64_t* jobId,
                                  quendral::TextCallback done) = 0;        // 13
};

class ImageOptElement {
public:
    virtual ~ImageOptElement() = default;
    virtual const char* primaryCategories() = 0;                           // 2
    virtual const char* secondaryCategories(const char* category) = 0;     // 3
    virtual int32_t setImage(EditImage* image) = 0;                        // 4
    virtual int32_t executeSync(const char* key, EditImage** result) = 0;  // 5
    virtual int32_t executeAsync(const char* key, quendral::ElementCallback done) = 0;  // 6
};

namespace quendral {

// A type-erased holder: its third virtual operation answers the held type, its second
// pointer-sized member is the held value (the operation object's address).
class PlaceHolder {
public:
    virtual ~PlaceHolder() = default;
    virtual const std::type_info& type() const = 0;
};

template <typename T>
class Holder final : public PlaceHolder {
public:
    explicit Holder(T value) : held(value) {}
    const std::type_info& type() const override { return typeid(T); }
    T held;
};

}  // namespace quendral

struct Packet {
    int32_t kind = 0;
    quendral::PlaceHolder* content = nullptr;
};

extern "C" {
typedef int32_t (*quendral_init_fn)(const char* initText, quendral::LogFn log,
                                    quendral::StatFn stat);
typedef int32_t (*quendral_uninit_fn)();
typedef int32_t (*image_edit_get_operation_fn)(int32_t kind, Packet** packet);
typedef int32_t (*image_edit_set_common_param_fn)(const char* json);
typedef void (*image_edit_set_statistic_fn)(const char* text);
}
