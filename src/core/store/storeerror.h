#pragma once

#include <QString>

namespace pendra {

// An error from opening the store, in the shape the user is shown.
struct StoreError {
    QString domain;
    int code = 0;
    QString description;
    QString failureReason;
};

inline const QString kStoreErrorDomain = QStringLiteral("YOUR_ERROR_DOMAIN");
inline constexpr int kStoreErrorFolderIsFile = 101;
inline constexpr int kStoreErrorNoStore = 9999;

} // namespace pendra
