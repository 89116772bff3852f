#pragma once

#include "search/SearchConditions.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// What makes two runs the same sweep: the same conditions against the same service into
// the same result database, over the same cities and pages.
struct TSweepDefinition {
    QString BaseUrl;
    QString MailDomain;
    QString ResultDatabase; // absolute path of the result database
    int SearchMode = 0;
    QString Province;
    QString Name;
    QString AgeFrom;
    QString AgeTo;
    TGender Gender = TGender::Any;
    bool AllCities = false;
    QStringList Cities; // from the starting city on; one name for a single-city run
    int PageCount = 0;
};

// A page whose rows were being stored when the run ended: the table's highest row id
// before its first row, and every row it was going to store, in order.
struct TPageUnderWay {
    int CityIndex = 0;
    int Page = 0;
    qint64 RowIdBefore = 0;
    QList<QStringList> Rows;
};

// An unfinished sweep and the first page it has not done.
struct TUnfinishedSweep {
    qint64 Id = 0;
    int CityIndex = 0;
    QString City;
    int Page = 1;
    qint64 Rows = 0; // rows its done pages gave
};

// The definition as compact JSON: equal texts, the same sweep.
QString SweepDefinitionText(const TSweepDefinition& sweep);
// The definition from its JSON text.
TSweepDefinition SweepDefinitionFromText(const QString& text);
// The sweep these conditions make over pageCount pages: with allCities an area search of
// `cities` (from the first city on), else of the conditions' own city or name. Base
// address, mail domain and result database are the caller's.
TSweepDefinition SweepOfConditions(const TSearchConditions& c, bool allCities,
                                   const QStringList& cities, int pageCount);

// A page under way's rows as the ledgers note them (compact JSON), and back.
QString PendingRowsText(const QList<QStringList>& rows);
QList<QStringList> PendingRowsFromText(const QByteArray& text);

using TPageKey = std::pair<int, int>; // city index, page

// Which sweeps were started and which of their pages are done. A page's rows are first
// noted with the page as under way, then stored in the result database, then the page is
// marked done: after a crash the page under way says exactly which of its rows reached
// the result table, so a resumed sweep stores each row once.
class ISweepLedger {
public:
    virtual ~ISweepLedger() = default;

    // The latest unfinished sweep with exactly this definition.
    virtual std::optional<TUnfinishedSweep> FindUnfinished(const TSweepDefinition& sweep) = 0;
    // Starts a fresh sweep; unfinished sweeps with the same definition are dropped.
    virtual qint64 BeginSweep(const TSweepDefinition& sweep) = 0;

    virtual QSet<TPageKey> DonePages(qint64 sweep) = 0;
    virtual QList<TPageUnderWay> PagesUnderWay(qint64 sweep) = 0;

    // Durable before it returns: the rows may be stored only after it.
    virtual void BeginPage(qint64 sweep, const QString& city, const TPageUnderWay& page) = 0;
    // The page is done with `rows` stored (an empty page: 0, without BeginPage).
    virtual void EndPage(qint64 sweep, const QString& city, int cityIndex, int page, int rows) = 0;
    // Every page done.
    virtual void FinishSweep(qint64 sweep) = 0;
};
