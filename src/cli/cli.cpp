#include "cli.h"

#include "base/notificationcenter.h"
#include "base/notificationnames.h"
#include "base/preferences.h"
#include "base/settingskeys.h"
#include "session/ileaf.h"
#include "session/noteedit.h"
#include "session/notelistquery.h"
#include "store/ioutils.h"
#include "store/notevalues.h"
#include "store/pendrastorage.h"
#include "sync/attachdownloads.h"
#include "sync/pendrahttpapiv2.h"
#include "sync/pendrasynctask.h"
#include "sync/websignin.h"
#include "text/stringutil.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace pendra {

namespace n = notifications;

namespace {

const char* const kUsage = R"(usage: pendra-cli COMMAND [ARGS] [--json]

Accounts
  signin LOGINNAME [--sync-attachments]   sign in (password read from stdin)
  accounts                                list the accounts on this machine
  use LOGINNAME                           switch to another signed-in account
  signout                                 sign the current account out
  sync [--attachments]                    synchronise the current account once

Notes (NOTE is a service id or an identifier URI as printed by "notes")
  notes [--notebook NAME | --tag NAME | --starred | --trash | --unsynced | --recent]
        [--search TEXT] [--sort title|notebook|created|updated] [--asc]
  show NOTE                               the note (--json: every attribute)
  new [--notebook NAME] [--title T] [--tags a,b]        HTML content from stdin
  edit NOTE [--title T] [--tags a,b] [--content] [--if-checksum SUM]
                                          --content: new HTML from stdin; --if-checksum: only
                                          when the text is still the one "show --json" gave
  star NOTE | trash NOTE | restore NOTE | purge NOTE
  attach NOTE FILE...
  export (--xml FILE | --html DIR) (NOTE... | --all)

Settings
  config get KEY | config set KEY VALUE | config unset KEY
        for example: config set PENDRA_API_HOST http://127.0.0.1:8080

Notebooks and tags
  notebooks
  notebook add NAME [--parent NAME] [--shared]
  notebook rename OLD NEW
  notebook delete NAME
  tags
  tag rename OLD NEW
  tag delete NAME [--clean-only]
)";

QString tooLarge() {
    return u"the note is larger than the %1 MB a note may hold"_s.arg(NoteValues::kMaxContentBytes /
                                                                      (1024 * 1024));
}

QString dateText(const QDateTime& d) {
    return d.isValid() ? d.toUTC().toString(kWireDateFormat) : QString();
}

} // namespace

int Cli::run(const QStringList& arguments) {
    m_args = arguments;
    m_json = flag(u"--json"_s);
    if (m_args.isEmpty() || flag(u"--help"_s) || flag(u"-h"_s))
        return usage(m_args.isEmpty() ? 2 : 0);
    PendraStorage::setErrorPresenter([this](const StoreError& e) {
        fail(u"cannot open the store: %1 (%2 %3)%4"_s.arg(e.description, e.domain)
                 .arg(e.code)
                 .arg(e.failureReason.isEmpty() ? QString() : u": "_s + e.failureReason));
    });
    const QString command = nextArg();
    if (command == u"signin"_s)
        return signin();
    if (command == u"config"_s)
        return config();
    if (!store())
        return 1;
    iLeaf::shareInstance().setCurrentUser(PendraStorage::getCurrentUser(m_ctx));
    if (command == u"accounts"_s)
        return accounts();
    if (command == u"use"_s)
        return use();
    if (command == u"signout"_s)
        return signout();
    if (command == u"sync"_s)
        return sync();
    if (command == u"notes"_s)
        return notes();
    if (command == u"show"_s)
        return show();
    if (command == u"new"_s)
        return newNote();
    if (command == u"edit"_s)
        return edit();
    if (command == u"star"_s || command == u"trash"_s || command == u"restore"_s ||
        command == u"purge"_s)
        return noteCommand(command);
    if (command == u"attach"_s)
        return attach();
    if (command == u"notebooks"_s)
        return notebooks();
    if (command == u"notebook"_s)
        return notebook();
    if (command == u"tags"_s)
        return tags();
    if (command == u"tag"_s)
        return tag();
    if (command == u"export"_s)
        return exportNotes();
    fail(u"unknown command \"%1\""_s.arg(command));
    return usage(2);
}

