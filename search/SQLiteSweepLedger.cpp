#include "search/SQLiteSweepLedger.h"

#include "results/SQLiteLibrary.h"
#include "results/SQLiteStatement.h"
#include "results/SQLiteUnit.h"

#include <QDateTime>
#include <QFileInfo>

#include <sqlite3.h>

namespace {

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
)";

QString Now() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

using StatementPtr = SQLiteStatementPtr;

} // namespace

struct TSQLiteSweepLedger::Impl {
    sqlite3* db = nullptr;
    bool holdsLibrary = false;

    void Check(int code) const { CheckSQLiteResult(db, code); }

    void Exec(const char* sql) { Check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr)); }

    // Binds the values in order: QString as text, qint64/int as integers, null as NULL.
    template <typename... Values> StatementPtr Prepare(const char* sql, const Values&... values) {
        sqlite3_stmt* raw = nullptr;
        Check(sqlite3_prepare_v2(db, sql, -1, &raw, nullptr));
        StatementPtr stmt(raw);
        int index = 0;
        (Bind(stmt.get(), ++index, values), ...);
        return stmt;
    }
    void Bind(sqlite3_stmt* stmt, int index, const QString& value) {
        if (value.isNull()) {
            Check(sqlite3_bind_null(stmt, index));
            return;
        }
        const QByteArray text = value.toUtf8();
        Check(sqlite3_bind_text(stmt, index, text.constData(), static_cast<int>(text.size()),
                                SQLITE_TRANSIENT));
    }
    void Bind(sqlite3_stmt* stmt, int index, qint64 value) {
        Check(sqlite3_bind_int64(stmt, index, value));
    }
    void Bind(sqlite3_stmt* stmt, int index, int value) { Bind(stmt, index, qint64{value}); }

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
        Exec("BEGIN IMMEDIATE;");
        try {
            work();
            Exec("COMMIT;");
        } catch (...) {
            sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
            throw;
        }
    }
};

TSQLiteSweepLedger::TSQLiteSweepLedger(const QString& fileName) : FImpl(std::make_unique<Impl>()) {
    AcquireSQLiteLibrary();
    FImpl->holdsLibrary = true;
    const QByteArray name = fileName.toUtf8();
    try {
        FImpl->Check(sqlite3_open_v2(name.constData(), &FImpl->db,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr));
        sqlite3_busy_timeout(FImpl->db, 5000);
        FImpl->Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
        FImpl->Exec(Schema);
    } catch (...) {
        sqlite3_close(FImpl->db);
        ReleaseSQLiteLibrary();
        throw;
    }
}

TSQLiteSweepLedger::~TSQLiteSweepLedger() {
    sqlite3_close(FImpl->db);
    if (FImpl->holdsLibrary)
        ReleaseSQLiteLibrary();
}

QString TSQLiteSweepLedger::FileBeside(const QString& resultDatabase) {
    return QFileInfo(resultDatabase).absolutePath() + QStringLiteral("/Sweeps.db3");
}

std::optional<TUnfinishedSweep> TSQLiteSweepLedger::FindUnfinished(const TSweepDefinition& sweep) {
    StatementPtr find = FImpl->Prepare(
        "SELECT id FROM sweeps WHERE definition = ?1 AND state = 'open' ORDER BY id DESC LIMIT 1",
        SweepDefinitionText(sweep));
    if (!FImpl->Step(find.get()))
        return std::nullopt;
    TUnfinishedSweep found;
    found.Id = sqlite3_column_int64(find.get(), 0);
    const QSet<TPageKey> done = DonePages(found.Id);
    StatementPtr rows = FImpl->Prepare(
        "SELECT coalesce(sum(rows), 0) FROM pages WHERE sweep = ?1 AND state = 'done'", found.Id);
    FImpl->Step(rows.get());
    found.Rows = sqlite3_column_int64(rows.get(), 0);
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
}

