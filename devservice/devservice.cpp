/*
 * Runs two cpp-httplib servers over a shared ServiceData. The API host serves sign-in pages, the
 * /v1/ note, notebook, attachment and mail paths, /_control/ paths that seed and inspect the data,
 * and loopback-only /_test/ paths with raw HTTP behaviours; a file host hands out attachment
 * bytes. Each API request first meets a pre-routing hook that guards control paths, logs the rest
 * and may inject a fault. Each reply then meets a post-routing hook that gzips JSON and may drip
 * the body out. Faults sit behind a mutex shared by all handler threads. Callers bind both ports,
 * serve each host, then stop.
 */
#include "devservice.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <cstdio>
#include <httplib.h>
#include <optional>
#include <thread>
#include <zlib.h>

using namespace Qt::StringLiterals;

namespace devservice {

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}
std::string ss(const QString& s) {
    return s.toStdString();
}

// Only IPv4 and IPv6 loopback peers count, including the IPv4-mapped IPv6 form.
bool isLoopback(const httplib::Request& req) {
    const std::string& a = req.remote_addr;
    return a == "127.0.0.1" || a == "::1" || a == "::ffff:127.0.0.1";
}

// Compares in time that does not depend on where the texts differ.
bool sameSecret(const std::string& given, const std::string& secret) {
    // An empty secret matches nothing, so control paths stay closed until setControlSecret is
    // given a non-empty one. A text of another length fails before the loop.
    if (secret.empty() || given.size() != secret.size())
        return false;
    unsigned char diff = 0;
    // ORs the XOR of every byte pair, so the result is zero only when every pair is equal.
    for (size_t i = 0; i < secret.size(); ++i)
        diff |= static_cast<unsigned char>(given[i] ^ secret[i]);
    return diff == 0;
}

// "application/json; charset=utf-8" gives "application/json".
QString mediaType(const std::string& contentType) {
    const QString type = qs(contentType);
    // Without a ';' the whole value is kept; the result is then trimmed and lowercased, so
    // "Application/JSON " also gives "application/json".
    return type.left(type.indexOf(u';') < 0 ? type.size() : type.indexOf(u';')).trimmed().toLower();
}

// A whole-number query parameter within [low, high]; nothing when missing, malformed or outside.
std::optional<qint64> boundedParam(const httplib::Request& req, const char* name, qint64 low,
                                   qint64 high) {
    bool ok = false;
    // A missing parameter reads as an empty string, which fails toLongLong and so gives nothing.
    const qint64 n = qs(req.get_param_value(name)).toLongLong(&ok);
    if (!ok || n < low || n > high)
        return std::nullopt;
    return n;
}

// What the test paths accept: enough for every transport test, too little to hurt the machine.
constexpr qint64 kMaxTestBytes = 64LL * 1024 * 1024;
// 64 MiB matches the payload limit set on both servers, and 30 seconds caps any one slow reply.
constexpr qint64 kMaxTestMs = 30000;

std::string htmlEscape(const QString& text) {
    return ss(text.toHtmlEscaped());
}

std::string alertPage(const QString& message) {
    // The message goes into a script string literal: JSON string syntax is valid there.
    const QByteArray literal = QJsonDocument(QJsonArray{message}).toJson(QJsonDocument::Compact);
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>登录</title></head><body>"
           "<script>alert(" +
           literal.mid(1, literal.size() - 2).toStdString() + ");</script></body></html>";
}

