// pendra-devservice: a local stand-in of the cloud note service for tests and demos.
#include "devservice.h"
#include "servicedata.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QStringList>
#include <array>
#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// Prints the synopsis to stderr; main calls it both for --help, which then exits 0, and for any
// bad argument, which exits 2.
void usage() {
    std::fprintf(
        stderr,
        "usage: pendra-devservice [--host ADDR] [--port N] [--file-port N] [--data FILE]\n"
        "         [--account LOGIN:PASSWORD[:NICKNAME]]... [--file-host-url URL]\n"
        "         [--control-secret SECRET]\n"
        "         [--latency MS] [--fail-every N] [--fail-status CODE] [--drop-every N]\n"
        "         [--control-chars] [--not-json] [--drip MS]\n"
        "         [--extra-batch-notes] [--short-write-reply] [--reply-user-id null|missing|N]\n"
        "         [--write-reply-delay MS] [--unservable-note ID]\n"
        "Port 0 picks a free port. The chosen ports are printed as \"api-port N\" and\n"
        "\"file-port N\", the control secret as \"control-secret S\", then \"ready\".\n"
        "Every /_control/ request must carry the secret in the X-Control-Secret header and,\n"
        "when it has a body, Content-Type application/json; requests with an Origin header\n"
        "are refused. Without --control-secret a new random secret is made at each start\n"
        "(a secret given on the command line is visible to other local users).\n");
}

} // namespace

int main(int argc, char** argv) {
    // SIGTERM and SIGINT are taken by sigwait below; every thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // The mask is set before any thread exists, so every server thread inherits it and SIGTERM or
    // SIGINT stays pending for the sigwait at the end instead of ending the process with its
    // default action.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // With SIGPIPE ignored, a write to a socket the client has already closed fails with an error
    // instead of killing the whole service.
    std::signal(SIGPIPE, SIG_IGN);

    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString host = u"127.0.0.1"_s, dataPath, fileHostUrl, controlSecret;
    int apiPort = 0, filePort = 0;
    QStringList accounts;
    devservice::Faults faults;
    bool ok = true;
    // Returns the option's value and moves i onto it; when the option is the last argument it sets
    // ok to false and returns an empty string, which ends the parsing loop.
    auto next = [&](int& i) -> QString {
        if (i + 1 >= args.size()) {
            ok = false;
            return {};
        }
        return args[++i];
    };
    // The loop stops at the first failure because ok is in its condition, and toInt(&ok) also
    // clears ok on a non-number; for example "--port abc" stops here.
    for (int i = 0; i < args.size() && ok; ++i) {
        const QString& a = args[i];
        if (a == u"--host"_s)
            host = next(i);
        else if (a == u"--port"_s)
            apiPort = next(i).toInt(&ok);
        else if (a == u"--file-port"_s)
            filePort = next(i).toInt(&ok);
        else if (a == u"--data"_s)
            dataPath = next(i);
        else if (a == u"--account"_s)
            accounts.append(next(i));
        else if (a == u"--file-host-url"_s)
            fileHostUrl = next(i);
        else if (a == u"--control-secret"_s) {
            controlSecret = next(i);
            // An empty secret counts as an error, so the random secret below is made only when the
            // option is absent.
            ok = ok && !controlSecret.isEmpty();
        } else if (a == u"--latency"_s)
            faults.latencyMs = next(i).toInt(&ok);
        else if (a == u"--fail-every"_s)
            faults.failEvery = next(i).toInt(&ok);
        else if (a == u"--fail-status"_s)
            faults.failStatus = next(i).toInt(&ok);
        else if (a == u"--drop-every"_s)
            faults.dropEvery = next(i).toInt(&ok);
        else if (a == u"--control-chars"_s)
            faults.controlChars = true;
        else if (a == u"--not-json"_s)
            faults.notJson = true;
        else if (a == u"--extra-batch-notes"_s)
            faults.extraBatchNotes = true;
        else if (a == u"--short-write-reply"_s)
            faults.shortWriteReply = true;
        else if (a == u"--reply-user-id"_s)
            faults.replyUserId = next(i);
        else if (a == u"--write-reply-delay"_s)
            faults.writeReplyDelayMs = next(i).toInt(&ok);
        else if (a == u"--unservable-note"_s)
            faults.unservableNote = next(i);
        else if (a == u"--drip"_s)
            faults.dripMs = next(i).toInt(&ok);
        else if (a == u"--help"_s || a == u"-h"_s) {
            usage();
            return 0;
        } else
            ok = false;
    }
    // Any unknown option, or a missing or non-numeric value, prints the usage and exits with
    // status 2.
    if (!ok) {
        usage();
        return 2;
    }

    devservice::ServiceData data(dataPath);
    if (!data.isOpen()) {
        std::fprintf(stderr, "pendra-devservice: cannot open the database %s\n",
                     qPrintable(dataPath));
        return 1;
    }
    for (const QString& spec : std::as_const(accounts)) {
        // The first field is the login and the second the password; any fields after those are
        // joined again, so "ann:pw:A:B" gives the nickname "A:B", and without a third field the
        // login is used as the nickname.
        const QStringList parts = spec.split(u':');
        if (parts.size() < 2 || parts[0].isEmpty()) {
            std::fprintf(stderr,
                         "pendra-devservice: --account needs LOGIN:PASSWORD[:NICKNAME], got %s\n",
                         qPrintable(spec));
            return 2;
        }
        data.ensureAccount(parts[0], parts[1],
                           parts.size() > 2 ? parts.mid(2).join(u':') : parts[0]);
    }

    if (controlSecret.isEmpty()) {
        // Eight 32-bit words make 32 random bytes, and their hex form is a 64-character secret.
        std::array<quint32, 8> words{};
        QRandomGenerator::system()->fillRange(words.data(), qsizetype(words.size()));
        controlSecret = QString::fromLatin1(
            QByteArray(reinterpret_cast<const char*>(words.data()), sizeof words).toHex());
    }
    devservice::DevService service(data);
    service.setFaults(faults);
    service.setControlSecret(controlSecret);
    // Faults and the secret are set before binding, because the secret has to be in place before
    // serving starts.
    if (!service.bind(host, apiPort, filePort)) {
        std::fprintf(stderr, "pendra-devservice: cannot listen on %s (ports %d, %d)\n",
                     qPrintable(host), apiPort, filePort);
        return 1;
    }
    data.setFileBase(fileHostUrl.isEmpty() ? u"http://%1:%2"_s.arg(host).arg(service.filePort())
                                           : fileHostUrl);
    // A launcher reads these lines to learn the ports and the secret, and "ready" comes last; the
    // flush sends them at once even when stdout is a pipe.
    std::printf("api-port %d\nfile-port %d\ncontrol-secret %s\nready\n", service.apiPort(),
                service.filePort(), qPrintable(controlSecret));
    std::fflush(stdout);

    // serveApi and serveFiles each block until stop(), so each server runs on its own thread.
    std::thread api([&] { service.serveApi(); });
    std::thread files([&] { service.serveFiles(); });
    int signal = 0;
    // This waits until SIGTERM or SIGINT arrives; stop() then makes both serve calls return, so
    // the joins finish.
    sigwait(&stopSignals, &signal);
    std::fprintf(stderr, "pendra-devservice: stopping\n");
    service.stop();
    api.join();
    files.join();
    return 0;
}
