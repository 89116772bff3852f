/*
 * Keeps the progress of searches in an SQLite file, so that an interrupted sweep can be picked up
 * at the page it had not finished. BeginSweep adds an open sweep; a page with rows is then marked
 * 'storing' by BeginPage before those rows go into the result database and 'done' by EndPage
 * after, and FinishSweep closes the sweep. FindUnfinished stores no position of its own: it works
 * out the place to resume from the done pages. The SQL runs on one connection inside Impl, whose
 * Guard turns SQLite failures into ESweepLedger, while HoldForRun keeps a second connection open
 * purely as a lock. Journal modes and site paces share the file but belong to no sweep.
 */
#include "search/SQLiteSweepLedger.h"

#include "results/SQLiteLibrary.h"
#include "results/SQLiteStatement.h"
#include "results/SQLiteUnit.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

namespace {

// A sweep is 'open' or 'finished', a page 'storing' or 'done'. No foreign key ties pages.sweep to
// sweeps.id, so code that deletes a sweep must delete its pages itself. IF NOT EXISTS leaves an
// existing table as it is: a column added here does not reach ledger files already made.
const char* const Schema = R"(
CREATE TABLE IF NOT EXISTS sweeps(
  id INTEGER PRIMARY KEY,
  definition TEXT NOT NULL,
  result_db TEXT NOT NULL,
  province TEXT NOT NULL,
  cities TEXT NOT NULL,
  pages INTEGER NOT NULL,
  state TEXT NOT NULL DEFAULT 'open',
  started TEXT NOT NULL,
  updated TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS sweeps_definition ON sweeps(definition, state);
CREATE TABLE IF NOT EXISTS pages(
  sweep INTEGER NOT NULL,
  city_index INTEGER NOT NULL,
  city TEXT NOT NULL,
  page INTEGER NOT NULL,
  state TEXT NOT NULL,
  rows INTEGER NOT NULL DEFAULT 0,
  rowid_before INTEGER,
  pending TEXT,
  PRIMARY KEY(sweep, city_index, page)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS journal_modes(
  result_db TEXT PRIMARY KEY,
  mode TEXT NOT NULL) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS site_paces(
  site TEXT PRIMARY KEY,
  rate REAL NOT NULL,
  in_flight INTEGER NOT NULL,
  updated TEXT NOT NULL) WITHOUT ROWID;
)";

// UTC, so a change of time zone does not shift the stored times. Nothing here sorts by them; the
// latest sweep is the one with the highest id.
QString Now() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

using StatementPtr = SQLiteStatementPtr;

} // namespace

struct TSQLiteSweepLedger::Impl {
    QString fileName;
    sqlite3* db = nullptr;
    sqlite3* runLock = nullptr; // the lock file's connection while a run holds the ledger
    // Set only once AcquireSQLiteLibrary has returned, so that each acquire is paired with exactly
    // one release, also when the constructor fails.
    bool holdsLibrary = false;

    // Runs the work; an SQLite failure comes out naming the ledger file.
    template <typename Work> auto Guard(Work work) -> decltype(work()) {
        try {
            return work();
        } catch (const ESQLite3& e) {
            // ESweepLedger is an EResultStore, which TSearchRun::SearchPages rethrows at once
            // instead of counting it as one more failed page.
            throw ESweepLedger(
                QStringLiteral("搜索进度文件 \"%1\" 出错: %2")
                    .arg(QDir::toNativeSeparators(fileName), QString::fromUtf8(e.what()))
                    .toStdString());
        }
    }

    void Check(int code) const { CheckSQLiteResult(db, code); }

