#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <string>

#include "imageviewer/vantle/util/vantle_export.h"

namespace util {

// Converters between JSON texts and values, and typed getters with defaults. Compact output;
// stateless; any thread. Where ok is given it tells success.
class VANTLE_EXPORT JsonUtil {
public:
    static QJsonObject convertByteToJsonObj(const QByteArray& bytes, bool* ok = nullptr);
    static QJsonArray convertByteToJsonArr(const QByteArray& bytes, bool* ok = nullptr);
    static QJsonObject convertStringToJsonObj(const QString& text, bool* ok = nullptr);
    static QJsonArray convertStringToJsonArr(const QString& text, bool* ok = nullptr);
    static QJsonObject convertStdStringToJsonObj(const std::string& text, bool* ok = nullptr);
    static QByteArray convertJsonObjToByte(const QJsonObject& object);
    static QByteArray convertJsonArrToByte(const QJsonArray& array);
    static QString convertJsonObjToString(const QJsonObject& object);
    static QString convertJsonArrToString(const QJsonArray& array);
    static QString convertJsonToString(const QJsonValue& value);
    static QString convertStringListToString(const QStringList& list);
    static QStringList convertStringToStringList(const QString& text, bool* ok = nullptr);
    static QStringList convertJsonArrToStringList(const QJsonArray& array);
    static QList<QJsonObject> convertJsonArrToList(const QJsonArray& array);
    static QJsonArray convertListToJsonArr(const QList<QJsonObject>& list);

    static bool getBoolFromJsonObj(const QJsonObject& object, const QString& key, bool def);
    static int getIntFromJsonObj(const QJsonObject& object, const QString& key, int def);
    static qint64 getInt64FromJsonObj(const QJsonObject& object, const QString& key, qint64 def);
    static double getDoubleFromJsonObj(const QJsonObject& object, const QString& key, double def);
    static QString getStringFromJsonObj(const QJsonObject& object, const QString& key,
                                        const QString& def);
    static QJsonObject getObjectFromJsonObj(const QJsonObject& object, const QString& key,
                                            const QJsonObject& def);
    static QJsonArray getArrayFromJsonObj(const QJsonObject& object, const QString& key,
                                          const QJsonArray& def);
};

}  // namespace util
