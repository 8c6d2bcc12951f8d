#include "imageviewer/tallic/log_http_client.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include "imageviewer/tallic/log_const.h"

namespace log_statistics {

LogHttpClient::LogHttpClient(QObject* parent)
    : QObject(parent), m_manager(new QNetworkAccessManager(this)) {}

LogHttpClient::~LogHttpClient() {
    // Replies still running must not call completions of an owner that is going away.
    for (QNetworkReply* reply : m_manager->findChildren<QNetworkReply*>()) {
        reply->disconnect();
        reply->abort();
    }
}

void LogHttpClient::setTimeouts(int sendMs, int receiveMs) {
    m_totalTimeout = (sendMs > 0 ? sendMs : 0) + (receiveMs > 0 ? receiveMs : 0);
}

QByteArray LogHttpClient::buildMultipartBody(const QByteArray& body) {
    return log_const::multipartHead() + body + log_const::multipartTail();
}

bool LogHttpClient::responseOk(const QByteArray& reply) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(reply, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return false;
    }
    const QJsonValue code = doc.object().value(QStringLiteral("errno"));
    return code.isDouble() && code.toDouble() == 0.0;
}

QByteArray LogHttpClient::cookieValue(const QString& account) {
    const int colon = account.indexOf(QLatin1Char(':'));
    return (colon < 0 ? account : account.mid(colon + 1)).trimmed().toUtf8();
}

void LogHttpClient::post(const QString& url, const QString& account, const QByteArray& body,
                         Completion done) {
    QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
    request.setRawHeader("Accept", "*/*");
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArray(log_const::kMultipartContentType));
    if (!account.isEmpty()) {
        request.setRawHeader("Cookie", cookieValue(account));
    }
    QNetworkReply* reply = m_manager->post(request, buildMultipartBody(body));
    if (m_totalTimeout > 0) {
        auto* timer = new QTimer(reply);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, reply, [reply] {
            if (reply->isRunning()) {
                reply->abort();
            }
        });
        timer->start(m_totalTimeout);
    }
    connect(reply, &QNetworkReply::finished, this, [reply, done = std::move(done)] {
        const QByteArray answer = reply->readAll();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool success = reply->error() == QNetworkReply::NoError && status == 200 &&
                             responseOk(answer);
        reply->deleteLater();
        if (done) {
            done(success, status);
        }
    });
}

}  // namespace log_statistics
