// A first synchronisation that downloads 10,000 notes (2 KB of HTML each, 50 notebooks) from
// pendra-devservice on loopback, against the same batch requests made with one reused libcurl
// handle; then a second synchronisation with nothing changed, against its two requests alone.
#include "../benchutil.h"
#include "base/notificationcenter.h"
#include "base/notificationnames.h"
#include "base/preferences.h"
#include "base/servicehosts.h"
#include "net/asihttprequest.h"
#include "session/ileaf.h"
#include "store/ioutils.h"
#include "store/pendrastorage.h"
#include "sync/pendrahttpapiv2.h"
#include "sync/pendrasynctask.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <curl/curl.h>

using namespace pendra;
using namespace pendra::bench;
using namespace Qt::StringLiterals;

namespace {

// A call to the service; one to a control path carries the service's secret.
QJsonDocument call(const QUrl& url, const QByteArray& method, const QJsonObject& body = {},
                   const QString& token = {}, const QString& controlSecret = {}) {
    // One blocking request per call, with cookies not kept, so no request carries state over from
    // an earlier one.
    ASIHTTPRequest r(url);
    r.setRequestMethod(QString::fromLatin1(method));
    r.setUseCookiePersistence(false);
    if (!token.isEmpty())
        r.addRequestHeader(u"Authorization"_s, token);
    // The secret header is what lets /_control/ paths through the service's check.
    if (!controlSecret.isEmpty())
        r.addRequestHeader(u"X-Control-Secret"_s, controlSecret);
    // POST bodies are compact JSON sent with a JSON Content-Type, the only body type the control
    // paths accept.
    if (method == "POST") {
        r.addRequestHeader(u"Content-Type"_s, u"application/json"_s);
        r.setPostBody(QJsonDocument(body).toJson(QJsonDocument::Compact));
    }
    r.startSynchronous();
    // A reply that is not JSON gives a null document, whose object() is empty.
    return QJsonDocument::fromJson(r.responseData());
}

// One synchronisation of the current account; milliseconds, or -1 when it did not complete.
double syncOnce() {
    QEventLoop loop;
    QObject observer;
    bool done = false;
    // The observer is registered before the sync starts so that a quick finish is not missed; done
    // becomes true only when the notification carries userInfo.
    NotificationCenter::defaultCenter().addObserver(&observer, notifications::kSyncNoteFinish,
                                                    [&](const Notification& n) {
                                                        done = n.userInfo.has_value();
                                                        loop.quit();
                                                    });
    QElapsedTimer t;
    t.start();
    iLeaf::shareInstance().startSyncRealAction();
    loop.exec();
    // Taken when the finish notification arrives, so the wait for pending tasks below is not
    // included.
    const double ms = double(t.nsecsElapsed()) / 1e6;
    NotificationCenter::defaultCenter().removeObserver(&observer);
    // Polls in 10 ms slices until no account has a pending task, so the next sync starts with an
    // idle client.
    while (!iLeaf::shareInstance().pendingTaskUserNames().isEmpty())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done ? ms : -1;
}

// Times GETs of the given paths, each once, through one reused curl handle.
double curlRequests(const QString& base, const QStringList& paths, const QString& token) {
    CURL* curl = curl_easy_init();
    const QByteArray auth = "Authorization: " + token.toUtf8();
    // The Authorization header carries the bare token, just as call() sends it.
    curl_slist* headers = curl_slist_append(nullptr, auth.constData());
    headers = curl_slist_append(headers, "Accept-Encoding: gzip");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &curlDiscard);
    // CURLOPT_ACCEPT_ENCODING makes libcurl decompress the gzip replies, so the reference pays for
    // decoding too.
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip");
    QElapsedTimer t;
    // Handle and header setup fall outside the timed span, and the reused handle keeps its
    // connection from one path to the next.
    t.start();
    for (const QString& p : paths) {
        const QByteArray url = (base + p).toUtf8();
        curl_easy_setopt(curl, CURLOPT_URL, url.constData());
        curl_easy_perform(curl);
    }
    const double ms = double(t.nsecsElapsed()) / 1e6;
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return ms;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The defaults are 10,000 notes, 50 notebooks and 3 rounds.
    const int notes = intArg(argc, argv, "--notes", 10000);
    const int notebooks = intArg(argc, argv, "--notebooks", 50);
    const int rounds = intArg(argc, argv, "--rounds", 3);
    QTemporaryDir dir;
    // Data and configuration both live under the temporary folder, which is removed when dir goes
    // out of scope.
    qputenv("XDG_DATA_HOME", (dir.path() + u"/data"_s).toUtf8());
    qputenv("XDG_CONFIG_HOME", (dir.path() + u"/config"_s).toUtf8());

    QProcess service;
    QString secret;
    const auto [port, filePort] =
        startDevService(service, QStringLiteral(PENDRA_DEVSERVICE_PATH), &secret);
    if (port <= 0) {
        std::fprintf(stderr, "bench-sync: pendra-devservice did not start\n");
        return 1;
    }
    const QString base = u"http://127.0.0.1:%1"_s.arg(port);
    // Creates the account through a control path; the reply holds its userId and token.
    const QJsonObject account =
        call(QUrl(base + u"/_control/account"_s), "POST",
             {{u"login"_s, u"bench"_s}, {u"password"_s, u"pw"_s}}, {}, secret)
            .object();
    const QString token = account.value(u"token"_s).toString();
    call(
        QUrl(base + u"/_control/seed"_s), "POST",
        {{u"token"_s, token}, {u"notebooks"_s, notebooks}, {u"notes"_s, notes}, {u"bytes"_s, 2000}},
        {}, secret);
    std::printf("service holds %d notes of 2 KB in %d notebooks\n", notes, notebooks);