QByteArray gzipped(const QByteArray& data) {
    z_stream zs{};
    // 16 + MAX_WBITS asks zlib for a gzip header and trailer instead of a zlib wrapper.
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound plus a margin for the gzip header and trailer, so that a single Z_FINISH call
    // writes the whole stream.
    QByteArray out(qsizetype(deflateBound(&zs, uLong(data.size())) + 32), Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    // Trims the buffer to the bytes actually written.
    out.resize(qsizetype(zs.total_out));
    deflateEnd(&zs);
    return out;
}

// The "userId" a faulty service puts into note and notebook objects.
QJsonObject withUserId(QJsonObject o, const QString& fault) {
    // "missing" drops the field, "null" sets JSON null, and any other non-empty text is stored as
    // its number (0 when it is not one). An empty fault leaves the object as it is.
    if (fault == u"missing"_s)
        o.remove(u"userId"_s);
    else if (fault == u"null"_s)
        o.insert(u"userId"_s, QJsonValue::Null);
    else if (!fault.isEmpty())
        o.insert(u"userId"_s, fault.toLongLong());
    return o;
}

QJsonArray withUserId(QJsonArray list, const QString& fault) {
    // With an empty fault the list comes back unchanged, without being walked.
    if (!fault.isEmpty())
        for (qsizetype i = 0; i < list.size(); ++i)
            list[i] = withUserId(list[i].toObject(), fault);
    return list;
}

// The ids of a batch call from the raw target: each id is percent-encoded on its own and the
// list is joined with ",", so an id may hold any character.
QStringList batchIds(const httplib::Request& req) {
    // The raw target still holds the percent-encoding, so an encoded comma inside an id does not
    // split it; the query part is cut off first.
    QString target = qs(req.target);
    target = target.left(target.indexOf(u'?') < 0 ? target.size() : target.indexOf(u'?'));
    const QString prefix = u"/v1/notes//"_s;
    QStringList ids;
    // "/v1/notes//a%2Cb,c" gives the ids "a,b" and "c"; empty parts from doubled or trailing
    // commas are dropped.
    for (const QString& part : target.mid(prefix.size()).split(u',', Qt::SkipEmptyParts))
        ids.append(QUrl::fromPercentEncoding(part.toUtf8()));
    return ids;
}

QString cookieValue(const httplib::Request& req, const QString& name) {
    // Every Cookie header is searched and the first pair whose trimmed name matches wins. Parts
    // without '=' or with an empty name are skipped, and a missing cookie gives an empty string.
    for (size_t i = 0; i < req.get_header_value_count("Cookie"); ++i) {
        const QStringList pairs = qs(req.get_header_value("Cookie", i)).split(u';');
        for (const QString& pair : pairs) {
            const qsizetype eq = pair.indexOf(u'=');
            if (eq > 0 && pair.left(eq).trimmed() == name)
                return pair.mid(eq + 1).trimmed();
        }
    }
    return {};
}

QJsonObject parseObject(const std::string& body, bool* ok) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(body), &error);
    *ok = error.error == QJsonParseError::NoError && doc.isObject();
    return doc.object();
}

// JSON replies carry a charset, which keeps the library from compressing them; gzip them here
// when the client accepts it.
void gzipJson(const httplib::Request& req, httplib::Response& res) {
    // Skipped for empty bodies, bodies that already have an encoding, types not starting with
    // application/json, and clients whose Accept-Encoding lacks gzip.
    if (res.body.empty() || res.has_header("Content-Encoding") ||
        res.get_header_value("Content-Type").rfind("application/json", 0) != 0 ||
        req.get_header_value("Accept-Encoding").find("gzip") == std::string::npos)
        return;
    res.body = gzipped(QByteArray::fromStdString(res.body)).toStdString();
    res.set_header("Content-Encoding", "gzip");
    // The old length is removed before the compressed one is set, so only one Content-Length goes
    // out.
    res.headers.erase("Content-Length");
    res.set_header("Content-Length", std::to_string(res.body.size()));
}

// Sends the body, as it would have gone, one byte every ms milliseconds; control replies stay
// quick so that tests can switch the fault off.
void drip(const httplib::Request& req, httplib::Response& res, int ms) {
    // On the API host this runs after gzipJson, so the compressed bytes are what drips. A
    // 1000-byte body at 5 ms takes at least five seconds.
    if (ms <= 0 || res.body.empty() || req.path.rfind("/_control/", 0) == 0)
        return;
    // The body moves into a shared string, which the provider lambda keeps alive for the whole
    // reply.
    auto body = std::make_shared<std::string>(std::move(res.body));
    res.body.clear();
    const std::string type = res.get_header_value("Content-Type");
    res.headers.erase("Content-Type"); // set again with the provider
    res.set_content_provider(body->size(), type,
                             [body, ms](size_t offset, size_t, httplib::DataSink& sink) {
                                 std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                                 // Each call sleeps, then writes one byte at offset whatever
                                 // length was asked for; the library calls again with the next
                                 // offset until all size bytes are out.
                                 return sink.write(body->data() + offset, 1);
                             });
}

} // namespace

DevService::DevService(ServiceData& data)
    : m_data(data)
    , m_api(std::make_unique<httplib::Server>())
    , m_files(std::make_unique<httplib::Server>()) {
    // Both servers get the same settings, and each logs every request's method, target, status and
    // body size to stderr.
    for (httplib::Server* server : {m_api.get(), m_files.get()}) {
        // A high per-connection request cap, so long runs of keep-alive requests stay on one
        // connection.
        server->set_keep_alive_max_count(100000);
        server->set_tcp_nodelay(true);     // headers and body go out in separate writes
        server->set_keep_alive_timeout(2); // also bounds how long a stop waits for idle connections
        // Request bodies are limited to 64 MiB.
        server->set_payload_max_length(64 * 1024 * 1024);
        server->set_logger([](const httplib::Request& req, const httplib::Response& res) {
            std::fprintf(stderr, "%s %s %d %zu\n", req.method.c_str(), req.target.c_str(),
                         res.status, res.body.size());
        });
    }
    m_api->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        // Control requests are checked here, before any handler runs, and are never logged; every
        // other API request goes into the request log.
        if (req.path.rfind("/_control/", 0) == 0) {
            if (!controlAllowed(req)) {
                res.status = 403;
                res.set_content("control requests need the secret and a JSON body\n", "text/plain");
                return httplib::Server::HandlerResponse::Handled;
            }
        } else {
            logRequest(req);
        }
        // Handled stops routing with the reply already set. applyFaults returns false for anything
        // outside /v1/, so control paths go on to their handlers.
        return applyFaults(req, res) ? httplib::Server::HandlerResponse::Handled
                                     : httplib::Server::HandlerResponse::Unhandled;
    });
    m_api->set_post_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        // Order matters: the body is compressed first, then dripped in its compressed form.
        gzipJson(req, res);
        drip(req, res, faults().dripMs);
    });
    // The file host has no control guard and no injected faults. It only logs, and its replies can
    // still drip.
    m_files->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        logRequest(req);
        return httplib::Server::HandlerResponse::Unhandled;
    });
    m_files->set_post_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        drip(req, res, faults().dripMs);
    });
    routeSignIn();
    routeApi();
    routeControl();
    routeFiles();
}