    void Exec(const char* sql) { Check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr)); }

    // Binds the values in order: QString as text, qint64/int as integers, null as NULL.
    template <typename... Values> StatementPtr Prepare(const char* sql, const Values&... values) {
        sqlite3_stmt* raw = nullptr;
        Check(sqlite3_prepare_v2(db, sql, -1, &raw, nullptr));
        // Owned from here on, so the statement is finalized even when a Bind below throws.
        StatementPtr stmt(raw);
        // The fold over the comma operator runs left to right, so the first value gets ?1, the
        // second ?2 and so on. SQL that repeats a number, such as ?6 twice in BeginSweep, still
        // takes one value for it.
        int index = 0;
        (Bind(stmt.get(), ++index, values), ...);
        return stmt;
    }
    void Bind(sqlite3_stmt* stmt, int index, const QString& value) {
        // Only a null QString becomes NULL; an empty one is stored as empty text. A null bound to
        // a NOT NULL column makes the insert fail, and "column = ?" with a null matches no row.
        if (value.isNull()) {
            Check(sqlite3_bind_null(stmt, index));
            return;
        }
        const QByteArray text = value.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes at once; the QByteArray is gone when this
        // method returns, before the statement is stepped.
        Check(sqlite3_bind_text(stmt, index, text.constData(), static_cast<int>(text.size()),
                                SQLITE_TRANSIENT));
    }
    void Bind(sqlite3_stmt* stmt, int index, qint64 value) {
        Check(sqlite3_bind_int64(stmt, index, value));
    }
    // Without this overload an int argument would be ambiguous between the qint64 and the double
    // version.
    void Bind(sqlite3_stmt* stmt, int index, int value) { Bind(stmt, index, qint64{value}); }
    void Bind(sqlite3_stmt* stmt, int index, double value) {
        Check(sqlite3_bind_double(stmt, index, value));
    }

    // True while there is a row to read, false once the statement is done; a failure leaves
    // through Check as an exception.
    bool Step(sqlite3_stmt* stmt) {
        const int rc = sqlite3_step(stmt);
        Check(rc);
        return rc == SQLITE_ROW;
    }
    template <typename... Values> void Run(const char* sql, const Values&... values) {
        StatementPtr stmt = Prepare(sql, values...);
        while (Step(stmt.get())) {
        }
    }

    // Runs the work in one transaction, rolled back when it throws.
    template <typename Work> void Transaction(Work work) {
        // IMMEDIATE takes the write lock here, so waiting for another connection happens before
        // any work is done. It stands outside the try because a BEGIN that failed has nothing to
        // roll back. Transactions do not nest: a BEGIN inside the work would fail.
        Exec("BEGIN IMMEDIATE;");
        try {
            work();
            Exec("COMMIT;");
        } catch (...) {
            // The result is ignored on purpose: the caller should see the error that stopped the
            // work, not one from the rollback.
            sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
            throw;
        }
    }

    // Runs one statement with a full sync: what it writes survives a power cut too.
    template <typename... Values> void RunSynced(const char* sql, const Values&... values) {
        // In write-ahead-log mode NORMAL does not sync at each commit, FULL does. SQLite refuses
        // to change this setting inside a transaction, so RunSynced must not be called from within
        // Transaction; its single statement commits by itself.
        Exec("PRAGMA synchronous=FULL;");
        try {
            Run(sql, values...);
        } catch (...) {
            // Put back on failure too, or later statements on this connection would go on paying
            // for a full sync.
            sqlite3_exec(db, "PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
            throw;
        }
        Exec("PRAGMA synchronous=NORMAL;");
    }
};

TSQLiteSweepLedger::TSQLiteSweepLedger(const QString& fileName, int busyTimeoutMs)
    : FImpl(std::make_unique<Impl>()) {
    FImpl->fileName = fileName;
    const QByteArray name = fileName.toUtf8();
    try {
        AcquireSQLiteLibrary();
        FImpl->holdsLibrary = true;
        FImpl->Check(sqlite3_open_v2(name.constData(), &FImpl->db,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr));
        // Set before the first statement, so that switching the journal mode and creating the
        // tables also wait for another connection's lock.
        sqlite3_busy_timeout(FImpl->db, busyTimeoutMs);
        FImpl->Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
        FImpl->Exec(Schema);
    } catch (const ESQLite3& e) {
        // The destructor does not run when a constructor throws, so its cleanup is done here.
        // SQLite usually hands out a connection even when opening fails, and that one must be
        // closed as well; closing a null one does nothing.
        sqlite3_close(FImpl->db);
        if (FImpl->holdsLibrary)
            ReleaseSQLiteLibrary();
        throw ESweepLedger(QStringLiteral("无法打开搜索进度文件 \"%1\": %2")
                               .arg(QDir::toNativeSeparators(fileName), QString::fromUtf8(e.what()))
                               .toStdString());
    }
}

TSQLiteSweepLedger::~TSQLiteSweepLedger() {
    // Closing this connection rolls back its open transaction and so ends the run's hold. Both
    // connections have to be closed before the library is released.
    sqlite3_close(FImpl->runLock);
    sqlite3_close(FImpl->db);
    if (FImpl->holdsLibrary)
        ReleaseSQLiteLibrary();
}

// Result databases in the same folder share one ledger, which is why sweeps and journal modes
// carry the path of their result file. A relative path is resolved against the current directory.
QString TSQLiteSweepLedger::FileBeside(const QString& resultDatabase) {
    return QFileInfo(resultDatabase).absolutePath() + QStringLiteral("/Sweeps.db3");
}