// --- helpers ---

std::optional<QString> Cli::option(const QString& name) {
    const qsizetype i = m_args.indexOf(name);
    if (i < 0 || i + 1 >= m_args.size())
        return std::nullopt;
    const QString value = m_args.at(i + 1);
    m_args.remove(i, 2);
    return value;
}

bool Cli::flag(const QString& name) {
    return m_args.removeAll(name) > 0;
}

QString Cli::nextArg() {
    return m_args.isEmpty() ? QString() : m_args.takeFirst();
}

bool Cli::noArgsLeft() {
    if (m_args.isEmpty())
        return true;
    fail(u"unexpected argument \"%1\""_s.arg(m_args.first()));
    return false;
}

int Cli::fail(const QString& message) {
    std::fprintf(stderr, "pendra-cli: %s\n", qPrintable(message));
    return 1;
}

void Cli::print(const QString& line) {
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
}

void Cli::printJson(const QJsonValue& value) {
    const QJsonDocument doc =
        value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    std::fputs(doc.toJson(QJsonDocument::Indented).constData(), stdout);
}

void Cli::progress(const QString& line) {
    std::fprintf(stderr, "%s\n", qPrintable(line));
    std::fflush(stderr);
}

QString Cli::readStdin() {
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(in.readAll());
}

int Cli::usage(int code) {
    std::fputs(kUsage, code == 0 ? stdout : stderr);
    return code;
}

StoreContext* Cli::store() {
    if (!m_ctx)
        m_ctx = PendraStorage::shareInstanse().managedObjectContext();
    return m_ctx;
}

bool Cli::requireAccount() {
    if (iLeaf::shareInstance().currentUser())
        return true;
    fail(u"no account is signed in; use \"pendra-cli signin LOGINNAME\""_s);
    return false;
}

QString Cli::noteReference(const Note& note) {
    return note.rid().isEmpty() ? PendraStorage::uriRepresentation(note, *m_ctx) : note.rid();
}

std::optional<Note> Cli::findNote(const QString& reference) {
    if (reference.isEmpty()) {
        fail(u"a note is needed (a service id or an identifier URI)"_s);
        return std::nullopt;
    }
    std::optional<Note> note = reference.startsWith(PendraStorage::kUriScheme)
                                   ? PendraStorage::existingObject<Note>(reference, *m_ctx)
                                   : PendraStorage::getNoteByEntityID(reference, *m_ctx);
    // Another account's note, or one deleted for good, is not there for this account.
    if (!note || note->uid() != m_ctx->accountUid() || note->realdelete().toInt() == 1) {
        fail(u"no note \"%1\" in the current account"_s.arg(reference));
        return std::nullopt;
    }
    return note;
}

std::optional<PDCategory> Cli::findNotebook(const QString& name) {
    const QList<PDCategory> rows = m_ctx->fetch<PDCategory>(
        "uid IS ? AND isDelete = 0 AND name = ?", {m_ctx->accountUidValue(), name}, "id", 1);
    if (rows.isEmpty()) {
        fail(u"no notebook named \"%1\""_s.arg(name));
        return std::nullopt;
    }
    return rows.first();
}

QJsonObject Cli::noteJson(const Note& note, bool everything) {
    QJsonObject o{{u"ref"_s, noteReference(note)},
                  {u"uri"_s, PendraStorage::uriRepresentation(note, *m_ctx)},
                  {u"title"_s, note.title()}};
    if (!everything) {
        o.insert(u"updated"_s, dateText(note.updatetime()));
        o.insert(u"starred"_s, note.pdimportance() == u"1"_s);
        o.insert(u"tags"_s, note.tag());
        return o;
    }
    const EntityInfo& info = Note::entityInfo();
    for (int i = 0; i < info.attributeCount; ++i) {
        const QVariant v = note.value(i);
        const QString key = QString::fromLatin1(info.attributes[i].name);
        if (v.isNull())
            o.insert(key, QJsonValue());
        else if (info.attributes[i].type == AttrType::Date)
            o.insert(key, dateText(v.toDateTime()));
        else
            o.insert(key, QJsonValue::fromVariant(v));
    }
    if (note.category() != 0)
        if (auto c = m_ctx->fetchById<PDCategory>(note.category()))
            o.insert(u"notebook"_s, c->name());
    return o;
}