DevService::~DevService() = default;

void DevService::setControlSecret(const QString& secret) {
    m_controlSecret = ss(secret);
}

void DevService::logRequest(const httplib::Request& req) {
    // Once 100000 entries are held, further requests go unrecorded; each entry keeps the method,
    // the path and the Authorization value.
    constexpr size_t kMaxLogged = 100000;
    std::lock_guard lock(m_requestLogMutex);
    if (m_requestLog.size() < kMaxLogged)
        m_requestLog.push_back({req.method, req.path, req.get_header_value("Authorization")});
}

bool DevService::controlAllowed(const httplib::Request& req) const {
    // A page in a browser can reach loopback too: it sends Origin (and Sec-Fetch-*) headers, and
    // without a preflight only form body types.
    if (!isLoopback(req) || req.has_header("Origin") || req.has_header("Sec-Fetch-Site") ||
        req.has_header("Sec-Fetch-Mode"))
        return false;
    const std::string type = req.get_header_value("Content-Type");
    // Any request other than a GET, or a GET that names a type, needs the media type
    // application/json; parameters such as charset are ignored.
    if ((req.method != "GET" || !type.empty()) && mediaType(type) != u"application/json"_s)
        return false;
    return sameSecret(req.get_header_value(kControlSecretHeader), m_controlSecret);
}

void DevService::setFaults(const Faults& faults) {
    std::lock_guard lock(m_faultsMutex);
    // Resetting m_calls makes failEvery and dropEvery count from the new setting: with failEvery
    // 3, the 3rd, 6th and 9th /v1/ calls after it fail.
    m_faults = faults;
    m_calls = 0;
}

Faults DevService::faults() {
    std::lock_guard lock(m_faultsMutex);
    // Returns a copy taken under the lock.
    return m_faults;
}

bool DevService::bind(const QString& host, int apiPort, int filePort) {
    const std::string h = ss(host);
    // Port 0 binds any free port and stores the one chosen; a given port is kept on success, and
    // -1 marks a failed bind.
    m_apiPort = apiPort == 0 ? m_api->bind_to_any_port(h)
                             : (m_api->bind_to_port(h, apiPort) ? apiPort : -1);
    m_filePort = filePort == 0 ? m_files->bind_to_any_port(h)
                               : (m_files->bind_to_port(h, filePort) ? filePort : -1);
    // True only when both servers are bound.
    return m_apiPort > 0 && m_filePort > 0;
}

void DevService::serveApi() {
    // Needs a successful bind(). Each serve call blocks until stop(), so serving both hosts at
    // once takes two threads.
    m_api->listen_after_bind();
}
void DevService::serveFiles() {
    m_files->listen_after_bind();
}

void DevService::stop() {
    m_api->stop();
    m_files->stop();
}

bool DevService::applyFaults(const httplib::Request& req, httplib::Response& res) {
    if (req.path.rfind("/v1/", 0) != 0)
        return false;
    // Counted before any fault is applied, so failed and dropped calls also show in apiCalls.
    ++m_apiCalls;
    const Faults f = faults();
    const int call = ++m_calls;
    // The latency applies to every /v1/ call, including calls that are then failed or dropped.
    if (f.latencyMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(f.latencyMs));
    // Failure is tested before the drop, so a call that both settings select gets the failure
    // reply.
    if (f.failEvery > 0 && call % f.failEvery == 0) {
        res.status = f.failStatus;
        res.set_content(R"({"message":"injected failure"})", "application/json");
        return true;
    }
    if (f.dropEvery > 0 && call % f.dropEvery == 0) {
        // Promise a body and close the connection before sending it.
        res.status = 200;
        // The provider returns false at once, so the library aborts the connection after the
        // headers have announced 1024 bytes.
        res.set_content_provider(1024, "application/json",
                                 [](size_t, size_t, httplib::DataSink&) { return false; });
        return true;
    }
    return false;
}

