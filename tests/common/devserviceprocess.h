#pragma once

#include <QJsonDocument>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace pendra::test {

// A pendra-devservice on free loopback ports, stopped with SIGTERM when the object goes.
class DevServiceProcess {
public:
    explicit DevServiceProcess(const QStringList& extraArgs = {});
    ~DevServiceProcess();

    bool isRunning() const { return m_apiPort > 0; }
    int apiPort() const { return m_apiPort; }
    int filePort() const { return m_filePort; }
    QString apiBase() const;
    QString fileBase() const;
    QUrl apiUrl(const QString& pathAndQuery) const { return QUrl(apiBase() + pathAndQuery); }
    // The secret the service printed at start; control requests carry it.
    const QString& controlSecret() const { return m_controlSecret; }
    // Sends a JSON object to a control path of the service; returns the HTTP status.
    int control(const QString& path, const QJsonObject& body);
    // GETs a control path and parses the JSON reply.
    QJsonDocument controlGet(const QString& path);
    // Points the preferences of this process at the service.
    void configureClient() const;
    // Creates (or updates) an account; returns its user id and token.
    std::pair<qint64, QString> addAccount(const QString& login, const QString& password,
                                          const QString& nickname = {});
    // Stops the service with SIGTERM; returns its exit code (-1 when it did not stop in time).
    int terminate();

private:
    QProcess m_process;
    int m_apiPort = 0;
    int m_filePort = 0;
    QString m_controlSecret;
};

} // namespace pendra::test
