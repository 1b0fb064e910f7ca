#pragma once

#include <QString>
#include <functional>

namespace pendra::bench {

// Median wall time in microseconds of `rounds` runs of fn, after one warm-up run.
double medianMicros(int rounds, const std::function<void()>& fn);
// Peak resident set size of this process so far, in MiB.
double peakRssMiB();
// Prints one comparison row: ours, the reference, and ours divided by the reference.
void printRow(const QString& what, double ours, double reference, const QString& unit);
// Reads "--name value" from the command line, or the fallback.
int intArg(int argc, char** argv, const char* name, int fallback);

} // namespace pendra::bench