std::optional<Account> DevService::authorise(const httplib::Request& req, httplib::Response& res) {
    // The token is the whole Authorization value, with no scheme prefix.
    auto account = m_data.accountByToken(qs(req.get_header_value("Authorization")));
    // On failure the 401 is already in res, so callers only need to return.
    if (!account) {
        res.status = 401;
        res.set_content(R"({"message":"invalid or missing token"})", "application/json");
    }
    return account;
}

void DevService::sendJson(httplib::Response& res, const Reply& reply) {
    res.status = reply.status;
    // The notJson fault replaces only 200 replies with an HTML page, so error replies stay JSON.
    if (faults().notJson && reply.status == 200) {
        res.set_content("<html><body>Service temporarily unavailable</body></html>", "text/html");
        return;
    }
    res.set_content(QJsonDocument(reply.body).toJson(QJsonDocument::Compact).toStdString(),
                    "application/json; charset=utf-8");
}

void DevService::routeSignIn() {
    // The sign-in form, whose hidden __REQUESTTOKEN field must come back with the post.
    m_api->Get("/clientlogin.aspx", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>登录</title></head><body>
<form id="form" method="post" action="/clientlogin.aspx?client=desktop">
<input type="hidden" name="__REQUESTTOKEN" value="pendra-devservice">
<input type="text" id="ptname" name="ptname">
<input type="password" id="ptpwd" name="ptpwd">
<input type="submit" value="登录">
</form></body></html>)",
                        "text/html; charset=utf-8");
    });
    m_api->Post("/clientlogin.aspx", [this](const httplib::Request& req, httplib::Response& res) {
        // A browser submits every field of the form, the hidden one included.
        if (req.get_param_value("__REQUESTTOKEN") != "pendra-devservice") {
            // A post without the expected hidden token gets an alert page instead of a redirect.
            res.set_content(alertPage(u"页面已过期，请刷新后重试"_s), "text/html; charset=utf-8");
            return;
        }
        const QString login = qs(req.get_param_value("ptname"));
        const QString password = qs(req.get_param_value("ptpwd"));
        // Logins ending in @vxo are sent to the LoginVXO page before any password check.
        if (login.endsWith(u"@vxo"_s)) {
            res.set_redirect("/vxo/Login/LoginVXO.php");
            return;
        }
        const auto account = m_data.accountByLogin(login, password);
        if (!account) {
            res.set_content(alertPage(u"用户名或密码错误"_s), "text/html; charset=utf-8");
            return;
        }
        // A successful sign-in redirects to the result page with a ticket issued for the account.
        res.set_redirect(
            ss(u"/clientloginresult.aspx?ticket="_s + m_data.issueTicket(account->id)));
    });
    m_api->Get(
        "/clientloginresult.aspx", [this](const httplib::Request& req, httplib::Response& res) {
            // When redeemTicket gives no account, an alert page replaces the result.
            const auto account = m_data.redeemTicket(qs(req.get_param_value("ticket")));
            if (!account) {
                res.set_content(alertPage(u"登录已失效，请重新登录"_s), "text/html; charset=utf-8");
                return;
            }
            // userid, token and username go out inside result elements; token and nickname are
            // HTML-escaped, while the numeric id needs no escaping.
            res.set_content(
                "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body><result><userid>" +
                    std::to_string(account->id) + "</userid><token>" + htmlEscape(account->token) +
                    "</token><username>" + htmlEscape(account->nickname) +
                    "</username></result></body></html>",
                "text/html; charset=utf-8");
        });
    m_api->Get("/vxo/Login/LoginVXO.php", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(
            "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>"
            "<form id=\"vxo\"><input name=\"user\"><input name=\"pass\" type=\"password\"></form>"
            "</body></html>",
            "text/html; charset=utf-8");
    });
}