// A file apart from the ledger, so that the lock held for a whole run does not block other
// connections from reading and writing the ledger.
QString TSQLiteSweepLedger::LockFileOf(const QString& ledgerFile) {
    return QFileInfo(ledgerFile).absolutePath() + QStringLiteral("/Sweeps.lock");
}

// SQLite's own file lock, in this process as between processes: an exclusive transaction
// on an empty file of its own, never committed, held by a connection kept open for the
// run. Closing the connection, or the end of the process, lets it go.
void TSQLiteSweepLedger::HoldForRun() {
    // A second call on the same object keeps the lock it has; opening another connection would
    // collide with its own lock.
    if (FImpl->runLock)
        return;
    const QString lockFile = LockFileOf(FImpl->fileName);
    const QByteArray name = lockFile.toUtf8();
    sqlite3* lock = nullptr;
    int rc = sqlite3_open_v2(name.constData(), &lock, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                             nullptr);
    // No busy timeout is set on this connection, so a lock held elsewhere is reported immediately.
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(lock, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) {
        FImpl->runLock = lock;
        return;
    }
    // Read before the close, as the text belongs to the connection. The connection is null when
    // SQLite could not allocate one.
    const QString message = lock ? QString::fromUtf8(sqlite3_errmsg(lock)) : QString();
    sqlite3_close(lock);
    // The low byte is the primary result code, so extended codes count too: SQLITE_BUSY_SNAPSHOT
    // is 517, and 517 & 0xFF is 5, SQLITE_BUSY.
    if ((rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED)
        throw ESweepLedger(QStringLiteral("另一个搜索正在写入同一个数据库文件夹 (搜索进度文件 "
                                          "\"%1\"), 请等它结束后再开始.")
                               .arg(QDir::toNativeSeparators(FImpl->fileName))
                               .toStdString());
    throw ESweepLedger(QStringLiteral("无法锁定搜索进度文件 \"%1\": %2")
                           .arg(QDir::toNativeSeparators(lockFile),
                                QString::fromUtf8(ESQLite3(rc, message).what()))
                           .toStdString());
}

// Replaces the earlier timeout on the ledger's connection only; zero or less turns waiting off.
// The run lock's connection is not affected.
void TSQLiteSweepLedger::SetBusyTimeout(int milliseconds) {
    sqlite3_busy_timeout(FImpl->db, milliseconds);
}

bool TSQLiteSweepLedger::Completed(const TSweepDefinition& sweep) {
    // No unfinished sweep can mean two things: each page is done, or no such sweep exists. The
    // query below tells them apart. It accepts either state, so a sweep still 'open' with its last
    // page done counts as completed.
    if (FindUnfinished(sweep))
        return false;
    return FImpl->Guard([&] {
        StatementPtr stmt = FImpl->Prepare("SELECT 1 FROM sweeps WHERE definition = ?1 LIMIT 1",
                                           SweepDefinitionText(sweep));
        return FImpl->Step(stmt.get());
    });
}

std::optional<QString> TSQLiteSweepLedger::OwnJournalMode(const QString& file) {
    return FImpl->Guard([&]() -> std::optional<QString> {
        StatementPtr stmt =
            FImpl->Prepare("SELECT mode FROM journal_modes WHERE result_db = ?1", file);
        if (!FImpl->Step(stmt.get()))
            return std::nullopt;
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0)));
    });
}

// Synced, so the noted mode is on the disk when this returns. The delete in ForgetOwnJournalMode
// is not: a power cut soon after it can bring the entry back.
void TSQLiteSweepLedger::NoteOwnJournalMode(const QString& file, const QString& mode) {
    FImpl->Guard([&] {
        FImpl->RunSynced("INSERT OR REPLACE INTO journal_modes(result_db, mode) VALUES (?1, ?2)",
                         file, mode);
    });
}

void TSQLiteSweepLedger::ForgetOwnJournalMode(const QString& file) {
    FImpl->Guard([&] { FImpl->Run("DELETE FROM journal_modes WHERE result_db = ?1", file); });
}

