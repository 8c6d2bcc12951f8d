#include "imageviewer/vantle/util/json_util.h"

#include <QJsonDocument>
#include <QtDebug>

#include <cmath>
#include <limits>

namespace util {

namespace {

void setOk(bool* ok, bool value) {
    if (ok) {
        *ok = value;
    }
}

QByteArray utf8UpToZero(const QString& text) {
    QByteArray bytes = text.toUtf8();
    const int zero = bytes.indexOf('\0');
    return zero < 0 ? bytes : bytes.left(zero);
}

QString textUpToZero(const QByteArray& bytes) {
    const int zero = bytes.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero));
}

}  // namespace

QJsonObject JsonUtil::convertByteToJsonObj(const QByteArray& bytes, bool* ok) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        qDebug().noquote() << "convToJsonObj error : " + error.errorString();
        setOk(ok, false);
        return {};
    }
    setOk(ok, true);
    return doc.object();
}

QJsonArray JsonUtil::convertByteToJsonArr(const QByteArray& bytes, bool* ok) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        qDebug().noquote() << "convToJsonArr error : " + error.errorString();
        setOk(ok, false);
        return {};
    }
    setOk(ok, true);
    return doc.array();
}

QJsonObject JsonUtil::convertStringToJsonObj(const QString& text, bool* ok) {
    const QJsonDocument doc = QJsonDocument::fromJson(utf8UpToZero(text));
    const bool good = !doc.isNull() && doc.isObject();
    setOk(ok, good);
    return good ? doc.object() : QJsonObject();
}

QJsonArray JsonUtil::convertStringToJsonArr(const QString& text, bool* ok) {
    const QJsonDocument doc = QJsonDocument::fromJson(utf8UpToZero(text));
    const bool good = !doc.isNull() && doc.isArray();
    setOk(ok, good);
    return good ? doc.array() : QJsonArray();
}

QJsonObject JsonUtil::convertStdStringToJsonObj(const std::string& text, bool* ok) {
    return convertStringToJsonObj(QString::fromUtf8(text.data(), int(text.size())), ok);
}

QByteArray JsonUtil::convertJsonObjToByte(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray JsonUtil::convertJsonArrToByte(const QJsonArray& array) {
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

QString JsonUtil::convertJsonObjToString(const QJsonObject& object) {
    return textUpToZero(convertJsonObjToByte(object));
}

QString JsonUtil::convertJsonArrToString(const QJsonArray& array) {
    return textUpToZero(convertJsonArrToByte(array));
}

QString JsonUtil::convertJsonToString(const QJsonValue& value) {
    if (value.isObject()) {
        return convertJsonObjToString(value.toObject());
    }
    if (value.isArray()) {
        return convertJsonArrToString(value.toArray());
    }
    return QString();
}

QString JsonUtil::convertStringListToString(const QStringList& list) {
    return convertJsonArrToString(QJsonArray::fromStringList(list));
}

QStringList JsonUtil::convertStringToStringList(const QString& text, bool* ok) {
    return convertJsonArrToStringList(convertStringToJsonArr(text, ok));
}

QStringList JsonUtil::convertJsonArrToStringList(const QJsonArray& array) {
    QStringList out;
    for (const QJsonValue& value : array) {
        out << (value.isString() ? value.toString() : QString());
    }
    return out;
}

QList<QJsonObject> JsonUtil::convertJsonArrToList(const QJsonArray& array) {
    QList<QJsonObject> out;
    for (const QJsonValue& value : array) {
        out << (value.isObject() ? value.toObject() : QJsonObject());
    }
    return out;
}

QJsonArray JsonUtil::convertListToJsonArr(const QList<QJsonObject>& list) {
    QJsonArray out;
    for (const QJsonObject& object : list) {
        out.append(object);
    }
    return out;
}

bool JsonUtil::getBoolFromJsonObj(const QJsonObject& object, const QString& key, bool def) {
    const QJsonValue v = object.value(key);
    return v.isBool() ? v.toBool() : def;
}

int JsonUtil::getIntFromJsonObj(const QJsonObject& object, const QString& key, int def) {
    const QJsonValue v = object.value(key);
    if (!v.isDouble()) {
        return def;
    }
    const double d = v.toDouble();
    if (d != std::trunc(d) || d < std::numeric_limits<int>::min() ||
        d > std::numeric_limits<int>::max()) {
        return 0;
    }
    return int(d);
}

qint64 JsonUtil::getInt64FromJsonObj(const QJsonObject& object, const QString& key, qint64 def) {
    const QJsonValue v = object.value(key);
    if (!v.isDouble()) {
        return def;
    }
    const double d = std::trunc(v.toDouble());
    if (d >= 9223372036854775807.0) {
        return std::numeric_limits<qint64>::max();
    }
    if (d <= -9223372036854775808.0) {
        return std::numeric_limits<qint64>::min();
    }
    return qint64(d);
}

double JsonUtil::getDoubleFromJsonObj(const QJsonObject& object, const QString& key, double def) {
    const QJsonValue v = object.value(key);
    return v.isDouble() ? v.toDouble() : def;
}

QString JsonUtil::getStringFromJsonObj(const QJsonObject& object, const QString& key,
                                       const QString& def) {
    const QJsonValue v = object.value(key);
    return v.isString() ? v.toString() : def;
}

QJsonObject JsonUtil::getObjectFromJsonObj(const QJsonObject& object, const QString& key,
                                           const QJsonObject& def) {
    const QJsonValue v = object.value(key);
    return v.isObject() ? v.toObject() : def;
}

QJsonArray JsonUtil::getArrayFromJsonObj(const QJsonObject& object, const QString& key,
                                         const QJsonArray& def) {
    const QJsonValue v = object.value(key);
    return v.isArray() ? v.toArray() : def;
}

}  // namespace util
