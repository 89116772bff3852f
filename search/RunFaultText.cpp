#include "search/RunFaultText.h"

#include "results/ResultStore.h"
#include "search/SQLiteSweepLedger.h"
#include "search/UserTables.h"

QString RunFaultText(const std::exception_ptr& fault, const QString& databaseName) {
    try {
        std::rethrow_exception(fault);
    } catch (const EUnusableTable& e) {
        return QString::fromUtf8(e.what());
    } catch (const ESweepLedger& e) {
        return QString::fromUtf8(e.what());
    } catch (const EResultStore& e) {
        return QStringLiteral("数据库 \"%1\" 出错, 搜索已停止: %2")
            .arg(databaseName, QString::fromUtf8(e.what()));
    } catch (const std::exception& e) {
        // Not a page's fault (those are counted where they happen): the run cannot go on.
        return QStringLiteral("搜索出错, 已停止: %1").arg(QString::fromUtf8(e.what()));
    } catch (...) {
        return QStringLiteral("搜索出错, 已停止.");
    }
}
