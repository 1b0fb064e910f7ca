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

// Indexes for the account-scoped queries and the lookups by service id and relation.
const char* const kIndexes[] = {
    // Covers the list counts, so they never read the note rows.
    "CREATE INDEX Note_uid_isDelete ON Note(uid, isDelete, pdimportance, isUpdate, realdelete, "
    "lastviewdate, rid)",
    "CREATE INDEX Note_rid ON Note(rid)",
    "CREATE INDEX Note_category ON Note(category, isDelete)",
    "CREATE INDEX PDCategory_uid ON PDCategory(uid)",
    "CREATE INDEX PDCategory_rid ON PDCategory(rid)",
    "CREATE INDEX PDCategory_parent ON PDCategory(parent)",
    "CREATE INDEX PDTag_uid ON PDTag(uid)",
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
    // Migrations from older versions go here, one step per version.
    const QString uuid = metaValue(ctx, "uuid");
    if (uuid.isEmpty())
        return failWith(u"The store has no identifier."_s);
    if (!tx.commit())
        return failWith(ctx.lastErrorMessage());
    ctx.setStoreUuid(uuid);
    return true;
}

} // namespace pendra
