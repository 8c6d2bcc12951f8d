#include "imageviewer/tallic/log_const.h"

#include <QtGlobal>

namespace log_statistics {
namespace log_const {

const char* const kLogUrl = "https://" TALLIC_STATS_HOST "/statistics";
const char* const kLogFileName = "localdata.dat";
const char* const kXmlLog = "Log";
const char* const kXmlLogVer = "version";
const char* const kXmlLogVerValue = "1.0";
const char* const kXmlOpItem = "OpItem";
const char* const kXmlOpCode = "op";
const char* const kXmlType = "type";
const char* const kXmlUnfinishItem = "UnfinishItem";
const char* const kXmlUploadId = "upload_id";
const char* const kXmlSize = "size";
const char* const kItemSeparator = "@#";
const char* const kMultipartContentType =
    "multipart/form-data; boundary=--MULTI-PARTS-FORM-DATA-BOUNDARY";
const char* const kRc4Key = TALLIC_RC4_KEY;

static_assert(sizeof(TALLIC_RC4_KEY) == 33, "the statistics key is 32 hex digits");

QString logUrl() {
    const QByteArray over = qgetenv("CUMBREL_STATISTICS_URL");
    return over.isEmpty() ? QString::fromLatin1(kLogUrl) : QString::fromUtf8(over);
}

QByteArray multipartHead() {
    return QByteArrayLiteral(
        "----MULTI-PARTS-FORM-DATA-BOUNDARY\r\n"
        "Content-Disposition: form-data; name=\"userfile\"; filename=\"file\"\r\n"
        "Content-Type: application/octet-stream\r\n"
        "\r\n");
}

QByteArray multipartTail() {
    return QByteArrayLiteral("\r\n----MULTI-PARTS-FORM-DATA-BOUNDARY--\r\n");
}

}  // namespace log_const
}  // namespace log_statistics