// --- accounts ---

int Cli::signin() {
    const QString login = nextArg().trimmed();
    const bool withAttachments = flag(u"--sync-attachments"_s);
    if (login.isEmpty() || !noArgsLeft())
        return fail(
            u"usage: pendra-cli signin LOGINNAME [--sync-attachments] (password on stdin)"_s);
    QString password = readStdin();
    while (password.endsWith(u'\n') || password.endsWith(u'\r'))
        password.chop(1);
    if (password.trimmed().isEmpty())
        return fail(u"用户名和密码不能为空"_s);
    if (!store())
        return 1;
    progress(u"signing in as %1..."_s.arg(login));
    const WebSignIn::Result r = WebSignIn::signIn(login, password);
    if (!r.ok())
        return fail(r.error);
    const auto user = PendraStorage::loginUserInfoByDict({{u"nickName"_s, r.userName},
                                                          {u"token"_s, r.token},
                                                          {u"id"_s, r.userId.toLongLong()},
                                                          {u"loginname"_s, login}},
                                                         m_ctx);
    if (!user)
        return fail(u"the account could not be stored"_s);
    Preferences::standard().setObject(
        withAttachments, settings::perAccountKey(settings::kSyncWithAttachKey, r.userId));
    iLeaf::shareInstance().setCurrentUser(user);
    print(u"signed in as %1 (%2); \"pendra-cli sync\" fetches the notebooks and notes"_s.arg(
        r.userName, r.userId));
    return 0;
}

int Cli::accounts() {
    if (!noArgsLeft())
        return 1;
    QJsonArray list;
    for (const UserInfo& u : PendraStorage::getAllUserInfo(*m_ctx)) {
        const bool current = u.selected() == 1;
        if (m_json)
            list.append(QJsonObject{{u"loginname"_s, u.loginname()},
                                    {u"name"_s, u.name()},
                                    {u"id"_s, u.vexaid()},
                                    {u"current"_s, current},
                                    {u"usedQuota"_s, u.usedquota()},
                                    {u"totalQuota"_s, u.totalquota()}});
        else
            print(u"%1 %2\t%3\t%4"_s.arg(current ? u"*"_s : u" "_s, u.loginname(), u.name(),
                                         u.vexaid()));
    }
    if (m_json)
        printJson(list);
    return 0;
}

int Cli::use() {
    const QString login = nextArg();
    if (login.isEmpty() || !noArgsLeft())
        return fail(u"usage: pendra-cli use LOGINNAME"_s);
    auto user = PendraStorage::getUserInfoByName(login);
    if (!user)
        return fail(u"no account \"%1\" on this machine; sign in first"_s.arg(login));
    NotificationCenter::defaultCenter().post(n::kUserChangeEvent);
    const UserInfo selected = PendraStorage::changeSelectedUserInfo(*user, *m_ctx);
    iLeaf::shareInstance().setCurrentUser(selected);
    print(u"now using %1"_s.arg(login));
    return 0;
}

int Cli::signout() {
    if (!noArgsLeft() || !requireAccount())
        return 1;
    const QString name = iLeaf::currentUserLoginName();
    iLeaf::shareInstance().loginOut();
    print(u"signed out %1"_s.arg(name));
    return 0;
}

