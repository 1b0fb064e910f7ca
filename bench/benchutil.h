#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <functional>
#include <utility>

class QProcess;

namespace pendra::bench {

// Median wall time in microseconds of `rounds` runs of fn, after one warm-up run.
double medianMicros(int rounds, const std::function<void()>& fn);
// The middle value (the upper one of an even count); 0 for none.
double median(QList<double> values);
// Peak resident set size of this process so far, in MiB.
double peakRssMiB();
// Prints one comparison row: ours, the reference, and ours divided by the reference.
void printRow(const QString& what, double ours, double reference, const QString& unit);
// Milliseconds from starting `program` until it prints `marker`, with XDG_DATA_HOME and
// XDG_CONFIG_HOME below `home` when one is given and the extra environment variables set; -1
// (with a message) when the line never came.
double msUntilOutput(const QString& program, const QStringList& args, const QString& home,
                     const QStringList& environment, const QByteArray& marker);
// Reads "--name value" from the command line, or the fallback.
int intArg(int argc, char** argv, const char* name, int fallback);
// Starts the program at `path` (pendra-devservice) on free loopback ports; returns the API and
// file ports, {0, 0} when it did not start, and the secret its control paths want.
std::pair<int, int> startDevService(QProcess& process, const QString& path,
                                    QString* controlSecret = nullptr);
// A libcurl write callback that throws the bytes away.
size_t curlDiscard(char* data, size_t size, size_t n, void* user);
// Stops it with SIGTERM.
void stopDevService(QProcess& process);

} // namespace pendra::bench
