#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QList>
#include <QString>
#include <optional>

namespace pendra {

// The service's summary of an account ("/v1/metadata-and-note-categories"): its notebooks, and
// the id and version of every note it holds. Read with a parser built for large documents, since
// an account of many notes sends one entry per note at every synchronisation.
struct SyncSummary {
    struct Entry {
        QString id;
        QString version; // empty when missing or not a string
    };

    QJsonArray categories;      // empty when missing or not an array
    bool hasMetadata = false;   // "metadata" is an array
    qsizetype metadataSize = 0; // its entries, readable or not
    QList<Entry> notes;         // the entries with a non-empty string id, in the service's order

    // Nothing when the text is not a JSON object.
    static std::optional<SyncSummary> parse(const QByteArray& utf8);
};

} // namespace pendra
