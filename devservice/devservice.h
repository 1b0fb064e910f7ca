#pragma once

#include "servicedata.h"

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace devservice {

// Faults the tests switch on at start or through POST /_control/faults.
struct Faults {
    int latencyMs = 0; // added before every /v1/ reply
    int failEvery = 0; // every Nth /v1/ call answers failStatus
    int failStatus = 500;
    int dropEvery = 0;             // every Nth /v1/ call closes the connection after the headers
    bool controlChars = false;     // raw control characters inside batch reply strings
    bool notJson = false;          // /v1/ replies that are not JSON
    bool undecodableBatch = false; // batch replies for several ids that are not valid UTF-8
    bool oddSummaryEntry = false;  // the summary lists one more entry, whose id is a number
    bool extraBatchNotes = false;  // batch replies also carry the account's other notes, altered
    bool shortWriteReply = false;  // note write replies carry only "id" and "version"
    QString replyUserId;           // "userId" of notes and notebooks: "null", "missing" or a number
    int writeReplyDelayMs = 0;     // a note write answers this long after it is stored
    QString unservableNote;        // batch answers that include this note id are not JSON
    int dripMs = 0;                // bodies (not of /_control/) go out a byte every N ms
};

// The API host (sign-in pages and every /v1/ call) and the file host, each an HTTP server.
class DevService {
public:
    // The header that carries the control secret on every /_control/ request.
    static constexpr const char* kControlSecretHeader = "X-Control-Secret";

    explicit DevService(ServiceData& data);
    ~DevService();

    // The secret every /_control/ request must present; set before serving.
    void setControlSecret(const QString& secret);

    void setFaults(const Faults& faults);
    Faults faults();
    // Binds both servers (port 0 picks a free one); returns false when a port is taken.
    bool bind(const QString& host, int apiPort, int filePort);
    int apiPort() const { return m_apiPort; }
    int filePort() const { return m_filePort; }
    // Serves until stop(); call from two threads, one per server.
    void serveApi();
    void serveFiles();
    void stop();

private:
    void routeSignIn();
    void routeApi();
    void routeFiles();
    void routeControl();
    bool applyFaults(const httplib::Request& req, httplib::Response& res);
    // A control request from the holder of the secret, not from a web page.
    bool controlAllowed(const httplib::Request& req) const;
    std::optional<Account> authorise(const httplib::Request& req, httplib::Response& res);
    void sendJson(httplib::Response& res, const Reply& reply);

    ServiceData& m_data;
    std::unique_ptr<httplib::Server> m_api;
    std::unique_ptr<httplib::Server> m_files;
    std::mutex m_faultsMutex;
    Faults m_faults;
    std::atomic<int> m_calls{0};
    std::atomic<int> m_noteWrites{0};
    std::atomic<int> m_apiCalls{0};
    // Method, path and Authorization value of every request but the control ones, oldest first
    // (bounded), so tests can tell which account's token each call carried.
    struct LoggedRequest {
        std::string method, path, token;
    };
    void logRequest(const httplib::Request& req);
    std::mutex m_requestLogMutex;
    std::vector<LoggedRequest> m_requestLog;
    int m_apiPort = 0;
    int m_filePort = 0;
    std::string m_controlSecret;
};

} // namespace devservice
