// Sequential small GETs against pendra-devservice on loopback: one ASIHTTPRequest per call
// (connections shared behind the scenes) against one reused libcurl handle.
#include "../benchutil.h"
#include "net/asihttprequest.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <cstdio>
#include <curl/curl.h>

using namespace pendra;
using namespace pendra::bench;
using namespace Qt::StringLiterals;

namespace {} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The defaults are 2000 requests per run and 3 runs.
    const int requests = intArg(argc, argv, "--requests", 2000);
    const int rounds = intArg(argc, argv, "--rounds", 3);

    QProcess service;
    const int port = startDevService(service, QStringLiteral(PENDRA_DEVSERVICE_PATH)).first;
    if (port <= 0) {
        std::fprintf(stderr, "bench-transport: pendra-devservice did not start\n");
        return 1;
    }
    const QUrl url(u"http://127.0.0.1:%1/_test/echo"_s.arg(port));
    const QByteArray urlBytes = url.toEncoded();

    int failures = 0;
    // A new ASIHTTPRequest for every call; failures counts each non-200 reply across both loops.
    const double ours = medianMicros(rounds, [&] {
        for (int i = 0; i < requests; ++i) {
            ASIHTTPRequest r(url);
            r.startSynchronous();
            failures += r.responseStatusCode() != 200;
        }
    });

    CURL* curl = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "Accept-Encoding: gzip");
    headers = curl_slist_append(headers, "User-Agent: bench");
    // One handle serves every request, so libcurl can keep its connection; NOSIGNAL stops libcurl
    // from using signals for timeouts.
    curl_easy_setopt(curl, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &curlDiscard);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    const double reference = medianMicros(rounds, [&] {
        for (int i = 0; i < requests; ++i) {
            curl_easy_perform(curl);
            long status = 0;
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
            failures += status != 200;
        }
    });
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    stopDevService(service);

    std::printf("%d sequential GETs on loopback, median of %d runs (target ratio <= 1.30)\n",
                requests, rounds);
    // Both medians are divided by 1000 to print milliseconds.
    printRow(u"ASIHTTPRequest vs one reused curl handle"_s, ours / 1000.0, reference / 1000.0,
             u"ms"_s);
    // The timings are printed first, and the exit code then reports any failed requests from
    // either loop.
    if (failures > 0) {
        std::fprintf(stderr, "bench-transport: %d requests failed\n", failures);
        return 1;
    }
    return 0;
}