void DevService::routeApi() {
    using httplib::Request;
    using httplib::Response;
    // sendJson sets status 200 and, under notJson, the HTML page. Otherwise its placeholder body
    // is replaced here by the real document, so the fault reaches these paths too.
    auto json = [this](Response& res, const QJsonValue& value) {
        const QJsonDocument doc =
            value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
        sendJson(res, {200, {}});
        if (!faults().notJson)
            res.set_content(doc.toJson(QJsonDocument::Compact).toStdString(),
                            "application/json; charset=utf-8");
    };

    m_api->Get("/v1/metadata-and-note-categories", [this, json](const Request& req, Response& res) {
        if (auto a = authorise(req, res)) {
            QJsonArray metadata = m_data.metadata(a->id);
            // oddSummaryEntry adds an entry whose id is a number rather than text; the replyUserId
            // fault changes only the categories.
            if (faults().oddSummaryEntry)
                metadata.append(QJsonObject{{u"id"_s, 42}, {u"version"_s, u"1"_s}});
            json(res, QJsonObject{{u"metadata"_s, metadata},
                                  {u"categories"_s,
                                   withUserId(m_data.categories(a->id), faults().replyUserId)}});
        }
    });
    m_api->Get("/v1/account/metadata", [this, json](const Request& req, Response& res) {
        if (auto a = authorise(req, res))
            json(res, m_data.accountMetadata(a->id));
    });
    m_api->Get("/v1/note-categories", [this, json](const Request& req, Response& res) {
        if (auto a = authorise(req, res))
            json(res, m_data.categories(a->id));
    });
    m_api->Post("/v1/metadata", [this, json](const Request& req, Response& res) {
        if (auto a = authorise(req, res))
            json(res, QJsonObject{{u"metadata"_s,
                                   m_data.metadata(a->id, qs(req.get_param_value("categoryId")))}});
    });
    // The batch path has two slashes: "/v1/notes/" joined to the id list with "/".
    m_api->Get(R"(/v1/notes//(.*))", [this](const Request& req, Response& res) {
        auto a = authorise(req, res);
        if (!a)
            return;
        // Ids come from the raw target, not from the regex match, so each one is decoded on its
        // own.
        const QStringList ids = batchIds(req);
        // A batch that names the unservable note gets a truncated JSON array, whatever else it
        // asks for.
        if (!faults().unservableNote.isEmpty() && ids.contains(faults().unservableNote)) {
            res.set_content("{\"notes\": [", "application/json; charset=utf-8");
            return;
        }
        // Only batches of two or more ids get bytes that are not JSON; single-id requests are
        // answered normally.
        if (faults().undecodableBatch && ids.size() > 1) {
            res.set_content("\xff\xfe\xfd", "application/json; charset=utf-8");
            return;
        }
        QJsonArray notes = withUserId(m_data.notes(a->id, ids), faults().replyUserId);
        // Each extra note gets new content and its version with "x" appended, so a version "2"
        // becomes "2x".
        if (faults().extraBatchNotes) {
            // Every other note of the account, changed, as if the service mixed up replies.
            QStringList others;
            for (const QJsonValue& m : m_data.metadata(a->id))
                if (!ids.contains(m.toObject().value(u"id"_s).toString()))
                    others.append(m.toObject().value(u"id"_s).toString());
            for (const QJsonValue& v : m_data.notes(a->id, others)) {
                QJsonObject o = v.toObject();
                o.insert(u"content"_s, u"<p>not asked for</p>"_s);
                o.insert(u"version"_s, QString(o.value(u"version"_s).toString() + u"x"_s));
                notes.append(o);
            }
        }
        // Sets status 200 and, under notJson, the HTML page, which the return below leaves in
        // place.
        sendJson(res, {200, {}});
        if (faults().notJson)
            return;
        QByteArray body;
        if (faults().controlChars) {
            // Raw control characters inside strings, as a faulty service writes them.
            for (qsizetype i = 0; i < notes.size(); ++i) {
                QJsonObject n = notes[i].toObject();
                // A private-use character is put before each title. After serialising, its UTF-8
                // bytes are replaced by raw control characters, which QJsonDocument would
                // otherwise have escaped.
                n.insert(u"title"_s, QString(u"\uE000"_s + n.value(u"title"_s).toString()));
                notes[i] = n;
            }
            body = QJsonDocument(notes).toJson(QJsonDocument::Compact);
            body.replace("\xee\x80\x80", "\x01\t\n\x1f");
        } else {
            body = QJsonDocument(notes).toJson(QJsonDocument::Compact);
        }
        res.set_content(body.toStdString(), "application/json; charset=utf-8");
    });
    m_api->Get(R"(/v1/note/(.+))", [this](const Request& req, Response& res) {
        auto a = authorise(req, res);
        if (!a)
            return;
        std::optional<QString> password;
        // A header that is present but empty still passes an empty password, which differs from
        // passing none.
        if (req.has_header("X-Note-Password"))
            password = qs(req.get_header_value("X-Note-Password"));
        Reply reply = m_data.note(a->id, qs(req.matches[1]), password);
        if (reply.status == 200)
            reply.body = withUserId(reply.body, faults().replyUserId);
        sendJson(res, reply);
    });
    auto writeNote = [this](const Request& req, Response& res, const QString& id) {
        auto a = authorise(req, res);
        if (!a)
            return;
        // Counted after authorisation but before the body is checked, so rejected writes are
        // counted too.
        ++m_noteWrites;
        bool ok = false;
        const QJsonObject body = parseObject(req.body, &ok);
        if (!ok)
            return sendJson(res, Reply::error(400, u"the body is not a JSON object"_s));
        // An empty id, as sent by POST /v1/note, asks the data to create a note; If-Match and
        // X-Update-Control are passed on as read, and are empty when absent.
        Reply reply = m_data.writeNote(a->id, id, qs(req.get_header_value("If-Match")),
                                       qs(req.get_header_value("X-Update-Control")), body);
        const Faults f = faults();
        if (reply.status == 200) {
            if (f.writeReplyDelayMs > 0) // stored; the answer is late
                std::this_thread::sleep_for(std::chrono::milliseconds(f.writeReplyDelayMs));
            // shortWriteReply keeps only id and version; otherwise the replyUserId fault applies.
            if (f.shortWriteReply)
                reply.body = QJsonObject{{u"id"_s, reply.body.value(u"id"_s)},
                                         {u"version"_s, reply.body.value(u"version"_s)}};
            else
                reply.body = withUserId(reply.body, f.replyUserId);
        }
        sendJson(res, reply);
    };
    // Both write paths share writeNote and differ only in the id taken from the path.
    m_api->Post("/v1/note",
                [writeNote](const Request& req, Response& res) { writeNote(req, res, {}); });
    m_api->Post(R"(/v1/note/(.+))", [writeNote](const Request& req, Response& res) {
        writeNote(req, res, qs(req.matches[1]));
    });
    m_api->Delete(R"(/v1/note/(.+))", [this](const Request& req, Response& res) {
        if (auto a = authorise(req, res))
            sendJson(res, m_data.deleteNote(a->id, qs(req.matches[1]),
                                            qs(req.get_header_value("If-Match"))));
    });
    // Follows the same steps as writeNote, without the write counter or the reply faults.
    auto writeCategory = [this](const Request& req, Response& res, const QString& id) {
        auto a = authorise(req, res);
        if (!a)
            return;
        bool ok = false;
        const QJsonObject body = parseObject(req.body, &ok);
        if (!ok)
            return sendJson(res, Reply::error(400, u"the body is not a JSON object"_s));
        sendJson(res, m_data.writeCategory(a->id, id, qs(req.get_header_value("If-Match")), body));
    };
    m_api->Post("/v1/note-category", [writeCategory](const Request& req, Response& res) {
        writeCategory(req, res, {});
    });
    m_api->Post(R"(/v1/note-category/(.+))", [writeCategory](const Request& req, Response& res) {
        writeCategory(req, res, qs(req.matches[1]));
    });
    m_api->Delete(R"(/v1/note-category/(.+))", [this](const Request& req, Response& res) {
        if (auto a = authorise(req, res))
            sendJson(res, m_data.deleteCategory(a->id, qs(req.matches[1]),
                                                qs(req.get_header_value("If-Match"))));
    });
    m_api->Post("/v1/note-attachment", [this](const Request& req, Response& res) {
        auto a = authorise(req, res);
        if (!a)
            return;
        // Needs a multipart body with both parts: attachment holds the JSON description and file
        // holds the bytes.
        if (!req.is_multipart_form_data() || !req.has_file("attachment") || !req.has_file("file"))
            return sendJson(res,
                            Reply::error(400, u"expected the parts \"attachment\" and \"file\""_s));
        bool ok = false;
        const QJsonObject description = parseObject(req.get_file_value("attachment").content, &ok);
        if (!ok)
            return sendJson(res, Reply::error(400, u"the attachment part is not a JSON object"_s));
        sendJson(res, m_data.addAttachment(
                          a->id, description,
                          QByteArray::fromStdString(req.get_file_value("file").content)));
    });
    m_api->Delete(R"(/v1/note-attachment/(.+))", [this](const Request& req, Response& res) {
        if (auto a = authorise(req, res))
            sendJson(res, m_data.deleteAttachment(a->id, qs(req.matches[1]),
                                                  qs(req.get_header_value("If-Match"))));
    });
    m_api->Post("/v1/email", [this](const Request& req, Response& res) {
        auto a = authorise(req, res);
        if (!a)
            return;
        bool ok = false;
        const QJsonObject mail = parseObject(req.body, &ok);
        // A body that is not an object, or that has no address, is rejected with 400.
        if (!ok || mail.value(u"address"_s).toString().isEmpty())
            return sendJson(res, Reply::error(400, u"a mail needs an address"_s));
        m_data.recordMail(a->id, mail);
        // The mail is recorded for /_control/mails, and the reply has no body.
        res.status = 204;
    });
}

