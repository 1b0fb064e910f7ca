/*
 * Shared helpers for the benchmark programs: median wall-clock timing of a callable, this
 * process's peak memory, one aligned comparison row per result, launching a child and timing it
 * until a marker line appears on its stdout, reading integer command-line options, and starting
 * and stopping the dev service. The functions share no state. Each call to startDevService should
 * be paired with stopDevService on the same QProcess.
 */
#include "benchutil.h"

#include <QProcess>
#include <csignal>

#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>

namespace pendra::bench {

// Takes the list by value, so sorting leaves the caller's copy alone; for {3, 1, 2, 5}, size 4
// gives index 2 of {1, 2, 3, 5}, which is 3.
double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

double medianMicros(int rounds, const std::function<void()>& fn) {
    // The warm-up call is not timed, so first-call costs such as cold caches stay out of the
    // median.
    fn();
    QList<double> t;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        fn();
        t.append(double(timer.nsecsElapsed()) / 1000.0);
    }
    return median(t);
}

double peakRssMiB() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    // On Linux ru_maxrss is in kilobytes, so dividing by 1024 gives MiB.
    return double(ru.ru_maxrss) / 1024.0;
}

void printRow(const QString& what, double ours, double reference, const QString& unit) {
    // The ratio is printed as 0 when the reference is not positive, which avoids dividing by zero.
    std::printf("%-36s ours %12.1f %-5s reference %12.1f %-5s ratio %6.2f\n",
                what.toUtf8().constData(), ours, unit.toUtf8().constData(), reference,
                unit.toUtf8().constData(), reference > 0 ? ours / reference : 0.0);
    std::fflush(stdout);
}

double msUntilOutput(const QString& program, const QStringList& args, const QString& home,
                     const QStringList& environment, const QByteArray& marker) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!home.isEmpty()) {
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    }
    for (const QString& variable : environment)
        env.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    QByteArray out;
    // Reads until the marker shows up in the accumulated output; a marker split across two reads
    // is still found. Each wait gives up after 30 s of silence.
    while (!out.contains(marker) && p.waitForReadyRead(30000))
        out += p.readAllStandardOutput();
    // The time is taken as soon as the marker is seen, before waiting for the child to exit.
    const double ms = t.nsecsElapsed() / 1e6;
    p.waitForFinished(20000);
    if (!out.contains(marker)) {
        std::fprintf(stderr, "%s did not print \"%s\": %s\n", qPrintable(program),
                     marker.constData(), p.readAllStandardError().constData());
        return -1;
    }
    return ms;
}

int intArg(int argc, char** argv, const char* name, int fallback) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0)
            return std::atoi(argv[i + 1]);
    }
    return fallback;
}

std::pair<int, int> startDevService(QProcess& process, const QString& path,
                                    QString* controlSecret) {
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(path, {QStringLiteral("--port"), QStringLiteral("0"),
                         QStringLiteral("--file-port"), QStringLiteral("0")});
    QByteArray out;
    // Collects output until the service prints its "ready" line or stays silent for 5 s. The port
    // lines are expected to come before that line.
    while (!out.contains("ready\n") && process.waitForReadyRead(5000))
        out += process.readAllStandardOutput();
    std::pair<int, int> ports{0, 0};
    for (const QByteArray& line : out.split('\n')) {
        if (line.startsWith("api-port "))
            ports.first = line.mid(9).toInt();
        else if (line.startsWith("file-port "))
            ports.second = line.mid(10).toInt();
        else if (line.startsWith("control-secret ") && controlSecret)
            *controlSecret = QString::fromLatin1(line.mid(15).trimmed());
    }
    return ports;
}

size_t curlDiscard(char*, size_t size, size_t n, void*) {
    // Returning the full byte count tells libcurl that every byte was handled; a smaller value
    // would make it abort the transfer.
    return size * n;
}

void stopDevService(QProcess& process) {
    ::kill(pid_t(process.processId()), SIGTERM);
    // Waits up to 10 s for the service to exit after SIGTERM.
    process.waitForFinished(10000);
}

} // namespace pendra::bench
