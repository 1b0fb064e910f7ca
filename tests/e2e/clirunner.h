/*
 * Runs the pendra-cli binary as a separate machine. Each CliRunner owns a temporary folder and an
 * environment whose XDG data and config paths point into it, so runners never share a store or
 * settings. start() launches a command with that environment, writes its stdin and closes it.
 * finish() waits, kills the process on timeout and collects the exit code and both output streams.
 * run() chains the two, and connect() sets both hosts and signs in with three runs, stopping at
 * the first that fails.
 */
#pragma once

#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace pendra::test {

// One pendra-cli "machine": its own data and config folders.
class CliRunner {
public:
    struct Result {
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
        // stdout that is not JSON parses to a null document, whose array() or object() is simply
        // empty.
        QJsonDocument json() const { return QJsonDocument::fromJson(out); }
    };

    CliRunner() {
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
    }
    QString dataFolder() const { return m_dir.filePath(QStringLiteral("data/zazava")); }
    QString storePath() const { return dataFolder() + QStringLiteral("/zazava.storedata"); }
    QString path(const QString& name) const { return m_dir.filePath(name); }

    Result run(const QStringList& args, const QByteArray& input = {}, int timeoutMs = 60000) const {
        auto p = start(args, input);
        // A process that did not start yields a default Result, exit code -1 and empty output.
        return p ? finish(*p, timeoutMs) : Result();
    }
    // Starts a command and returns at once (null when it did not start); finish() collects it.
    std::unique_ptr<QProcess> start(const QStringList& args, const QByteArray& input = {}) const {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(m_env);
        p->start(QStringLiteral(PENDRA_CLI_PATH), args);
        if (!p->waitForStarted(10000))
            return nullptr;
        p->write(input);
        // Closing stdin after writing lets a command that reads its input see the end instead of
        // waiting for more.
        p->closeWriteChannel();
        return p;
    }
    static Result finish(QProcess& p, int timeoutMs = 60000) {
        Result r;
        // On timeout the process is killed and waited for again so its exit status is settled
        // before it is read.
        if (!p.waitForFinished(timeoutMs)) {
            p.kill();
            p.waitForFinished();
        }
        // A crash or kill reports -1 instead of the exit code, so a killed run never reads as 0.
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        return r;
    }
    // Points this machine at the service and signs in.
    bool connect(const QString& apiBase, const QString& fileBase, const QString& login,
                 const QString& password) const {
        return run({QStringLiteral("config"), QStringLiteral("set"),
                    QStringLiteral("PENDRA_API_HOST"), apiBase})
                       .exitCode == 0 &&
               run({QStringLiteral("config"), QStringLiteral("set"),
                    QStringLiteral("PENDRA_FILE_HOST"), fileBase})
                       .exitCode == 0 &&
               run({QStringLiteral("signin"), login}, password.toUtf8() + '\n').exitCode == 0;
    }
    QProcessEnvironment environment() const { return m_env; }

private:
    QTemporaryDir m_dir;
    QProcessEnvironment m_env;
};

} // namespace pendra::test
