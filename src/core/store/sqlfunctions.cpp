#include "sqlfunctions.h"

#include <QString>
#include <cstring>
#include <sqlite3.h>
#include <string_view>

namespace pendra {

namespace {

bool isAscii(const unsigned char* s, int n) {
    for (int i = 0; i < n; ++i) {
        if (s[i] & 0x80)
            return false;
    }
    return true;
}

unsigned char lowerAscii(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}

// Case-insensitive search of an ASCII needle in UTF-8 bytes, in one pass. Multi-byte sequences
// never match ASCII bytes, so a hit is a real hit; `sawNonAscii` tells whether a miss may still
// need Unicode folding.
bool containsAsciiFolded(const unsigned char* h, int hn, const unsigned char* n, int nn,
                         bool* sawNonAscii) {
    const unsigned char first = lowerAscii(n[0]);
    bool nonAscii = false;
    for (int i = 0; i < hn; ++i) {
        nonAscii |= (h[i] & 0x80) != 0;
        if (lowerAscii(h[i]) != first || i + nn > hn)
            continue;
        int j = 1;
        while (j < nn && lowerAscii(h[i + j]) == lowerAscii(n[j]))
            ++j;
        if (j == nn)
            return true;
    }
    *sawNonAscii = nonAscii;
    return false;
}

// Characters outside ASCII whose case folding is an ASCII letter (KELVIN SIGN, LONG S): only a
// haystack holding one of them can match an ASCII needle where the byte search missed.
bool hasAsciiFoldingChar(const unsigned char* h, int hn) {
    const char* p = reinterpret_cast<const char*>(h);
    const std::string_view hay(p, size_t(hn));
    return hay.find("\xE2\x84\xAA") != std::string_view::npos ||
           hay.find("\xC5\xBF") != std::string_view::npos;
}

// The folded needle is cached on the statement, since it is usually a bound constant.
struct FoldedNeedle {
    QString folded;
};

void deleteNeedle(void* p) {
    delete static_cast<FoldedNeedle*>(p);
}

void containsFunc(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const auto* h = sqlite3_value_text(argv[0]);
    const auto* n = sqlite3_value_text(argv[1]);
    if (!h || !n) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    const int hn = sqlite3_value_bytes(argv[0]);
    const int nn = sqlite3_value_bytes(argv[1]);
    if (nn == 0) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    if (isAscii(n, nn)) {
        bool sawNonAscii = false;
        if (containsAsciiFolded(h, hn, n, nn, &sawNonAscii)) {
            sqlite3_result_int(ctx, 1);
            return;
        }
        if (!sawNonAscii || !hasAsciiFoldingChar(h, hn)) {
            sqlite3_result_int(ctx, 0);
            return;
        }
    }
    auto* needle = static_cast<FoldedNeedle*>(sqlite3_get_auxdata(ctx, 1));
    if (!needle) {
        needle = new FoldedNeedle{
            QString::fromUtf8(reinterpret_cast<const char*>(n), nn).toCaseFolded()};
        sqlite3_set_auxdata(ctx, 1, needle, deleteNeedle);
        needle = static_cast<FoldedNeedle*>(sqlite3_get_auxdata(ctx, 1));
        if (!needle) { // SQLite may drop auxdata at once; fold again for this call
            const QString folded =
                QString::fromUtf8(reinterpret_cast<const char*>(n), nn).toCaseFolded();
            const QString hay =
                QString::fromUtf8(reinterpret_cast<const char*>(h), hn).toCaseFolded();
            sqlite3_result_int(ctx, hay.contains(folded));
            return;
        }
    }
    const QString hay = QString::fromUtf8(reinterpret_cast<const char*>(h), hn).toCaseFolded();
    sqlite3_result_int(ctx, hay.contains(needle->folded));
}

} // namespace

void registerSqlFunctions(sqlite3* db) {
    sqlite3_create_function_v2(db, "pd_contains", 2,
                               SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                               containsFunc, nullptr, nullptr, nullptr);
}

} // namespace pendra