std::optional<TUnfinishedSweep> TSQLiteSweepLedger::FindUnfinished(const TSweepDefinition& sweep) {
    return FImpl->Guard([&]() -> std::optional<TUnfinishedSweep> {
        StatementPtr find = FImpl->Prepare("SELECT id FROM sweeps WHERE definition = ?1 AND "
                                           "state = 'open' ORDER BY id DESC LIMIT 1",
                                           SweepDefinitionText(sweep));
        if (!FImpl->Step(find.get()))
            return std::nullopt;
        TUnfinishedSweep found;
        found.Id = sqlite3_column_int64(find.get(), 0);
        // The find statement still stands on its row, which keeps one read transaction open: the
        // done pages and the row sum below come from the same state of the file.
        const QSet<TPageKey> done = DonePages(found.Id);
        StatementPtr rows = FImpl->Prepare(
            "SELECT coalesce(sum(rows), 0) FROM pages WHERE sweep = ?1 AND state = 'done'",
            found.Id);
        FImpl->Step(rows.get());
        found.Rows = sqlite3_column_int64(rows.get(), 0);
        // Takes the first gap, not the page after the last done one, since a failed page can be
        // followed by pages that were read. With 2 cities of 3 pages and (0,1), (0,3), (1,1) done,
        // the answer is city 0, page 2. Cities count from 0, pages from 1.
        for (int city = 0; city < sweep.Cities.size(); ++city) {
            for (int page = 1; page <= sweep.PageCount; ++page) {
                if (!done.contains({city, page})) {
                    found.CityIndex = city;
                    found.City = sweep.Cities[city];
                    found.Page = page;
                    return found;
                }
            }
        }
        return std::nullopt; // every page done: nothing to continue
    });
}

QList<int> TSQLiteSweepLedger::OpenPageCounts(const TSweepDefinition& sweep) {
    return FImpl->Guard([&] {
        StatementPtr stmt = FImpl->Prepare(
            "SELECT definition, pages FROM sweeps WHERE result_db = ?1 AND province = ?2 AND "
            "state = 'open' ORDER BY id DESC",
            sweep.ResultDatabase, sweep.Province);
        QList<int> counts;
        TSweepDefinition same = sweep;
        while (FImpl->Step(stmt.get())) {
            // The stored page count is put into the asked definition before the texts are
            // compared, so they match only when the rest is equal. Asked with 5 pages, an open
            // sweep of 10 is compared as if 10 had been asked, and 10 is returned. An open sweep
            // with the asked count itself is listed too.
            same.PageCount = sqlite3_column_int(stmt.get(), 1);
            const QString definition = QString::fromUtf8(
                reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0)));
            if (definition == SweepDefinitionText(same) && !counts.contains(same.PageCount))
                counts << same.PageCount;
        }
        return counts;
    });
}

void TSQLiteSweepLedger::DropOpenSweep(qint64 sweep) {
    FImpl->Guard([&] {
        FImpl->Transaction([&] {
            // Pages go first: the subquery needs the sweep's row to still be there. For a finished
            // or unknown id both statements match nothing, and no error is raised.
            FImpl->Run("DELETE FROM pages WHERE sweep IN "
                       "(SELECT id FROM sweeps WHERE id = ?1 AND state = 'open')",
                       sweep);
            FImpl->Run("DELETE FROM sweeps WHERE id = ?1 AND state = 'open'", sweep);
        });
    });
}

qint64 TSQLiteSweepLedger::BeginSweep(const TSweepDefinition& sweep) {
    const QString definition = SweepDefinitionText(sweep);
    qint64 id = 0;
    FImpl->Guard([&] {
        FImpl->Transaction([&] {
            // An earlier open sweep with the same definition is replaced, so at most one stays
            // open; finished ones are kept. Its pages must go with it, because id has no
            // AUTOINCREMENT and SQLite gives out the highest id plus one: if sweep 7 was the last
            // and is deleted, the new sweep is 7 again and would inherit any page rows left behind
            // as its own.
            FImpl->Run("DELETE FROM pages WHERE sweep IN "
                       "(SELECT id FROM sweeps WHERE definition = ?1 AND state = 'open')",
                       definition);
            FImpl->Run("DELETE FROM sweeps WHERE definition = ?1 AND state = 'open'", definition);
            const QString now = Now();
            FImpl->Run("INSERT INTO sweeps(definition, result_db, province, cities, pages, "
                       "started, updated) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)",
                       definition, sweep.ResultDatabase, sweep.Province,
                       sweep.Cities.join(QLatin1Char('\n')), sweep.PageCount, now);
            // Read before anything else is inserted on this connection. The id reaches the caller
            // only if the commit succeeds, as Transaction throws otherwise.
            id = sqlite3_last_insert_rowid(FImpl->db);
        });
    });
    return id;
}

// Pages still 'storing' are left out: whether their rows reached the result table is not known
// from the ledger alone.
QSet<TPageKey> TSQLiteSweepLedger::DonePages(qint64 sweep) {
    return FImpl->Guard([&] {
        StatementPtr stmt = FImpl->Prepare(
            "SELECT city_index, page FROM pages WHERE sweep = ?1 AND state = 'done'", sweep);
        QSet<TPageKey> done;
        while (FImpl->Step(stmt.get()))
            done.insert({sqlite3_column_int(stmt.get(), 0), sqlite3_column_int(stmt.get(), 1)});
        return done;
    });
}