int Cli::sync() {
    const bool attachments = flag(u"--attachments"_s);
    if (!noArgsLeft() || !requireAccount())
        return 1;
    iLeaf::shareInstance().useServiceSync();
    QEventLoop loop;
    QObject observer;
    std::optional<QVariantMap> result;
    bool ended = false;
    int batches = 0;
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.addObserver(&observer, n::kSyncCountPartFinish, [&](const Notification&) {
        progress(u"downloaded batch %1"_s.arg(++batches));
    });
    center.addObserver(&observer, n::kSyncCategoryFinish,
                       [&](const Notification&) { progress(u"notebooks up to date"_s); });
    center.addObserver(&observer, n::kSyncWaiting, [&](const Notification&) {
        progress(u"waiting for another synchronisation of this store to end..."_s);
    });
    // Every run reports its end once, also one that stopped early.
    const auto connection = QObject::connect(&iLeaf::shareInstance(), &iLeaf::syncFinished, &loop,
                                             [&](const SyncResult& r) {
                                                 if (r.end == SyncResult::End::Completed)
                                                     result = r.report;
                                                 ended = true;
                                                 loop.quit();
                                             });
    progress(u"synchronising %1..."_s.arg(iLeaf::currentUserLoginName()));
    iLeaf::shareInstance().startSyncRealAction();
    if (!ended)
        loop.exec();
    QObject::disconnect(connection);
    center.removeObserver(&observer);
    if (!result || result->isEmpty())
        return fail(u"the synchronisation did not complete"_s);
    const QVariantMap& r = *result;
    // Counted as the service accepted them; attempts that failed are reported below.
    const QStringList failures = r.value(n::kKeySyncFailures).toStringList();
    const int failed = r.value(n::kKeySyncFailedCount).toInt();
    QJsonObject summary{{u"uploadedNotes"_s, r.value(n::kKeyAcceptedNoteCount).toInt()},
                        {u"uploadedAttachments"_s, r.value(n::kKeyAcceptedAttachCount).toInt()},
                        {u"downloadedNotes"_s, r.value(n::kKeyLocalUploadDownloadCount).toInt()},
                        {u"seconds"_s, r.value(n::kKeySyncTimeCost).toString()},
                        {u"failures"_s, failed},
                        {u"failureMessages"_s, QJsonArray::fromStringList(failures)}};
    if (failed > 0) {
        if (r.value(n::kKeySyncUnauthorized).toBool())
            progress(u"the service refused the account's sign-in; sign in again with "
                     u"\"pendra-cli signin %1\""_s.arg(iLeaf::currentUserLoginName()));
        for (const QString& f : failures)
            progress(u"failed: "_s + f);
        if (failed > failures.size())
            progress(u"... and %1 more failures"_s.arg(failed - failures.size()));
    }

    const QString uid = iLeaf::currentUserID();
    if (attachments || Preferences::standard().boolForKey(
                           settings::perAccountKey(settings::kSyncWithAttachKey, uid))) {
        SyncAttachDownloadHelper downloads;
        std::optional<Notification> done;
        center.addObserver(&observer, n::kAttachDownloadSyncFinish, [&](const Notification& note) {
            done = note;
            loop.quit();
        });
        progress(u"downloading attachments..."_s);
        downloads.startSyncAttachByCurrentUser(iLeaf::currentAccount());
        if (!done)
            loop.exec();
        center.removeObserver(&observer);
        const QVariantMap counts = done && done->userInfo ? *done->userInfo : QVariantMap();
        summary.insert(u"downloadedAttachments"_s, counts.value(n::kKeyDownCount).toInt());
        summary.insert(u"failedAttachments"_s, counts.value(n::kKeyFailedCount).toInt());
    }
    if (m_json) {
        printJson(summary);
    } else {
        print(u"uploaded %1 notes and %2 attachments, downloaded %3 notes in %4 s"_s
                  .arg(summary.value(u"uploadedNotes"_s).toInt())
                  .arg(summary.value(u"uploadedAttachments"_s).toInt())
                  .arg(summary.value(u"downloadedNotes"_s).toInt())
                  .arg(summary.value(u"seconds"_s).toString()));
        if (summary.contains(u"downloadedAttachments"_s))
            print(u"downloaded %1 attachment files, %2 failed"_s
                      .arg(summary.value(u"downloadedAttachments"_s).toInt())
                      .arg(summary.value(u"failedAttachments"_s).toInt()));
    }
    if (failed > 0)
        return fail(
            u"the synchronisation did not complete: %1 of its requests failed"_s.arg(failed));
    return summary.value(u"failedAttachments"_s).toInt() > 0 ? 1 : 0;
}

