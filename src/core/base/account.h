#pragma once

#include <QString>

namespace pendra {

// The account a piece of work is done for, captured when the work starts: the records it reads
// and writes carry `uid`, its service calls carry `token`. Work holds its own copy, so switching
// the current account never redirects work already under way.
struct AccountKey {
    QString uid;
    QString token;
    QString userName;
    bool operator==(const AccountKey&) const = default;
};

} // namespace pendra
