/*
 * Reads the summary with simdjson's DOM parser. Text that is not an object yields nothing. The
 * categories array is minified and parsed again with QJsonDocument, and each usable metadata entry
 * becomes an id and version pair. A missing or mistyped field leaves its default and does not fail
 * the whole parse.
 */
#include "syncsummary.h"

#include <QJsonDocument>
#include <simdjson.h>

namespace pendra {

namespace {

QString fromView(std::string_view v) {
    return QString::fromUtf8(v.data(), qsizetype(v.size()));
}

} // namespace

std::optional<SyncSummary> SyncSummary::parse(const QByteArray& utf8) {
    simdjson::dom::parser parser;
    simdjson::dom::object root;
    if (parser.parse(utf8.constData(), size_t(utf8.size())).get_object().get(root))
        return std::nullopt;
    SyncSummary summary;
    // The notebooks are few; they go on as JSON to the notebook mapping.
    simdjson::dom::array categories;
    // get() returns an error code, so the negation is true only when "categories" exists and is an
    // array.
    if (!root["categories"].get_array().get(categories)) {
        const std::string text = simdjson::minify(categories);
        summary.categories =
            QJsonDocument::fromJson(QByteArray(text.data(), qsizetype(text.size()))).array();
    }
    simdjson::dom::array metadata;
    // Without a metadata array, the notebooks are still returned with hasMetadata false and no
    // notes.
    if (root["metadata"].get_array().get(metadata))
        return summary;
    summary.hasMetadata = true;
    summary.metadataSize = qsizetype(metadata.size());
    summary.notes.reserve(summary.metadataSize);
    for (simdjson::dom::element value : metadata) {
        simdjson::dom::object entry;
        std::string_view id;
        // Entries that are not objects, or lack a non-empty string id, are skipped but still count
        // in metadataSize.
        if (value.get_object().get(entry) || entry["id"].get_string().get(id) || id.empty())
            continue;
        std::string_view version;
        if (entry["version"].get_string().get(version))
            version = {};
        summary.notes.append({fromView(id), fromView(version)});
    }
    return summary;
}

} // namespace pendra