// --- notes ---

int Cli::notes() {
    if (!requireAccount())
        return 1;
    NoteListQuery q;
    q.loadSortPreferences();
    if (auto name = option(u"--notebook"_s)) {
        const auto book = findNotebook(*name);
        if (!book)
            return 1;
        q.node = NoteListQuery::Node::Notebook;
        q.notebookId = book->id();
    } else if (auto tagName = option(u"--tag"_s)) {
        q.node = NoteListQuery::Node::Tag;
        q.tagName = *tagName;
    } else if (flag(u"--starred"_s)) {
        q.node = NoteListQuery::Node::Starred;
    } else if (flag(u"--trash"_s)) {
        q.node = NoteListQuery::Node::Trash;
    } else if (flag(u"--unsynced"_s)) {
        q.node = NoteListQuery::Node::Unsynced;
    } else if (flag(u"--recent"_s)) {
        q.node = NoteListQuery::Node::Recent;
    }
    if (auto search = option(u"--search"_s))
        q.search = *search;
    if (auto sort = option(u"--sort"_s)) {
        static const QHash<QString, int> orders{{u"title"_s, NoteListQuery::SortTitle},
                                                {u"notebook"_s, NoteListQuery::SortNotebook},
                                                {u"created"_s, NoteListQuery::SortCreated},
                                                {u"updated"_s, NoteListQuery::SortUpdated}};
        if (!orders.contains(*sort))
            return fail(u"--sort takes title, notebook, created or updated"_s);
        q.sortIndex = orders.value(*sort);
        q.reverse = true;
    }
    if (flag(u"--asc"_s))
        q.reverse = false;
    if (!noArgsLeft())
        return 1;
    const auto entries = q.fetchNotes(*m_ctx);
    QJsonArray groups;
    QJsonArray current;
    QJsonValue header;
    auto headerText = [](const QVariant& h) {
        return h.typeId() == QMetaType::QDateTime ? h.toDateTime().toString(u"yyyy-MM"_s)
                                                  : h.toString();
    };
    for (const auto& e : entries) {
        if (e.isHeader) {
            if (!current.isEmpty())
                groups.append(QJsonObject{{u"group"_s, header}, {u"notes"_s, current}});
            current = {};
            header = headerText(e.header);
            if (!m_json)
                print(u"== "_s + headerText(e.header) + u" =="_s);
        } else if (m_json) {
            current.append(noteJson(e.note, false));
        } else {
            print(noteReference(e.note) + u'\t' + e.note.title());
        }
    }
    if (!current.isEmpty())
        groups.append(QJsonObject{{u"group"_s, header}, {u"notes"_s, current}});
    if (m_json)
        printJson(groups);
    return 0;
}

int Cli::show() {
    if (!requireAccount())
        return 1;
    const QString ref = nextArg();
    if (!noArgsLeft())
        return 1;
    const auto note = findNote(ref);
    if (!note)
        return 1;
    if (m_json) {
        printJson(noteJson(*note, true));
        return 0;
    }
    QString notebook;
    if (auto c = m_ctx->fetchById<PDCategory>(note->category()))
        notebook = c->name();
    print(u"Title:    "_s + note->title());
    print(u"Notebook: "_s + notebook);
    print(u"Tags:     "_s + note->tag());
    print(u"Created:  "_s + dateText(note->createtime()));
    print(u"Updated:  "_s + dateText(note->updatetime()));
    print(u"Id:       "_s + noteReference(*note));
    print(QString());
    print(note->encrypted() == 1 && note->content().isEmpty() ? u"(protected note)"_s
                                                              : note->content());
    return 0;
}

