#pragma once

#include <QLibrary>
#include <QString>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "imageviewer/vantle/util/singleton.h"
#include "imageviewer/vantle/util/vantle_export.h"
#include "standins/quendral/quendral_api.h"

namespace util {

// The viewer's route to the image-editing library, loaded once from ../Frameworks. Wrappers
// take the operation object afresh on every call and forward to it; 1 = library or operation
// not available, 6 = a required argument is null, other codes are the library's own. No
// locks: only initialisation and uninitialize change the initialised flag.
class VANTLE_EXPORT ImageEdit : public Singleton<ImageEdit> {
public:
    ImageEdit();
    ~ImageEdit() override;

    int32_t initialize(const std::string& initText);
    void uninitialize();
    bool isInitialized() const { return m_initialized; }
    int32_t imageEditSetCommonParam(const std::string& json);
    void add_log_statistic(const std::string& text);
    int32_t imageGetOperation(int32_t kind, Packet** packet);
    // The network parameters handed over at initialisation: compact JSON.
    VANTLE_LOCAL static QString networkParamJson();

    ImageOptBase* get_base_operation();
    ImageOptSpecial* get_special_operation();
    ImageOptAiBeauty* get_aibeauty_operation();
    ImageOptAiBg* get_aibg_operation();
    ImageOptElement* get_element_operation();

    int32_t setBaseImage(EditImage* image);
    quendral::Processor* getBaseProcessor(ProcessorType type);
    int32_t baseOperExecute(EditImage** result);
    std::vector<std::string> getBaseSupportedFunctions();

    std::string get_category_list();
    std::string get_sub_category_list(int index);
    void download_filter(int index);
    int32_t set_special_image(EditImage* image);
    int32_t execute_special(EditImage** result);
    int32_t apply_filters(const char* key);

    std::string get_primary_categories();
    std::string get_secondary_categories(const char* category);
    bool is_support();
    bool is_support_upload_image_path();
    int32_t init(quendral::BeautyLogCallback log);
    int32_t beauty_destroy();
    int32_t set_image(EditImage* image);
    int32_t beauty_destroy_image();
    int32_t detect(quendral::DetectCallback done);
    int32_t execute(const char* key, quendral::ResultCallback done);
    int32_t execute_sync(const char* key, EditImage** result);
    int32_t set_beauty_start_time(int64_t time);

    int32_t excute_earse_bg(int64_t* jobId, EditImage* image, EditImage* second,
                            quendral::JobCallback done);
    int32_t excute_get_background(int64_t* jobId, EditImage* image, quendral::JobCallback done);
    int32_t set_rander_image(EditImage* image);
    int32_t excute_rander_background(EditImage* image, int kind, const char* text,
                                     EditImage** result);
    void cancel_eraser_query_task(int64_t jobId);
    bool is_support_earse_bg();
    int32_t excute_rm_watermark(int64_t* jobId, EditImage* image, quendral::JobCallback done);
    int32_t cancel_rm_watermark(int64_t jobId);
    int32_t excute_img_repair(int64_t* jobId, EditImage* image, quendral::JobCallback done);
    int32_t cancel_img_repair(int64_t jobId);
    int32_t ocr_image(const char* text, bool words, bool layout, int64_t* jobId,
                      quendral::TextCallback done);

    // Null when the operation is missing (unlike the other texts, which are then empty).
    const char* get_element_primary_categories();
    const char* get_element_secondary_categories(const char* category);
    int32_t set_element_image(EditImage* image);
    int32_t execute_element_sync(const char* key, EditImage** result);
    int32_t execute_element(const char* key, quendral::ElementCallback done);

    VANTLE_LOCAL static void LogCallback(ImageEditLogClass level, const char* text, int32_t length);
    VANTLE_LOCAL static void StatCallback(ImageEditLogClass level, const char* op, int32_t opLength,
                             const char* type, int32_t typeLength, const char* extra,
                             int32_t extraLength);

private:
    template <typename T>
    VANTLE_LOCAL T* operation(int32_t kind, const char* nullLine);
    VANTLE_LOCAL QFunctionPointer resolve(const char* name);

    QLibrary m_library;
    std::atomic<bool> m_initialized{false};
};

}  // namespace util