QList<TPageUnderWay> TSQLiteSweepLedger::PagesUnderWay(qint64 sweep) {
    return FImpl->Guard([&] {
        StatementPtr stmt =
            FImpl->Prepare("SELECT city_index, page, rowid_before, pending FROM pages "
                           "WHERE sweep = ?1 AND state = 'storing' ORDER BY city_index, page",
                           sweep);
        QList<TPageUnderWay> pages;
        while (FImpl->Step(stmt.get())) {
            TPageUnderWay page;
            page.CityIndex = sqlite3_column_int(stmt.get(), 0);
            page.Page = sqlite3_column_int(stmt.get(), 1);
            // The value the run read with MaxRowId just before inserting the page.
            page.RowIdBefore = sqlite3_column_int64(stmt.get(), 2);
            page.Rows = PendingRowsFromText(
                QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 3)),
                           sqlite3_column_bytes(stmt.get(), 3)));
            pages << page;
        }
        return pages;
    });
}

// Must return before the page's rows are inserted, as TSearchRun::StorePage does. A new attempt at
// the same page replaces the earlier entry, so rowid_before and pending describe the latest
// attempt.
void TSQLiteSweepLedger::BeginPage(qint64 sweep, const QString& city, const TPageUnderWay& page) {
    const QString pending = PendingRowsText(page.Rows);
    // Synced: once a row of the page may be in the result table, this must survive a
    // power cut too.
    FImpl->Guard([&] {
        FImpl->RunSynced("INSERT OR REPLACE INTO pages(sweep, city_index, city, page, state, "
                         "rows, rowid_before, pending) VALUES (?1, ?2, ?3, ?4, 'storing', ?5, "
                         "?6, ?7)",
                         sweep, page.CityIndex, city, page.Page, static_cast<int>(page.Rows.size()),
                         page.RowIdBefore, pending);
    });
}

void TSQLiteSweepLedger::EndPage(qint64 sweep, const QString& city, int cityIndex, int page,
                                 int rows) {
    FImpl->Guard([&] {
        FImpl->Transaction([&] {
            // REPLACE removes the whole 'storing' row, so rowid_before and pending become NULL and
            // the kept copy of the rows is dropped. A page without rows comes here with no
            // BeginPage before it and is simply inserted as done with 0 rows.
            FImpl->Run("INSERT OR REPLACE INTO pages(sweep, city_index, city, page, state, rows) "
                       "VALUES (?1, ?2, ?3, ?4, 'done', ?5)",
                       sweep, cityIndex, city, page, rows);
            FImpl->Run("UPDATE sweeps SET updated = ?2 WHERE id = ?1", sweep, Now());
        });
    });
}

// The page rows stay in the ledger; only the state changes, which takes the sweep out of the
// searches for open ones and protects it from DropOpenSweep and BeginSweep.
void TSQLiteSweepLedger::FinishSweep(qint64 sweep) {
    FImpl->Guard([&] {
        FImpl->Run("UPDATE sweeps SET state = 'finished', updated = ?2 WHERE id = ?1", sweep,
                   Now());
    });
}

QHash<QString, TLearnedPace> TSQLiteSweepLedger::SitePaces() {
    return FImpl->Guard([&] {
        StatementPtr stmt = FImpl->Prepare("SELECT site, rate, in_flight FROM site_paces");
        QHash<QString, TLearnedPace> paces;
        while (FImpl->Step(stmt.get()))
            paces.insert(QString::fromUtf8(
                             reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0))),
                         TLearnedPace{sqlite3_column_double(stmt.get(), 1),
                                      sqlite3_column_int(stmt.get(), 2)});
        return paces;
    });
}

void TSQLiteSweepLedger::KeepSitePaces(const QHash<QString, TLearnedPace>& paces) {
    // Returns before a transaction is begun, so a run that learned nothing does not wait for the
    // write lock.
    if (paces.isEmpty())
        return;
    FImpl->Guard([&] {
        FImpl->Transaction([&] {
            // Sites not among the given paces keep their earlier entry. TLearnedPace::Window is
            // what the in_flight column holds, and SitePaces reads it back in the same place.
            for (const auto& [site, pace] : paces.asKeyValueRange())
                FImpl->Run("INSERT OR REPLACE INTO site_paces(site, rate, in_flight, updated) "
                           "VALUES (?1, ?2, ?3, ?4)",
                           site, pace.Rate, pace.Window, Now());
        });
    });
}
