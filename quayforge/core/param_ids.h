#pragma once

namespace quayforge {

// Ids of quayforge_get_param_by_id / quayforge_set_param_by_id (one id space). Ids not
// named here have no value.
enum ParamId : int {
    kParamAppCacheDir = 0,
    kParamPersonalCacheDir = 1,
    kParamDownloadDir = 2,
    kParamCommonParam = 3,
    kParamStoredDeviceId = 4,
    kParamCrashUrl = 5,
    kParamCrashDsn = 6,
    kParamRegistryDeviceId = 7,
    kParamChannelDatabase = 8,
    kParamChannelFolder = 9,
    kParamSyncDir = 10,
    kParamCpuIsArm64 = 11,  // APP_PARAM_ID_CPU_IS_ARM64
    kParamP2pMode = 12,
    kParamMasSignKey = 13,
    kParamRemoteDownloadDir = 14,
    kParamCrashLocalDir = 15,
    kParamLowSystem = 16,
    kParamCookieFile = 17,
    kParamSyncLogDir = 18,
    kParamIntelligentHd = 19,
    kParamServerTime = 21,
    kParamConstantOne = 22,
    kParamUploadMaxSize = 23,
    kParamDelaySyncState = 24,
    kParamP2pParam12 = 25,
    kParamUpdateState = 26,
    kParamEmpty = 27,
    kParamCaBundle = 28,
    kParamNetworkAvailable = 30,
    kParamTransferRunning = 31,
    kParamSafeboxToken = 32,
    kParamStoreInfo = 39,
    kParamStoreChannel = 40,
    kParamConstantZero41 = 41,
    kParamResourceDir = 42,
    kParamUniqueCfg = 44,
    kParamConstantZero46 = 46,
    kParamBackupServerPath = 47,
    kParamDesktopDir = 48,
    kParamDocumentsDir = 49,
    kParamPicturesDir = 50,
    kParamConstantZero51 = 51,
    kParamConstantZero52 = 52,
    kParamScreenshotPath = 54,
    kParamConstantZero55 = 55,
};

}  // namespace quayforge