void DevService::routeFiles() {
    // Only ids without a slash match this route.
    m_files->Get(R"(/files/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
        // A request without the cookie .iLeafVisiting=true gets 403 before the token is even read.
        if (cookieValue(req, u".iLeafVisiting"_s) != u"true"_s) {
            res.status = 403;
            return;
        }
        QString token = qs(req.get_header_value("Authorization"));
        // When there is no Authorization header, the token may come as the auth query parameter.
        if (token.isEmpty())
            token = qs(req.get_param_value("auth"));
        const auto account = m_data.accountByToken(token);
        if (!account) {
            res.status = 401;
            return;
        }
        // Files are looked up by id in the database, never by a path on disk.
        const auto bytes = m_data.attachmentFile(account->id, qs(req.matches[1]));
        if (!bytes) {
            res.status = 404;
            return;
        }
        res.set_content(bytes->toStdString(), "application/octet-stream");
    });
}

void DevService::routeControl() {
    using httplib::Request;
    using httplib::Response;
    // Test paths answer loopback clients only (control paths are guarded before routing).
    auto local = [](auto handler) {
        // Wraps a handler so that non-loopback peers get 403 with no body; control paths must also
        // pass controlAllowed in the pre-routing hook.
        return [handler](const Request& req, Response& res) {
            if (!isLoopback(req)) {
                res.status = 403;
                return;
            }
            handler(req, res);
        };
    };
    m_api->Post("/_control/faults", local([this](const Request& req, Response& res) {
                    bool ok = false;
                    const QJsonObject o = parseObject(req.body, &ok);
                    if (!ok) {
                        res.status = 400;
                        return;
                    }
                    // Every post replaces the whole fault set: fields left out go back to 0, false
                    // or empty, and failStatus defaults to 500.
                    Faults f;
                    f.latencyMs = o.value(u"latencyMs"_s).toInt();
                    f.failEvery = o.value(u"failEvery"_s).toInt();
                    f.failStatus = o.value(u"failStatus"_s).toInt(500);
                    f.dropEvery = o.value(u"dropEvery"_s).toInt();
                    f.controlChars = o.value(u"controlChars"_s).toBool();
                    f.notJson = o.value(u"notJson"_s).toBool();
                    f.undecodableBatch = o.value(u"undecodableBatch"_s).toBool();
                    f.oddSummaryEntry = o.value(u"oddSummaryEntry"_s).toBool();
                    f.extraBatchNotes = o.value(u"extraBatchNotes"_s).toBool();
                    f.shortWriteReply = o.value(u"shortWriteReply"_s).toBool();
                    f.replyUserId = o.value(u"replyUserId"_s).toString();
                    f.writeReplyDelayMs = o.value(u"writeReplyDelayMs"_s).toInt();
                    f.unservableNote = o.value(u"unservableNote"_s).toString();
                    f.dripMs = o.value(u"dripMs"_s).toInt();
                    // This also restarts the call count that failEvery and dropEvery use.
                    setFaults(f);
                    res.status = 204;
                }));
    m_api->Post("/_control/account", local([this](const Request& req, Response& res) {
                    bool ok = false;
                    const QJsonObject o = parseObject(req.body, &ok);
                    const QString login = o.value(u"login"_s).toString();
                    if (!ok || login.isEmpty()) {
                        res.status = 400;
                        return;
                    }
                    // ensureAccount runs before the lookup, and the nickname defaults to the
                    // login.
                    m_data.ensureAccount(login, o.value(u"password"_s).toString(),
                                         o.value(u"nickname"_s).toString(login));
                    const auto a = m_data.accountByLogin(login, o.value(u"password"_s).toString());
                    // When the lookup fails, the reply still comes, with userId 0 and an empty
                    // token.
                    res.set_content(
                        QJsonDocument(QJsonObject{{u"userId"_s, a ? a->id : 0},
                                                  {u"token"_s, a ? a->token : QString()}})
                            .toJson(QJsonDocument::Compact)
                            .toStdString(),
                        "application/json");
                }));
    m_api->Post("/_control/seed", local([this](const Request& req, Response& res) {
                    bool ok = false;
                    const QJsonObject o = parseObject(req.body, &ok);
                    const auto a = m_data.accountByToken(o.value(u"token"_s).toString());
                    if (!ok || !a) {
                        res.status = 400;
                        return;
                    }
                    // bytes defaults to 2000 when it is not given.
                    m_data.seed(a->id, o.value(u"notebooks"_s).toInt(), o.value(u"notes"_s).toInt(),
                                o.value(u"bytes"_s).toInt(2000));
                    res.status = 204;
                }));
    m_api->Post("/_control/rename-note", local([this](const Request& req, Response& res) {
                    bool ok = false;
                    const QJsonObject o = parseObject(req.body, &ok);
                    const auto a = m_data.accountByToken(o.value(u"token"_s).toString());
                    // 204 only when the body parses, the token names an account and renameNote
                    // succeeds; every other case gets 400.
                    res.status = ok && a &&
                                         m_data.renameNote(a->id, o.value(u"from"_s).toString(),
                                                           o.value(u"to"_s).toString())
                                     ? 204
                                     : 400;
                }));
    m_api->Get("/_control/stats", local([this](const Request&, Response& res) {
                   // noteWrites counts every authorised write call and apiCalls every /v1/
                   // request, faulted ones included.
                   res.set_content(QJsonDocument(QJsonObject{{u"noteWrites"_s, m_noteWrites.load()},
                                                             {u"apiCalls"_s, m_apiCalls.load()}})
                                       .toJson(QJsonDocument::Compact)
                                       .toStdString(),
                                   "application/json");
               }));
    m_api->Get("/_control/requests", local([this](const Request&, Response& res) {
                   QJsonArray list;
                   {
                       // The log is copied under the lock, and the JSON is written after the lock
                       // is released.
                       std::lock_guard lock(m_requestLogMutex);
                       for (const LoggedRequest& r : m_requestLog)
                           list.append(QJsonObject{{u"method"_s, qs(r.method)},
                                                   {u"path"_s, qs(r.path)},
                                                   {u"token"_s, qs(r.token)}});
                   }
                   res.set_content(QJsonDocument(list).toJson(QJsonDocument::Compact).toStdString(),
                                   "application/json");
               }));
    m_api->Get("/_control/mails", local([this](const Request&, Response& res) {
                   res.set_content(
                       QJsonDocument(m_data.mails()).toJson(QJsonDocument::Compact).toStdString(),
                       "application/json");
               }));

    // Raw HTTP behaviours the transport tests need.
    auto echo = local([](const Request& req, Response& res) {
        QJsonObject headers;
        // Header names are lowercased, and of two headers with the same name only the last is
        // kept. The body comes back as base64 so that any bytes survive.
        for (const auto& [k, v] : req.headers)
            headers.insert(qs(k).toLower(), qs(v));
        res.set_content(
            QJsonDocument(
                QJsonObject{{u"method"_s, qs(req.method)},
                            {u"path"_s, qs(req.path)},
                            {u"headers"_s, headers},
                            {u"body"_s,
                             QString::fromLatin1(QByteArray::fromStdString(req.body).toBase64())}})
                .toJson(QJsonDocument::Compact)
                .toStdString(),
            "application/json");
    });
    // One handler serves GET, POST and DELETE.
    m_api->Get("/_test/echo", echo);
    m_api->Post("/_test/echo", echo);
    m_api->Delete("/_test/echo", echo);
    m_api->Get("/_test/big", local([](const Request& req, Response& res) {
                   const auto n = boundedParam(req, "bytes", 0, kMaxTestBytes);
                   if (!n) {
                       res.status = 400;
                       return;
                   }
                   // ?bytes=1000 returns 1000 'x' characters; a value that is missing, malformed
                   // or above 64 MiB gives 400.
                   res.set_content(std::string(size_t(*n), 'x'), "text/plain");
               }));
    m_api->Get("/_test/slow", local([](const Request& req, Response& res) {
                   const auto ms = boundedParam(req, "ms", 0, kMaxTestMs);
                   if (!ms) {
                       res.status = 400;
                       return;
                   }
                   // Holds the handler thread for the given time, at most 30 seconds.
                   std::this_thread::sleep_for(std::chrono::milliseconds(*ms));
                   res.set_content("slow", "text/plain");
               }));
    m_api->Get("/_test/gzip-bad", local([](const Request&, Response& res) {
                   // Claims gzip for plain text, so any decoder must fail on it.
                   res.set_header("Content-Encoding", "gzip");
                   res.set_content("this is not gzip at all", "application/octet-stream");
               }));
    m_api->Get("/_test/gzip-truncated", local([](const Request&, Response& res) {
                   QByteArray z = gzipped(QByteArray(4000, 'z') + "end");
                   // A gzip trailer is eight bytes, so cutting twelve also removes the end of the
                   // compressed data, and the stream cannot complete.
                   z.chop(12);
                   res.set_header("Content-Encoding", "gzip");
                   res.set_content(z.toStdString(), "application/octet-stream");
               }));
    m_api->Get("/_test/set-cookie", local([](const Request& req, Response& res) {
                   // Name and value come from the query exactly as given, with Path=/ added.
                   res.set_header("Set-Cookie", req.get_param_value("name") + "=" +
                                                    req.get_param_value("value") + "; Path=/");
                   res.set_content("ok", "text/plain");
               }));
    m_api->Get("/_test/redirect", local([](const Request& req, Response& res) {
                   // Redirects to whatever target the to parameter names.
                   res.set_redirect(req.get_param_value("to"));
               }));
    m_api->Get("/_test/text", local([](const Request& req, Response& res) {
                   // The reply bytes are the hex parameter decoded; a charset parameter, when
                   // given, is added to the type.
                   const QByteArray bytes =
                       QByteArray::fromHex(QByteArray::fromStdString(req.get_param_value("hex")));
                   const std::string cs = req.get_param_value("charset");
                   res.set_content(bytes.toStdString(),
                                   cs.empty() ? "text/plain" : "text/plain; charset=" + cs);
               }));
    // Also on the file host, where attachment files come from.
    const auto status = local([](const Request& req, Response& res) {
        // code=404 answers 404; a code that is missing, malformed or outside 200 to 599 answers
        // 400.
        res.status = int(boundedParam(req, "code", 200, 599).value_or(400));
        res.set_content("status", "text/plain");
    });
    m_api->Get("/_test/status", status);
    m_files->Get("/_test/status", status);
}

} // namespace devservice
