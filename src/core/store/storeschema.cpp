#include "storeschema.h"

#include "attach.h"
#include "note.h"
#include "pdcategory.h"
#include "pdtag.h"
#include "storecontext.h"
#include "userinfo.h"

#include <QUuid>

using namespace Qt::StringLiterals;

namespace pendra {

namespace {

const char* relationTarget(const EntityInfo& e, const AttributeInfo& a) {
    const QByteArray key = QByteArray(e.name) + '.' + a.name;
    if (key == "Note.category" || key == "PDCategory.parent")
        return "PDCategory";
    if (key == "Attach.note")
        return "Note";
    return nullptr;
}

QByteArray createTableSql(const EntityInfo& e) {
    QByteArray sql = "CREATE TABLE " + QByteArray(e.name) + " (id INTEGER PRIMARY KEY";
    for (int i = 0; i < e.attributeCount; ++i) {
        const AttributeInfo& a = e.attributes[i];
        sql += ", \"" + QByteArray(a.name) + "\" ";
        switch (a.type) {
        case AttrType::String:
            sql += "TEXT";
            break;
        case AttrType::Integer:
        case AttrType::Date: // milliseconds since the epoch
            sql += "INTEGER";
            break;
        case AttrType::Real:
            sql += "REAL";
            break;
        case AttrType::Relation:
            sql += "INTEGER REFERENCES " + QByteArray(relationTarget(e, a)) +
                   "(id) ON DELETE SET NULL";
            break;
        }
        if (a.zeroDefault)
            sql += " NOT NULL DEFAULT 0";
    }
    return sql + ")";
}

const char* const kNoteStateIndex =
    "CREATE INDEX Note_uid_isDelete ON Note(uid, isDelete, pdimportance, isUpdate, realdelete, "
    "lastviewdate, rid, version, isFinish)";

// Covers the per-notebook note counts, so they do not read the note rows.
const char* const kNoteCountIndex = "CREATE INDEX Note_category ON Note(category, isDelete, uid)";

// Covers the reading of the account's tag strings, so counting every tag reads no note rows.
const char* const kNoteTagIndex = "CREATE INDEX Note_uid_tag ON Note(uid, isDelete, tag)";

// The records waiting to go up: small partial indexes, so the sync finds them without reading
// every note.
const char* const kChangeIndexes[] = {
    "CREATE INDEX IF NOT EXISTS Note_changes ON Note(uid) WHERE " PENDRA_CHANGED_NOTE,
    "CREATE INDEX IF NOT EXISTS Note_realdeleted ON Note(uid) WHERE " PENDRA_REALDELETED_NOTE,
    "CREATE INDEX IF NOT EXISTS PDCategory_changes ON PDCategory(uid) WHERE " PENDRA_CHANGED_RECORD,
    "CREATE INDEX IF NOT EXISTS Attach_changes ON Attach(uid) WHERE " PENDRA_CHANGED_RECORD,
};

// Finds a tag by name without reading the account's other tags.
const char* const kTagNameIndex =
    "CREATE INDEX IF NOT EXISTS PDTag_uid_tagname ON PDTag(uid, tagname)";

// Notes whose creation was sent to the service without its answer being stored yet (the program
// may have ended meanwhile), with the digest of the content that was sent: the next sync looks
// for that note on the service before sending it again.
const char* const kPendingPostTable = "CREATE TABLE IF NOT EXISTS SyncPendingPost (note INTEGER "
                                      "PRIMARY KEY REFERENCES Note(id) ON DELETE "
                                      "CASCADE, checksum TEXT)";

// Indexes for the account-scoped queries and the lookups by service id and relation.
const char* const kIndexes[] = {
    // Covers the list counts and the sync's note states, so neither reads the note rows.
    kNoteStateIndex,
    "CREATE INDEX Note_rid ON Note(rid)",
    kNoteCountIndex,
    kNoteTagIndex,
    "CREATE INDEX PDCategory_uid ON PDCategory(uid)",
    "CREATE INDEX PDCategory_rid ON PDCategory(rid)",
    "CREATE INDEX PDCategory_parent ON PDCategory(parent)",
    kTagNameIndex,
    "CREATE INDEX Attach_note ON Attach(note)",
    "CREATE INDEX Attach_uid_rid ON Attach(uid, rid)",
    "CREATE INDEX UserInfo_vexaid ON UserInfo(vexaid)",
};

bool tableExists(StoreContext& ctx, const char* name) {
    SqlStatement st = ctx.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    st.bind(1, QString::fromLatin1(name));
    return st.next();
}

QString metaValue(StoreContext& ctx, const char* key) {
    SqlStatement st = ctx.prepare("SELECT value FROM StoreMeta WHERE key = ?");
    st.bind(1, QString::fromLatin1(key));
    return st.next() ? st.text(0) : QString();
}

bool create(StoreContext& ctx) {
    if (!ctx.exec("CREATE TABLE StoreMeta (key TEXT PRIMARY KEY, value TEXT)"))
        return false;
    for (const EntityInfo* e : {&UserInfo::entityInfo(), &PDCategory::entityInfo(),
                                &PDTag::entityInfo(), &Note::entityInfo(), &Attach::entityInfo()}) {
        if (!ctx.exec(createTableSql(*e).constData()))
            return false;
    }
    for (const char* sql : kIndexes) {
        if (!ctx.exec(sql))
            return false;
    }
    if (!ctx.exec(kPendingPostTable))
        return false;
    for (const char* sql : kChangeIndexes) {
        if (!ctx.exec(sql))
            return false;
    }
    SqlStatement st = ctx.prepare("INSERT INTO StoreMeta (key, value) VALUES (?, ?), (?, ?)");
    st.bindAll({u"uuid"_s, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
                u"schemaVersion"_s, QString::number(StoreSchema::kCurrentVersion)});
    return st.exec();
}

} // namespace

bool StoreSchema::prepare(StoreContext& ctx, QString* error) {
    auto failWith = [&](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    StoreTransaction tx(ctx);
    if (!ctx.inTransaction())
        return failWith(ctx.lastErrorMessage());
    if (!tableExists(ctx, "StoreMeta")) {
        SqlStatement st = ctx.prepare("SELECT count(*) FROM sqlite_master");
        if (!st.next())
            return failWith(ctx.lastErrorMessage());
        if (st.int64(0) != 0)
            return failWith(u"The file holds data that is not a Pendra store."_s);
        st = SqlStatement();
        if (!create(ctx))
            return failWith(ctx.lastErrorMessage());
    }
    const int version = metaValue(ctx, "schemaVersion").toInt();
    if (version > kCurrentVersion)
        return failWith(u"The store was written by a newer version of Pendra."_s);
    if (version < 1)
        return failWith(u"The store has no valid schema version."_s);
    // Migrations from older versions, one step per version.
    if (version < 2) {
        // 2: the note-state index also covers version and isFinish; the change lists have
        // partial indexes.
        if (!ctx.exec("DROP INDEX IF EXISTS Note_uid_isDelete") || !ctx.exec(kNoteStateIndex))
            return failWith(ctx.lastErrorMessage());
        for (const char* sql : kChangeIndexes) {
            if (!ctx.exec(sql))
                return failWith(ctx.lastErrorMessage());
        }
    }
    if (version < 3) {
        // 3: the notebook index also covers the account, for the note counts.
        if (!ctx.exec("DROP INDEX IF EXISTS Note_category") || !ctx.exec(kNoteCountIndex))
            return failWith(ctx.lastErrorMessage());
    }
    if (version < 4) {
        // 4: a note trashed before its first upload stays local (its change index changes);
        // tags are found by name through an index; interrupted note creations are remembered.
        if (!ctx.exec("DROP INDEX IF EXISTS Note_changes") || !ctx.exec(kChangeIndexes[0]) ||
            !ctx.exec("DROP INDEX IF EXISTS PDTag_uid") || !ctx.exec(kTagNameIndex) ||
            !ctx.exec(kPendingPostTable))
            return failWith(ctx.lastErrorMessage());
    }
    if (version < 5) {
        // 5: the tag strings are read from an index when every tag is counted.
        if (!ctx.exec("DROP INDEX IF EXISTS Note_uid_tag") || !ctx.exec(kNoteTagIndex))
            return failWith(ctx.lastErrorMessage());
    }
    if (version < kCurrentVersion) {
        SqlStatement st = ctx.prepare("UPDATE StoreMeta SET value = ? WHERE key = 'schemaVersion'");
        st.bind(1, QString::number(kCurrentVersion));
        if (!st.exec())
            return failWith(ctx.lastErrorMessage());
    }
    const QString uuid = metaValue(ctx, "uuid");
    if (uuid.isEmpty())
        return failWith(u"The store has no identifier."_s);
    if (!tx.commit())
        return failWith(ctx.lastErrorMessage());
    ctx.setStoreUuid(uuid);
    return true;
}

} // namespace pendra