int Cli::newNote() {
    if (!requireAccount())
        return 1;
    const auto bookName = option(u"--notebook"_s);
    const QString title = option(u"--title"_s).value_or(QString());
    const QString tags = option(u"--tags"_s).value_or(QString());
    if (!noArgsLeft())
        return 1;
    std::optional<PDCategory> book =
        bookName ? findNotebook(*bookName)
                 : PendraStorage::getDefaultCategory(settings::chosenDefaultNotebook(), *m_ctx);
    if (!book)
        return bookName ? 1 : fail(u"the account has no notebook yet; sync first or add one"_s);
    for (const QString& t : tags.split(u',', Qt::SkipEmptyParts))
        PendraStorage::addTag(t.trimmed(), *m_ctx);
    const QString content = readStdin();
    if (!NoteValues::contentFits(content))
        return fail(tooLarge());
    const auto note = PendraStorage::addNote(*book, content, tags, title, *m_ctx);
    if (!note)
        return fail(u"the note could not be stored"_s);
    print(noteReference(*note));
    return 0;
}

int Cli::edit() {
    if (!requireAccount())
        return 1;
    const QString ref = nextArg();
    const auto title = option(u"--title"_s);
    const auto tags = option(u"--tags"_s);
    const bool content = flag(u"--content"_s);
    const auto ifChecksum = option(u"--if-checksum"_s);
    if (!noArgsLeft())
        return 1;
    auto note = findNote(ref);
    if (!note)
        return 1;
    if (!title && !tags && !content)
        return fail(u"nothing to change: give --title, --tags or --content"_s);
    NoteEdit change;
    change.title = title;
    change.tags = tags;
    if (content)
        change.content = readStdin();
    change.baseChecksum = ifChecksum;
    switch (change.apply(*note, *m_ctx)) {
    case NoteEdit::Result::Saved:
        break;
    case NoteEdit::Result::TooLarge:
        return fail(tooLarge());
    case NoteEdit::Result::ChangedMeanwhile:
        return fail(u"the note has changed since that checksum (a sync brought another version); "
                    u"show it again and redo the edit"_s);
    case NoteEdit::Result::StoreFailed:
        return fail(u"the note could not be stored: %1"_s.arg(m_ctx->lastErrorMessage()));
    }
    print(noteReference(*note));
    return 0;
}

int Cli::noteCommand(const QString& command) {
    if (!requireAccount())
        return 1;
    const QString ref = nextArg();
    if (!noArgsLeft())
        return 1;
    auto note = findNote(ref);
    if (!note)
        return 1;
    if (command == u"star"_s) {
        note->setPdimportance(u"1"_s);
        PendraStorage::updateNoteBystatus(*note, *m_ctx);
    } else if (command == u"trash"_s) {
        if (note->isDelete() == 1)
            return fail(u"the note is already in the trash"_s);
        PendraStorage::deleteNoteByStatus(*note, *m_ctx);
    } else {
        if (note->isDelete() != 1)
            return fail(u"the note is not in the trash"_s);
        QList<Note> list{*note};
        if (command == u"restore"_s)
            PendraStorage::restoreNoteFromTrash(list, settings::chosenDefaultNotebook(), *m_ctx);
        else
            PendraStorage::deleteNoteFromTrash(list, *m_ctx);
    }
    print(u"%1: %2"_s.arg(command, noteReference(*note)));
    return 0;
}

int Cli::attach() {
    if (!requireAccount())
        return 1;
    const auto note = findNote(nextArg());
    if (!note)
        return 1;
    if (m_args.isEmpty())
        return fail(u"usage: pendra-cli attach NOTE FILE..."_s);
    int failures = 0;
    for (const QString& file : std::as_const(m_args)) {
        const QFileInfo info(file);
        if (!info.isFile()) {
            failures += fail(u"%1: no such file"_s.arg(file));
        } else if (!IOUtils::isAcceptableAttachSize(info.size())) {
            failures += fail(u"%1: an attachment must be 1 to 25,000,000 bytes"_s.arg(file));
        } else if (auto a = IOUtils::addFileToNote(*note, info.absoluteFilePath(), *m_ctx)) {
            print(u"attached %1"_s.arg(a->name()));
        } else {
            failures += fail(u"%1: could not be attached"_s.arg(file));
        }
    }
    return failures > 0 ? 1 : 0;
}

// --- notebooks and tags ---

