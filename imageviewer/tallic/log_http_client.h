#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

class QNetworkAccessManager;

namespace log_statistics {

// Posts one statistics body as multipart form data. Lives on the thread that made it; the
// completion runs there, once per request.
class LogHttpClient : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(bool success, int httpStatus)>;

    explicit LogHttpClient(QObject* parent = nullptr);
    ~LogHttpClient() override;

    void setTimeouts(int sendMs, int receiveMs);
    int totalTimeout() const { return m_totalTimeout; }
    void post(const QString& url, const QString& account, const QByteArray& body,
              Completion done);

    static QByteArray buildMultipartBody(const QByteArray& body);
    // Accepted only when the reply is a JSON object whose "errno" is the number 0.
    static bool responseOk(const QByteArray& reply);
    // The Cookie header value of an account text ("Cookie: TMUSS=b" gives "TMUSS=b").
    static QByteArray cookieValue(const QString& account);

private:
    QNetworkAccessManager* m_manager;
    int m_totalTimeout = 0;
};

}  // namespace log_statistics
