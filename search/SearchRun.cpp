#include "search/SearchRun.h"

#include "ComponentPack/ZoBasisUnits.h"
#include "ComponentPack/ZoRandom.h"
#include "refdata/PublicUnit.h"
#include "results/SQLiteUnit.h"
#include "search/ResultPageReader.h"

#include <QFileInfo>
#include <QThread>

namespace {

const int StatusPageItem = 3;
const int StatusCountItem = 5;

// An age list's text as a number; an empty list (nothing selected) cannot be read.
int AgeValue(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok)
        throw std::invalid_argument(
            QStringLiteral("年龄 \"%1\" 不是有效的数字, 请选择年龄.").arg(text).toStdString());
    return value;
}

} // namespace

TSearchRun::TSearchRun(TSearchEnvironment env) : FEnv(std::move(env)) {
    FindThread.OnStart = [this] { FindThreadStart(); };
    FindThread.OnExecute = [this] { FindThreadExecute(); };
    FindThread.OnTerminate = [this] { FindThreadTerminate(); };
}

TSearchRun::~TSearchRun() {
    if (FindThread.Running()) {
        Abandon();
        FindThread.WaitFor();
    }
}

void TSearchRun::Btn_StartClick() {
    ISearchView& view = FEnv.View;
    if (Active()) {
        view.ShowWarning(QStringLiteral("软件正在搜索中,您可选择停止."));
        return;
    }
    const TSearchConditions c = view.Conditions();
    if (c.SearchMode == 1 && c.Name.isEmpty()) {
        view.ShowError(QStringLiteral("搜索名称不能为空."));
        return;
    }
    if (c.SearchMode == 0) {
        try {
            if (AgeValue(c.AgeFrom) > AgeValue(c.AgeTo)) {
                view.ShowError(QStringLiteral("年龄段选择错误,正确: 20~30"));
                return;
            }
        } catch (const std::invalid_argument& e) {
            view.ShowError(QString::fromUtf8(e.what()));
            return;
        }
    }
    try {
        FindThread.Start();
    } catch (const std::exception& e) {
        // The database would not open: back to idle, nothing ran.
        view.ShowError(QString::fromUtf8(e.what()));
        try {
            FEnv.Db.Close();
        } catch (const ESQLite3&) {
        }
        FTag = 0;
        FStop = true;
        view.SetSearchGroupsEnabled(true);
    }
}

void TSearchRun::Btn_StopClick() {
    if (!Active())
        return;
    FStop = true;
    FindThread.Stop();
}

QString TSearchRun::DatabaseFile(const QString& path, const QString& programFolder) {
    if (!path.isEmpty() && QFileInfo(path).isFile())
        return path;
    return programFolder + QStringLiteral("Data/Data.db3");
}

void TSearchRun::FindThreadStart() {
    ISearchView& view = FEnv.View;
    FTag = RunActiveTag;
    view.SetSearchGroupsEnabled(false);
    FNowCount = 0;
    FDataAllCount = 0;
    FStop = false;
    FEndedByFailures = false;
    FAbandoned = false;
    FRunError.clear();
    if (view.Switches().AllCity)
        view.CheckSleep();
    if (view.WriteToDatabase())
        FEnv.Db.Open(DatabaseFile(view.DatabasePath(), FEnv.ProgramFolder));
}

void TSearchRun::CreateTableForCity(const QString& city) {
    CurrentTableName = city;
    FEnv.View.SetStatusText(QStringLiteral("创建数据库表: ") + city);
    CreateUserTable(FEnv.Db, city);
}

void TSearchRun::FindThreadExecute() {
    ISearchView& view = FEnv.View;
    try {
        if (view.Switches().AllCity) {
            SearchAllCities();
            return;
        }
        // Every run makes its own city's table: the file may have been replaced since the
        // last run, and another city's rows must not land in an earlier city's table.
        if (FEnv.Db.Opened())
            CreateTableForCity(view.Conditions().City);
        SearchPages(view.Conditions().SearchMode, 0);
    } catch (const ESQLite3& e) {
        FRunError = QString::fromUtf8(e.what());
        throw;
    }
}

void TSearchRun::SearchAllCities() {
    ISearchView& view = FEnv.View;
    int city = view.SelectedCity();
    int repeats = 0;
    int startPosition = 0;
    do {
        view.SelectCity(city);
        if (FEnv.Db.Opened())
            CreateTableForCity(view.Conditions().City);
        const int result = SearchPages(0, startPosition);
        if (result == PageFailed && ++repeats <= 2) {
            // Another pass over the same city asks for the failed page again.
            startPosition = FPageIdx - 1;
        } else {
            ++city;
            startPosition = 0;
        }
        if (FStop)
            break;
    } while (city <= view.CityCount() - 1);

    if (view.Switches().ShutDown && !FAbandoned)
        FEnv.ShutDown.ShutDown();
}

