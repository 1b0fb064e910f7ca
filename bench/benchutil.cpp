#include "benchutil.h"

#include <QProcess>
#include <csignal>

#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>

namespace pendra::bench {

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

double medianMicros(int rounds, const std::function<void()>& fn) {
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
    return double(ru.ru_maxrss) / 1024.0;
}

void printRow(const QString& what, double ours, double reference, const QString& unit) {
    std::printf("%-36s ours %12.1f %-5s reference %12.1f %-5s ratio %6.2f\n",
                what.toUtf8().constData(), ours, unit.toUtf8().constData(), reference,
                unit.toUtf8().constData(), reference > 0 ? ours / reference : 0.0);
    std::fflush(stdout);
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
    return size * n;
}

void stopDevService(QProcess& process) {
    ::kill(pid_t(process.processId()), SIGTERM);
    process.waitForFinished(10000);
}

} // namespace pendra::bench
