// libvantle offers the viewer the documented operations of its classes and helpers, and
// nothing else: no private helper, no test hook, no template instance of the runtime.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

#include "tools/testkit/exported_symbols.h"

namespace {

// Documented operations by class; constructors and destructors count as the class's own.
const std::map<std::string, std::string> kDocumented = {
    {"LoginInfoManager",
     "uninit loadNetworkParam aesDecrypt setCommonParam getCommonParam sha1Hex getRandomId getCurrentSysTime "
     "setServerTime getIsLogin getTmuss getStoken getUa getUserName getAvatorPath getDeviceId getChannel "
     "getUserCacheDirMd5 getClientType getUk getCookieJar getAccessManager clearUserParam getDefaultVersion "
     "setImageEditParam setUserActionLogInfo setSignKeyEncrypted decryptSignKey decryptSignKeyWithUk rc4Decrypt "
     "getAesKeyAndIv progressIpcMessageReveived userParamChanged"},
    {"ParamInfoManager",
     "parseAppStoreFlag parse_param getCid getPath getFsid getFileMd5 getFsidList getFsidListString "
     "deleteAndGetNextFsid getLoaded setLoaded getIsAppStore getTemp2Path getLogPath getConfigFilePath "
     "getImageCachePath getImageOriginalPath getOriginalThumbnailPath getOriginalPreviewPath getStatisticsDir"},
    {"util::ImageCoder",
     "initialize uninitialize img_code_get_thumbnail_rgba img_code_get_thumbnail_jpg img_code_get_thumbnail_jpg2 "
     "img_code_get_resized_jpg_by_rgba img_code_rgba_to_jpg img_code_rgba_to_jpg_quality "
     "img_code_rgba_patch_watermwark img_code_export_by_rgba img_code_jpg_to_rgba img_code_png_to_data "
     "img_code_data_to_png img_code_get_exif_info img_code_get_dpi_info img_code_load_img img_code_init_imgparam "
     "get_image_info_safely img_resize_safely"},
    {"util::ImageEdit",
     "initialize uninitialize imageEditSetCommonParam add_log_statistic imageGetOperation get_base_operation "
     "get_special_operation get_aibeauty_operation get_aibg_operation get_element_operation setBaseImage "
     "getBaseProcessor baseOperExecute getBaseSupportedFunctions get_category_list get_sub_category_list "
     "download_filter set_special_image execute_special apply_filters get_primary_categories "
     "get_secondary_categories is_support is_support_upload_image_path init beauty_destroy set_image "
     "beauty_destroy_image detect execute execute_sync set_beauty_start_time excute_earse_bg "
     "excute_get_background set_rander_image excute_rander_background cancel_eraser_query_task "
     "is_support_earse_bg excute_rm_watermark cancel_rm_watermark excute_img_repair cancel_img_repair ocr_image "
     "get_element_primary_categories get_element_secondary_categories set_element_image execute_element_sync "
     "execute_element"},
    {"util::ImageUtil",
     "getThumbnail getThumbnailSame getDetectThumbnail saveRgbaToFile rotateImage convertRGB isValidImageThumbnail "
     "formatLocalThumbnailPath formatCumbrelLocalTmpPath formatServerThumbnailPath formatServerThumbnailPathByFsid"},
    {"util::FileUtil",
     "exist isFile isDir getName dirName dirPath getDirPath getBaseName getCompleteBaseName suffix getFileSize "
     "combinePath makePath mkdir copyFile copyDir copyRecursively cumbrelCopyAndRename renameDir renameFile "
     "renameFilePath removeFile removeDir removeRecursively deleteRecursively getTypicalFiles getSubPaths "
     "getSubDirs getDirBytesSize getFileSizeStr kbOfBytes mbOfBytes bytesOfMB fileMd5 readString readFile "
     "readFileToVector writeByteArray writeString writeCharVector addFilePrefix removeFilePrefix removeQrcPrefix "
     "openDir openDirInFinder getErrorFileDir getFileVersion"},
    {"util::JsonUtil",
     "convertByteToJsonObj convertByteToJsonArr convertStringToJsonObj convertStringToJsonArr "
     "convertStdStringToJsonObj convertJsonObjToByte convertJsonArrToByte convertJsonObjToString "
     "convertJsonArrToString convertJsonToString convertStringListToString convertStringToStringList "
     "convertJsonArrToStringList convertJsonArrToList convertListToJsonArr getBoolFromJsonObj getIntFromJsonObj "
     "getInt64FromJsonObj getDoubleFromJsonObj getStringFromJsonObj getObjectFromJsonObj getArrayFromJsonObj"},
    {"util::Util",
     "aesCbcEncrypt aesCbcDecrypt isVersionLess isVersionEqual urlEncode autoWrapString getTickCount "
     "isInstalledFromAppStore"},
    {"util::CreateDeviceInfo", "GetDeviceInfo"},
    // Free functions.
    {"util", "read_memory_from_file_utf8 safeStringToInt compareVersionStrings binToStr"},
    {"", "logassert"},
};

// The classes that are QObjects carry Qt's meta-object members, which their documented signals
// and slots need across the library border.
const std::set<std::string> kQObjects = {"LoginInfoManager", "ParamInfoManager", "util::ImageUtil"};

std::set<std::string> allowed_names() {
    std::set<std::string> allowed;
    for (const auto& [owner, members] : kDocumented) {
        std::istringstream words(members);
        for (std::string member; words >> member;) {
            allowed.insert(owner.empty() ? member : owner + "::" + member);
        }
        if (owner.empty() || owner == "util") continue;
        const std::string plain = owner.substr(owner.rfind(':') == std::string::npos ? 0 : owner.rfind(':') + 1);
        allowed.insert(owner);  // typeinfo and vtable
        allowed.insert(owner + "::" + plain);
        allowed.insert(owner + "::~" + plain);
        if (kQObjects.count(owner)) {
            for (const char* meta : {"staticMetaObject", "metaObject", "qt_metacall", "qt_metacast"}) {
                allowed.insert(owner + "::" + meta);
            }
        }
    }
    // One instance per process: the application and the library share the holders.
    for (const char* managed : {"LoginInfoManager", "ParamInfoManager", "util::ImageCoder", "util::ImageEdit"}) {
        const std::string singleton = std::string("util::Singleton<") + managed + ">";
        allowed.insert(singleton);
        allowed.insert(singleton + "::s_holder");
        allowed.insert(singleton + "::s_once");
    }
    return allowed;
}

TEST(VantleLibrary, ExportsOnlyTheDocumentedOperations) {
    const auto symbols = testkit::exported_symbols(std::string(CUMBREL_LIB_DIR) + "/libvantle.so");
    ASSERT_FALSE(symbols.empty()) << "nm found nothing: is binutils installed?";
    const auto allowed = allowed_names();
    std::set<std::string> seen;
    for (const std::string& symbol : symbols) {
        // The linker's own markers of the data segment.
        if (symbol == "__bss_start" || symbol == "_edata" || symbol == "_end") continue;
        const std::string name = testkit::qualified_name(symbol);
        seen.insert(name);
        EXPECT_TRUE(allowed.count(name)) << "undocumented export: " << symbol;
    }
    // Each documented class is really there, and the shared holders with it.
    for (const char* needed :
         {"LoginInfoManager::loadNetworkParam", "LoginInfoManager::staticMetaObject", "ParamInfoManager::parse_param",
          "util::ImageCoder::img_code_get_thumbnail_rgba", "util::ImageEdit::initialize",
          "util::ImageUtil::getThumbnail", "util::FileUtil::exist", "util::JsonUtil::convertByteToJsonObj",
          "util::Util::getTickCount", "util::CreateDeviceInfo::GetDeviceInfo", "util::binToStr", "logassert",
          "util::Singleton<LoginInfoManager>::s_holder"}) {
        EXPECT_TRUE(seen.count(needed)) << "missing export: " << needed;
    }
}

TEST(ExportedSymbols, QualifiedNamesDropArgumentsTagsAndPrefixes) {
    const struct {
        const char* demangled;
        const char* name;
    } cases[] = {
        {"util::A::f(int) const", "util::A::f"},
        {"util::binToStr[abi:cxx11](unsigned char const*, int)", "util::binToStr"},
        {"vtable for util::A", "util::A"},
        {"guard variable for util::Singleton<X>::s_holder", "util::Singleton<X>::s_holder"},
        {"util::E::detect(std::function<void (char const*, int)>)", "util::E::detect"},
        {"util::Singleton<util::F>::s_once", "util::Singleton<util::F>::s_once"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.demangled);
        EXPECT_EQ(testkit::qualified_name(c.demangled), c.name);
    }
}

}  // namespace
