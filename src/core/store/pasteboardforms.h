#pragma once

#include "attach.h"
#include "note.h"

#include <QByteArray>
#include <optional>

namespace pendra {

class StoreContext;

// How notes and attachments travel on the clipboard: the URI of the record's store identifier,
// written as a URL under a type of its own.
class PasteboardForms {
public:
    static inline const QString kNotesType = QStringLiteral("NotesPBoardType");
    static inline const QString kAttachsType = QStringLiteral("AttachsPBoardType");
    static inline const QString kTreeNodesType = QStringLiteral("TreeNodesPBoardType");

    static QByteArray urlData(const Record& record, const StoreContext& ctx);
    static std::optional<Note> noteFromUrlData(const QByteArray& data, StoreContext& ctx);
    static std::optional<Attach> attachFromUrlData(const QByteArray& data, StoreContext& ctx);
};

} // namespace pendra
