#include "benchutil.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <vector>

namespace pendra::bench {

double medianMicros(int rounds, const std::function<void()>& fn) {
    fn();
    std::vector<double> t;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        fn();
        t.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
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

} // namespace pendra::bench
