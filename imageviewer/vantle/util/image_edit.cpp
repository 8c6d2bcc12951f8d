#include "imageviewer/vantle/util/image_edit.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtDebug>

#include <cstring>

#include "imageviewer/tallic/log_statistics_facade.h"

namespace util {

namespace {

constexpr int32_t kUnavailable = 1;
constexpr int32_t kNullArgument = 6;

}  // namespace

ImageEdit::ImageEdit() { initialize(std::string()); }

ImageEdit::~ImageEdit() = default;

QFunctionPointer ImageEdit::resolve(const char* name) {
    return m_library.isLoaded() ? m_library.resolve(name) : nullptr;
}

int32_t ImageEdit::initialize(const std::string& initText) {
    const QString appDir = QCoreApplication::applicationDirPath();
    qInfo().noquote() << appDir;
    m_library.setFileName(appDir + QStringLiteral("/../Frameworks/quendral.so"));
    if (!m_library.load()) {
        qInfo() << "Failed to load quendral library";
        return kUnavailable;
    }
    auto init = reinterpret_cast<quendral_init_fn>(resolve("quendral_init"));
    if (init == nullptr) {
        qInfo() << "Failed to load function quendral_init";
        return kUnavailable;
    }
    const int32_t code = init(initText.c_str(), &ImageEdit::LogCallback, &ImageEdit::StatCallback);
    if (code != 0) {
        qInfo() << "quendral init error";
        return code;
    }
    m_initialized = true;
    imageEditSetCommonParam(networkParamJson().toStdString());
    return 0;
}

QString ImageEdit::networkParamJson() {
    QDir dir(QCoreApplication::applicationDirPath());
    dir.cdUp();
    dir.cdUp();
    QJsonObject params;
    params.insert(QStringLiteral("ca_path"), dir.filePath(QStringLiteral("cacert.pem")));
    params.insert(QStringLiteral("root_domain"), QStringLiteral(VANTLE_ROOT_DOMAIN));
    return QString::fromUtf8(QJsonDocument(params).toJson(QJsonDocument::Compact));
}

void ImageEdit::uninitialize() {
    if (!m_initialized) {
        return;
    }
    auto uninit = reinterpret_cast<quendral_uninit_fn>(resolve("quendral_uninit"));
    if (uninit == nullptr) {
        qInfo() << "Failed to load function quendral_uninit";
        return;
    }
    uninit();
    m_initialized = false;
    m_library.unload();
}

int32_t ImageEdit::imageEditSetCommonParam(const std::string& json) {
    auto set = reinterpret_cast<image_edit_set_common_param_fn>(
        resolve("image_edit_set_common_param"));
    if (set == nullptr) {
        qInfo() << "Failed to load function image_edit_set_common_param";
        return kUnavailable;
    }
    return set(json.c_str());
}

void ImageEdit::add_log_statistic(const std::string& text) {
    if (!m_initialized) {
        return;
    }
    auto set = reinterpret_cast<image_edit_set_statistic_fn>(resolve("image_edit_set_statistic"));
    if (set == nullptr) {
        qInfo() << "Failed to load function image_edit_set_statistic";
        return;
    }
    set(text.c_str());
}

int32_t ImageEdit::imageGetOperation(int32_t kind, Packet** packet) {
    auto get = reinterpret_cast<image_edit_get_operation_fn>(resolve("image_edit_get_operation"));
    return get == nullptr ? kUnavailable : get(kind, packet);
}

template <typename T>
T* ImageEdit::operation(int32_t kind, const char* nullLine) {
    auto get = reinterpret_cast<image_edit_get_operation_fn>(resolve("image_edit_get_operation"));
    if (get == nullptr) {
        return nullptr;
    }
    Packet* packet = nullptr;
    get(kind, &packet);
    if (packet == nullptr) {
        qDebug() << nullLine;
        return nullptr;
    }
    if (packet->content == nullptr) {
        return nullptr;
    }
    // Type information is not merged across libraries: identity first, then the name.
    const std::type_info& held = packet->content->type();
    if (held != typeid(T*) && std::strcmp(held.name(), typeid(T*).name()) != 0) {
        return nullptr;
    }
    return static_cast<quendral::Holder<T*>*>(packet->content)->held;
}

ImageOptBase* ImageEdit::get_base_operation() { return operation<ImageOptBase>(0, "base opt is NULL"); }
ImageOptSpecial* ImageEdit::get_special_operation() {
    return operation<ImageOptSpecial>(1, "special opt it null");
}
ImageOptAiBeauty* ImageEdit::get_aibeauty_operation() {
    return operation<ImageOptAiBeauty>(2, "aibeauty opt it null");
}
ImageOptAiBg* ImageEdit::get_aibg_operation() { return operation<ImageOptAiBg>(3, "aibg opt it null"); }
ImageOptElement* ImageEdit::get_element_operation() {
    return operation<ImageOptElement>(4, "element opt it null");
}

int32_t ImageEdit::setBaseImage(EditImage* image) {
    auto* op = get_base_operation();
    return op ? op->setImage(image) : kUnavailable;
}
quendral::Processor* ImageEdit::getBaseProcessor(ProcessorType type) {
    auto* op = get_base_operation();
    return op ? op->processor(type) : nullptr;
}
int32_t ImageEdit::baseOperExecute(EditImage** result) {
    auto* op = get_base_operation();
    return op ? op->execute(result) : kUnavailable;
}
std::vector<std::string> ImageEdit::getBaseSupportedFunctions() {
    auto* op = get_base_operation();
    return op ? op->supportedFunctions() : std::vector<std::string>();
}

std::string ImageEdit::get_category_list() {
    auto* op = get_special_operation();
    const char* text = op ? op->categoryList() : nullptr;
    return text ? text : "";
}
std::string ImageEdit::get_sub_category_list(int index) {
    auto* op = get_special_operation();
    const char* text = op ? op->subCategoryList(index) : nullptr;
    return text ? text : "";
}
void ImageEdit::download_filter(int index) {
    if (auto* op = get_special_operation()) op->downloadFilter(index);
}
int32_t ImageEdit::set_special_image(EditImage* image) {
    if (image == nullptr) return kNullArgument;
    auto* op = get_special_operation();
    return op ? op->setImage(image) : kUnavailable;
}
int32_t ImageEdit::execute_special(EditImage** result) {
    if (result == nullptr) return kNullArgument;
    auto* op = get_special_operation();
    return op ? op->execute(result) : kUnavailable;
}
int32_t ImageEdit::apply_filters(const char* key) {
    if (key == nullptr) return kNullArgument;
    auto* op = get_special_operation();
    return op ? op->applyFilter(key) : kUnavailable;
}

std::string ImageEdit::get_primary_categories() {
    auto* op = get_aibeauty_operation();
    const char* text = op ? op->primaryCategories() : nullptr;
    return text ? text : "";
}
std::string ImageEdit::get_secondary_categories(const char* category) {
    if (category == nullptr) return "";
    auto* op = get_aibeauty_operation();
    const char* text = op ? op->secondaryCategories(category) : nullptr;
    return text ? text : "";
}
bool ImageEdit::is_support() {
    auto* op = get_aibeauty_operation();
    return op ? op->supported() : false;
}
bool ImageEdit::is_support_upload_image_path() {
    if (!m_initialized) return false;
    auto* op = get_aibeauty_operation();
    return op ? op->acceptsUploadPath() : false;
}
int32_t ImageEdit::init(quendral::BeautyLogCallback log) {
    auto* op = get_aibeauty_operation();
    return op ? op->init(std::move(log)) : kUnavailable;
}
int32_t ImageEdit::beauty_destroy() {
    auto* op = get_aibeauty_operation();
    return op ? op->destroy() : kUnavailable;
}
int32_t ImageEdit::set_image(EditImage* image) {
    if (image == nullptr) return kNullArgument;
    auto* op = get_aibeauty_operation();
    return op ? op->setImage(image) : kUnavailable;
}
int32_t ImageEdit::beauty_destroy_image() {
    auto* op = get_aibeauty_operation();
    return op ? op->releaseImage() : kUnavailable;
}
int32_t ImageEdit::detect(quendral::DetectCallback done) {
    auto* op = get_aibeauty_operation();
    return op ? op->detect(std::move(done)) : kUnavailable;
}
int32_t ImageEdit::execute(const char* key, quendral::ResultCallback done) {
    if (key == nullptr) return kNullArgument;
    auto* op = get_aibeauty_operation();
    return op ? op->executeAsync(key, std::move(done)) : kUnavailable;
}
int32_t ImageEdit::execute_sync(const char* key, EditImage** result) {
    if (key == nullptr || result == nullptr) return kNullArgument;
    auto* op = get_aibeauty_operation();
    return op ? op->executeSync(key, result) : kUnavailable;
}
int32_t ImageEdit::set_beauty_start_time(int64_t time) {
    auto* op = get_aibeauty_operation();
    return op ? op->setStartTime(time) : kUnavailable;
}

int32_t ImageEdit::excute_earse_bg(int64_t* jobId, EditImage* image, EditImage* second,
                                   quendral::JobCallback done) {
    if (jobId == nullptr || image == nullptr || second == nullptr || !done) return kNullArgument;
    auto* op = get_aibg_operation();
    return op ? op->eraseBackground(jobId, image, second, std::move(done)) : kUnavailable;
}
int32_t ImageEdit::excute_get_background(int64_t* jobId, EditImage* image,
                                         quendral::JobCallback done) {
    if (jobId == nullptr || image == nullptr || !done) return kNullArgument;
    auto* op = get_aibg_operation();
    return op ? op->getBackground(jobId, image, std::move(done)) : kUnavailable;
}
int32_t ImageEdit::set_rander_image(EditImage* image) {
    if (image == nullptr) return kNullArgument;
    auto* op = get_aibg_operation();
    return op ? op->setRenderImage(image) : kUnavailable;
}
int32_t ImageEdit::excute_rander_background(EditImage* image, int kind, const char* text,
                                            EditImage** result) {
    if (image == nullptr || text == nullptr || result == nullptr) return kNullArgument;
    auto* op = get_aibg_operation();
    return op ? op->renderBackground(image, kind, text, result) : kUnavailable;
}
void ImageEdit::cancel_eraser_query_task(int64_t jobId) {
    if (auto* op = get_aibg_operation()) op->cancelEraseQuery(jobId);
}
bool ImageEdit::is_support_earse_bg() {
    auto* op = get_aibg_operation();
    return op ? op->eraseSupported() : false;
}
int32_t ImageEdit::excute_rm_watermark(int64_t* jobId, EditImage* image, quendral::JobCallback done) {
    if (image == nullptr || !done) return kNullArgument;
    auto* op = get_aibg_operation();
    return op ? op->startJob(2, jobId, image, std::move(done)) : kUnavailable;
}
int32_t ImageEdit::cancel_rm_watermark(int64_t jobId) {
    auto* op = get_aibg_operation();
    return op ? op->cancelJob(2, jobId) : kUnavailable;
}
int32_t ImageEdit::excute_img_repair(int64_t* jobId, EditImage* image, quendral::JobCallback done) {
    if (image == nullptr || !done) return kNullArgument;
    auto* op = get_aibg_operation();
    return op ? op->startJob(3, jobId, image, std::move(done)) : kUnavailable;
}
int32_t ImageEdit::cancel_img_repair(int64_t jobId) {
    auto* op = get_aibg_operation();
    return op ? op->cancelJob(3, jobId) : kUnavailable;
}
int32_t ImageEdit::ocr_image(const char* text, bool words, bool layout, int64_t* jobId,
                             quendral::TextCallback done) {
    if (text == nullptr || jobId == nullptr || !done) return kNullArgument;
    auto* op = get_aibg_operation();
    return op ? op->recognizeText(text, words, layout, jobId, std::move(done)) : kUnavailable;
}

const char* ImageEdit::get_element_primary_categories() {
    auto* op = get_element_operation();
    return op ? op->primaryCategories() : nullptr;
}
const char* ImageEdit::get_element_secondary_categories(const char* category) {
    auto* op = get_element_operation();
    return op ? op->secondaryCategories(category) : nullptr;
}
int32_t ImageEdit::set_element_image(EditImage* image) {
    if (image == nullptr) return kNullArgument;
    auto* op = get_element_operation();
    return op ? op->setImage(image) : kUnavailable;
}
int32_t ImageEdit::execute_element_sync(const char* key, EditImage** result) {
    if (key == nullptr || result == nullptr) return kNullArgument;
    auto* op = get_element_operation();
    return op ? op->executeSync(key, result) : kUnavailable;
}
int32_t ImageEdit::execute_element(const char* key, quendral::ElementCallback done) {
    if (key == nullptr || !done) return kNullArgument;
    auto* op = get_element_operation();
    return op ? op->executeAsync(key, std::move(done)) : kUnavailable;
}

void ImageEdit::LogCallback(ImageEditLogClass level, const char* text, int32_t) {
    qDebug().noquote() << QStringLiteral("[Level %1] ").arg(int(level)) +
                              QString::fromUtf8(text ? text : "");
}

void ImageEdit::StatCallback(ImageEditLogClass, const char* op, int32_t, const char* type,
                             int32_t, const char*, int32_t) {
    // One statistics line for the event, as the viewer's channel makes for an event without
    // extra values: a count of 1, no prompt sending.
    const QString opText = QString::fromLatin1(op ? op : "");
    const QString typeText = QString::fromLatin1(type ? type : "");
    auto* stats = log_statistics::LogStatisticsFacade::instance();
    stats->startLineLog();
    stats->addLog(opText, typeText, QStringLiteral("count"), QStringLiteral("1"), -1, -1);
    stats->endLineLog();
}

}  // namespace util
