/*
 * Turns a record into clipboard bytes and back. urlData encodes the record's store URI as a URL,
 * and each reader decodes the URL text and asks PendraStorage for the existing Note or Attach that
 * it names.
 */
#include "pasteboardforms.h"

#include "pendrastorage.h"

#include <QUrl>

namespace pendra {

QByteArray PasteboardForms::urlData(const Record& record, const StoreContext& ctx) {
    return QUrl(PendraStorage::uriRepresentation(record, ctx)).toEncoded();
}

std::optional<Note> PasteboardForms::noteFromUrlData(const QByteArray& data, StoreContext& ctx) {
    return PendraStorage::existingObject<Note>(QUrl::fromEncoded(data).toString(), ctx);
}

std::optional<Attach> PasteboardForms::attachFromUrlData(const QByteArray& data,
                                                         StoreContext& ctx) {
    return PendraStorage::existingObject<Attach>(QUrl::fromEncoded(data).toString(), ctx);
}

} // namespace pendra