qint64 TSQLiteSweepLedger::BeginSweep(const TSweepDefinition& sweep) {
    const QString definition = SweepDefinitionText(sweep);
    qint64 id = 0;
    FImpl->Transaction([&] {
        FImpl->Run("DELETE FROM pages WHERE sweep IN "
                   "(SELECT id FROM sweeps WHERE definition = ?1 AND state = 'open')",
                   definition);
        FImpl->Run("DELETE FROM sweeps WHERE definition = ?1 AND state = 'open'", definition);
        const QString now = Now();
        FImpl->Run("INSERT INTO sweeps(definition, result_db, province, cities, pages, started, "
                   "updated) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)",
                   definition, sweep.ResultDatabase, sweep.Province,
                   sweep.Cities.join(QLatin1Char('\n')), sweep.PageCount, now);
        id = sqlite3_last_insert_rowid(FImpl->db);
    });
    return id;
}

QSet<TPageKey> TSQLiteSweepLedger::DonePages(qint64 sweep) {
    StatementPtr stmt = FImpl->Prepare(
        "SELECT city_index, page FROM pages WHERE sweep = ?1 AND state = 'done'", sweep);
    QSet<TPageKey> done;
    while (FImpl->Step(stmt.get()))
        done.insert({sqlite3_column_int(stmt.get(), 0), sqlite3_column_int(stmt.get(), 1)});
    return done;
}

QList<TPageUnderWay> TSQLiteSweepLedger::PagesUnderWay(qint64 sweep) {
    StatementPtr stmt =
        FImpl->Prepare("SELECT city_index, page, rowid_before, pending FROM pages "
                       "WHERE sweep = ?1 AND state = 'storing' ORDER BY city_index, page",
                       sweep);
    QList<TPageUnderWay> pages;
    while (FImpl->Step(stmt.get())) {
        TPageUnderWay page;
        page.CityIndex = sqlite3_column_int(stmt.get(), 0);
        page.Page = sqlite3_column_int(stmt.get(), 1);
        page.RowIdBefore = sqlite3_column_int64(stmt.get(), 2);
        page.Rows = PendingRowsFromText(
            QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 3)),
                       sqlite3_column_bytes(stmt.get(), 3)));
        pages << page;
    }
    return pages;
}

void TSQLiteSweepLedger::BeginPage(qint64 sweep, const QString& city, const TPageUnderWay& page) {
    const QString pending = PendingRowsText(page.Rows);
    // Synced: once a row of the page may be in the result table, this must survive a
    // power cut too.
    FImpl->Exec("PRAGMA synchronous=FULL;");
    try {
        FImpl->Run("INSERT OR REPLACE INTO pages(sweep, city_index, city, page, state, rows, "
                   "rowid_before, pending) VALUES (?1, ?2, ?3, ?4, 'storing', ?5, ?6, ?7)",
                   sweep, page.CityIndex, city, page.Page, static_cast<int>(page.Rows.size()),
                   page.RowIdBefore, pending);
    } catch (...) {
        FImpl->Exec("PRAGMA synchronous=NORMAL;");
        throw;
    }
    FImpl->Exec("PRAGMA synchronous=NORMAL;");
}

void TSQLiteSweepLedger::EndPage(qint64 sweep, const QString& city, int cityIndex, int page,
                                 int rows) {
    FImpl->Transaction([&] {
        FImpl->Run("INSERT OR REPLACE INTO pages(sweep, city_index, city, page, state, rows) "
                   "VALUES (?1, ?2, ?3, ?4, 'done', ?5)",
                   sweep, cityIndex, city, page, rows);
        FImpl->Run("UPDATE sweeps SET updated = ?2 WHERE id = ?1", sweep, Now());
    });
}

void TSQLiteSweepLedger::FinishSweep(qint64 sweep) {
    FImpl->Run("UPDATE sweeps SET state = 'finished', updated = ?2 WHERE id = ?1", sweep, Now());
}