int TSearchRun::SearchPages(int mode, int startPosition) {
    FPageIdx = startPosition;
    int failures = 0;
    int result = PageNone;
    do {
        ++FPageIdx;
        if (!FStop) {
            try {
                ProcessPage(mode, result);
            } catch (const EHttpAborted&) {
                // Stopped in the middle of the request: the page was neither read nor
                // did it fail, and the stop request ends the loop below.
                result = PageNone;
            } catch (const std::exception&) {
                ++failures;
                if (failures >= 3 && !FEnv.View.Switches().AllCity) {
                    FStop = true;
                    FEndedByFailures = true;
                }
                FEnv.View.SetStatusText(
                    QStringLiteral("上次执行网络可能异常或者缓慢,您可以重新尝试."));
                result = PageFailed;
            }
        }
        if (FStop)
            break;
    } while (FPageIdx < FEnv.View.Switches().PageCount);
    return result;
}

void TSearchRun::ProcessPage(int mode, int& result) {
    ISearchView& view = FEnv.View;
    const TSearchConditions c = view.Conditions();
    view.SetStatusText(QStringLiteral("正在搜索:  ") + c.Province + QStringLiteral(" - ") + c.City);
    const QString url = GetSearchUrl(FEnv.Settings.BaseUrl, c, c.Province, c.City, FPageIdx, mode);
    const QStringList entries = ReadResultPage(FEnv.Http, url, &FStop);
    view.SetStatusItem(StatusPageItem, QString::number(FPageIdx));
    FNowCount = static_cast<int>(entries.size());
    if (entries.isEmpty()) {
        result = PageEmpty;
        return;
    }
    view.SetStatusText(QStringLiteral("正在处理 %1 个信息...").arg(FNowCount));
    const TRunSwitches switches = view.Switches();
    for (const QString& entry : entries) {
        const TZoStringArray pieces = SplitToArray(entry, QStringLiteral("|"));
        if (pieces.size() >= 2)
            AddUserData(pieces[0], pieces[1], switches.NotShowNode);
    }
    if (switches.NotShowNode) {
        FDataAllCount += FNowCount;
        view.SetStatusItem(StatusCountItem, QString::number(FDataAllCount));
    } else {
        view.SetStatusItem(StatusCountItem, QString::number(view.ResultRowCount()));
    }
    result = PageRead;
    if (switches.Sleep && FPageIdx < switches.PageCount)
        SleepRandom();
}

void TSearchRun::AddUserData(const QString& token, const QString& nick, bool notShowNode) {
    const TUserRecord record = MakeUserRecord(FEnv.GetUsername(token), nick, FEnv.Settings.BaseUrl,
                                              FEnv.Settings.MailDomain);
    if (!notShowNode)
        FEnv.View.AddResultRow(record);
    if (FEnv.Db.Opened()) {
        FEnv.Db.InsertRow(CurrentTableName, record.Values());
        FEnv.View.SetStatusText(record.Username + QStringLiteral(" 已写入表 - ") +
                                CurrentTableName + QLatin1Char('.'));
    }
}

void TSearchRun::SleepRandom() {
    const std::shared_ptr<IZoRandom> pool = NewRandom();
    pool->SetMinNumber(2000);
    pool->SetMaxNumber(18000);
    int left = pool->GetRandom();
    ShowSleepTime(left);
    do {
        left -= 1000;
        QThread::msleep(1000);
        if (FStop)
            left = 0;
        ShowSleepTime(left);
    } while (left > 0);
}

QString TSearchRun::SleepTimeText(int millisecondsLeft) {
    return FormatSeconds(millisecondsLeft / 1000, QStringLiteral("%s:%s")).right(2) +
           QStringLiteral(" 秒 - 后执行.");
}

void TSearchRun::ShowSleepTime(int millisecondsLeft) {
    FEnv.View.SetStatusText(SleepTimeText(millisecondsLeft));
}

void TSearchRun::FindThreadTerminate() {
    ISearchView& view = FEnv.View;
    FTag = 0;
    view.SetSearchGroupsEnabled(true);
    view.SetStatusText(QString());
    view.SetStatusItem(StatusPageItem, QStringLiteral("0"));
    FStop = true;
    try {
        FEnv.Db.Close();
    } catch (const ESQLite3& e) {
        view.ShowError(QString::fromUtf8(e.what()));
    }
    view.SetStatusText(QStringLiteral("搜索已停止."));
    if (!FRunError.isEmpty()) {
        view.SetStatusText(FRunError);
        view.ShowError(FRunError);
    }
    if (OnEnded)
        OnEnded();
}