    // Points the client's API and file hosts at the local service.
    Preferences::standard().setObject(base, servicehosts::kApiHostKey);
    Preferences::standard().setObject(u"http://127.0.0.1:%1"_s.arg(filePort),
                                      servicehosts::kFileHostKey);
    // A client that has never synchronised: its own data folder, the account signed in.
    const qint64 userId = account.value(u"userId"_s).toInteger();
    // Each round uses its own data-<round> folder, so every first sync starts from an empty store.
    // The storage is closed and the user set again so that it reopens there.
    auto freshClient = [&](int round) {
        qputenv("XDG_DATA_HOME", (dir.path() + u"/data-%1"_s.arg(round)).toUtf8());
        IOUtils::resetApplicationDocumentsDirectory();
        PendraStorage::shareInstanse().close();
        const auto user = PendraStorage::loginUserInfoByDict({{u"id"_s, userId},
                                                              {u"token"_s, token},
                                                              {u"nickName"_s, u"bench"_s},
                                                              {u"loginname"_s, u"bench"_s}});
        iLeaf::shareInstance().setCurrentUser(user);
    };
    iLeaf::shareInstance().useServiceSync();
    // Reads the service's count of /v1/ requests; the stats path itself is not counted.
    auto apiCalls = [&] {
        return call(QUrl(base + u"/_control/stats"_s), "GET", {}, {}, secret)
            .object()
            .value(u"apiCalls"_s)
            .toInt();
    };

    // The reference: the same batch requests, ten ids each, through one curl handle.
    QStringList ids;
    for (const QJsonValue& m :
         call(QUrl(base + u"/v1/metadata-and-note-categories"_s), "GET", {}, token)
             .object()
             .value(u"metadata"_s)
             .toArray())
        ids.append(m.toObject().value(u"id"_s).toString());
    QStringList batches;
    // Ten ids per batch: 10,000 ids give 1,000 paths, and 25 ids give three (10, 10 and 5).
    for (qsizetype i = 0; i < ids.size(); i += 10)
        batches.append(u"/v1/notes//"_s + ids.mid(i, 10).join(u','));

    // Each round: a first sync into a new data folder, then the reference right after it, so
    // that the machine's mood of the moment weighs on both alike.
    QList<double> firsts, references, firstRatios;
    int firstCalls = 0;
    for (int round = 0; round < rounds; ++round) {
        freshClient(round);
        const int before = apiCalls();
        const double first = syncOnce();
        if (first < 0)
            return 1;
        // Only the last round's count is kept, and that is the one printed.
        firstCalls = apiCalls() - before;
        // The curl reference runs after the count was taken, so its requests do not enter
        // firstCalls.
        const double reference = curlRequests(base, batches, token);
        firsts.append(first);
        references.append(reference);
        // Each round's ratio uses its own pair of timings; the median of these is printed
        // alongside the ratio of the medians.
        firstRatios.append(first / reference);
    }
    // This is peak memory after the first syncs only.
    const double rss = peakRssMiB();

    // The second sync, nothing changed, alternating with its two requests alone.
    QList<double> seconds, twoRequests, secondRatios;
    const int beforeSecond = apiCalls();
    int secondRuns = 0;
    // There are 2 * rounds + 2 runs and the first is a warm-up, so 3 rounds give 8 runs and 7
    // samples.
    for (int i = 0; i <= 2 * rounds + 1; ++i) {
        // These syncs run on the last round's client, which has already synchronised once.
        const double ours = syncOnce();
        ++secondRuns;
        QElapsedTimer t;
        t.start();
        curlRequests(base, {u"/v1/metadata-and-note-categories"_s, u"/v1/account/metadata"_s},
                     token);
        const double reference = double(t.nsecsElapsed()) / 1e6;
        if (i == 0)
            continue; // warm-up
        seconds.append(ours);
        twoRequests.append(reference);
        secondRatios.append(ours / reference);
    }
    // Every run, the warm-up included, also sent two /v1/ requests through curl, and the service
    // counts those. For 8 runs and a growth of 32 the result is (32 - 16) / 8 = 2 per sync.
    const int secondCalls = (apiCalls() - beforeSecond - 2 * secondRuns) / secondRuns;
    stopDevService(service);

    std::printf("first sync: %d requests (%lld batches of at most 10 ids); %d rounds, medians\n",
                firstCalls, qint64(batches.size()), rounds);
    printRow(u"first sync vs the batch requests with curl alone"_s, median(firsts),
             median(references), u"ms"_s);
    std::printf("median of the rounds' own ratios: %.2f (target <= 1.50)\n", median(firstRatios));
    std::printf("peak RSS of the run: %.1f MiB (target < 150)\n", rss);
    std::printf("second sync: %d requests (target: exactly 2)\n", secondCalls);
    printRow(u"second sync vs its two requests alone"_s, median(seconds), median(twoRequests),
             u"ms"_s);
    std::printf("median of the runs' own ratios: %.2f (target <= 1.10)\n", median(secondRatios));
    return 0;
}