int Cli::notebooks() {
    if (!requireAccount() || !noArgsLeft())
        return 1;
    QJsonArray list;
    const QList<PDCategory> books =
        m_ctx->fetch<PDCategory>("uid IS ? AND isDelete = 0", {m_ctx->accountUidValue()}, "name");
    for (const PDCategory& c : books) {
        const qint64 count = PendraStorage::getNoteCountByCategory(c, *m_ctx);
        QString parent;
        if (auto p = m_ctx->fetchById<PDCategory>(c.parent()))
            parent = p->name();
        if (m_json)
            list.append(QJsonObject{{u"name"_s, c.name()},
                                    {u"notes"_s, count},
                                    {u"shared"_s, c.accesslevel() != 0},
                                    {u"default"_s, c.ndefault() == 1},
                                    {u"parent"_s, parent},
                                    {u"rid"_s, c.rid()}});
        else
            print(u"%1\t%2%3%4"_s.arg(c.name())
                      .arg(count)
                      .arg(c.accesslevel() != 0 ? u"\tshared"_s : QString())
                      .arg(parent.isEmpty() ? QString() : u"\tin "_s + parent));
    }
    if (m_json)
        printJson(list);
    return 0;
}

int Cli::notebook() {
    if (!requireAccount())
        return 1;
    const QString action = nextArg();
    if (action == u"add"_s) {
        const auto parentName = option(u"--parent"_s);
        const bool shared = flag(u"--shared"_s);
        const QString name = nextArg().trimmed();
        if (name.isEmpty() || !noArgsLeft())
            return fail(u"usage: pendra-cli notebook add NAME [--parent NAME] [--shared]"_s);
        std::optional<PDCategory> parent;
        if (parentName && !(parent = findNotebook(*parentName)))
            return 1;
        if (!m_ctx
                 ->fetch<PDCategory>("uid IS ? AND isDelete = 0 AND name = ?",
                                     {m_ctx->accountUidValue(), name}, nullptr, 1)
                 .isEmpty())
            return fail(u"a notebook named \"%1\" exists already"_s.arg(name));
        if (!PendraStorage::addCategory(name, shared ? 1 : 0, parent ? parent->rid() : QString(),
                                        parent ? &*parent : nullptr, *m_ctx))
            return fail(u"the notebook could not be stored"_s);
        print(u"added notebook %1"_s.arg(name));
        return 0;
    }
    if (action == u"rename"_s) {
        const QString from = nextArg();
        const QString to = nextArg().trimmed();
        if (from.isEmpty() || to.isEmpty() || !noArgsLeft())
            return fail(u"usage: pendra-cli notebook rename OLD NEW"_s);
        auto book = findNotebook(from);
        if (!book)
            return 1;
        if (book->ndefault() == 1)
            return fail(u"the default notebook keeps its name"_s);
        // As the in-place rename does: the new name, marked for synchronisation.
        book->setName(to);
        PendraStorage::updateCategoryBystatus(*book, *m_ctx);
        print(u"renamed notebook %1 to %2"_s.arg(from, to));
        return 0;
    }
    if (action == u"delete"_s) {
        const QString name = nextArg();
        if (name.isEmpty() || !noArgsLeft())
            return fail(u"usage: pendra-cli notebook delete NAME"_s);
        auto book = findNotebook(name);
        if (!book)
            return 1;
        if (book->ndefault() == 1)
            return fail(u"the default notebook cannot be deleted"_s);
        PendraStorage::deleteCategoryAndNote(*book, *m_ctx);
        print(u"deleted notebook %1 (its notes went to the trash)"_s.arg(name));
        return 0;
    }
    return fail(u"usage: pendra-cli notebook add|rename|delete ..."_s);
}

int Cli::tags() {
    if (!requireAccount() || !noArgsLeft())
        return 1;
    QJsonArray list;
    for (const PDTag& t : PendraStorage::getTagArrayFromDB(*m_ctx)) {
        const qint64 count = PendraStorage::getNoteCountByTag(t.tagname(), m_ctx);
        if (m_json)
            list.append(QJsonObject{{u"name"_s, t.tagname()}, {u"notes"_s, count}});
        else
            print(u"%1\t%2"_s.arg(t.tagname()).arg(count));
    }
    if (m_json)
        printJson(list);
    return 0;
}

int Cli::tag() {
    if (!requireAccount())
        return 1;
    const QString action = nextArg();
    const bool cleanOnly = flag(u"--clean-only"_s);
    auto find = [&](const QString& name) -> std::optional<PDTag> {
        for (const PDTag& t : PendraStorage::getTagArrayFromDB(*m_ctx))
            if (t.tagname() == name)
                return t;
        fail(u"no tag named \"%1\""_s.arg(name));
        return std::nullopt;
    };
    if (action == u"rename"_s) {
        const QString from = nextArg();
        const QString to = nextArg().trimmed();
        if (from.isEmpty() || to.isEmpty() || !noArgsLeft())
            return fail(u"usage: pendra-cli tag rename OLD NEW"_s);
        auto t = find(from);
        if (!t)
            return 1;
        if (!PendraStorage::updateTag(to, *t, from, *m_ctx))
            return fail(u"the tag could not be renamed (is \"%1\" taken?)"_s.arg(to));
        print(u"renamed tag %1 to %2"_s.arg(from, to));
        return 0;
    }
    if (action == u"delete"_s) {
        const QString name = nextArg();
        if (name.isEmpty() || !noArgsLeft())
            return fail(u"usage: pendra-cli tag delete NAME [--clean-only]"_s);
        auto t = find(name);
        if (!t)
            return 1;
        if (!PendraStorage::deleteTag(*t, cleanOnly, *m_ctx))
            return fail(u"the tag could not be deleted"_s);
        print(u"deleted tag %1"_s.arg(name));
        return 0;
    }
    return fail(u"usage: pendra-cli tag rename|delete ..."_s);
}

int Cli::exportNotes() {
    if (!requireAccount())
        return 1;
    const auto xml = option(u"--xml"_s);
    const auto html = option(u"--html"_s);
    const bool all = flag(u"--all"_s);
    if (xml.has_value() == html.has_value() || (all == !m_args.isEmpty()))
        return fail(u"usage: pendra-cli export (--xml FILE | --html DIR) (NOTE... | --all)"_s);
    QList<Note> notes;
    if (all) {
        NoteListQuery q;
        q.loadSortPreferences();
        for (const Note& light : NoteListQuery::notesOf(q.fetchNotes(*m_ctx)))
            if (auto full = m_ctx->fetchById<Note>(light.id()))
                notes.append(*full);
    } else {
        for (const QString& ref : std::as_const(m_args)) {
            auto note = findNote(ref);
            if (!note)
                return 1;
            notes.append(*note);
        }
    }
    const bool ok =
        xml ? IOUtils::exportNoteToXML(notes, *xml) : IOUtils::exportNoteToHTML(notes, *html);
    if (!ok)
        return fail(u"could not write %1"_s.arg(xml ? *xml : *html));
    progress(u"exported %1 notes to %2"_s.arg(notes.size()).arg(xml ? *xml : *html));
    return 0;
}

int Cli::config() {
    const QString action = nextArg();
    const QString key = nextArg();
    Preferences& prefs = Preferences::standard();
    if (key.isEmpty())
        return fail(u"usage: pendra-cli config get KEY | set KEY VALUE | unset KEY"_s);
    if (action == u"get"_s && noArgsLeft()) {
        const QVariant v = prefs.objectForKey(key);
        if (!v.isValid())
            return fail(u"%1 is not set"_s.arg(key));
        print(v.typeId() == QMetaType::QDateTime ? v.toDateTime().toString(Qt::ISODate)
                                                 : v.toString());
        return 0;
    }
    if (action == u"set"_s) {
        const QString value = nextArg();
        if (!noArgsLeft())
            return 1;
        return prefs.setObject(value, key) ? 0 : fail(u"cannot write %1"_s.arg(prefs.filePath()));
    }
    if (action == u"unset"_s && noArgsLeft())
        return prefs.removeObjectForKey(key) ? 0 : fail(u"cannot write %1"_s.arg(prefs.filePath()));
    return fail(u"usage: pendra-cli config get KEY | set KEY VALUE | unset KEY"_s);
}

} // namespace pendra
