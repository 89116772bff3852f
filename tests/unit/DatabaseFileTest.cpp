#include "results/ResultStore.h"
#include "search/RunDatabase.h"
#include "tests/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The file a run writes is the one the options name: the default only for an empty path,
// a new file where its folder exists, and otherwise a refusal that says why.
TEST(DatabaseFile, IsTheChosenFileOrARefusal) {
    QTemporaryDir dir;
    const QString program = dir.path() + QStringLiteral("/program/");
    const QString existing = dir.filePath(QStringLiteral("old.db3"));
    QFile(existing).open(QIODevice::WriteOnly);
    const QString folder = dir.filePath(QStringLiteral("folder.db3"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString uri = QStringLiteral("postgresql://u@localhost/db");
    const struct {
        QString path;
        QString expected; // empty: refused
        QString reason;
    } cases[] = {
        {QString(), program + QStringLiteral("Data/Data.db3"), {}},
        {uri, uri, {}},
        {existing, existing, {}},
        {dir.filePath(QStringLiteral("new.db3")), dir.filePath(QStringLiteral("new.db3")), {}},
        {dir.filePath(QStringLiteral("none/new.db3")), {}, QStringLiteral("所在的文件夹不存在")},
        {folder, {}, QStringLiteral("不是一个文件")},
    };
    for (const auto& c : cases) {
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(DatabaseFile(c.path, program), c.expected);
            continue;
        }
        try {
            DatabaseFile(c.path, program);
            ADD_FAILURE() << c.path.toStdString() << " was taken";
        } catch (const EResultStore& e) {
            const QString message = QString::fromUtf8(e.what());
            EXPECT_TRUE(message.startsWith(QStringLiteral("数据库文件 \"") +
                                           QDir::toNativeSeparators(c.path) + QLatin1Char('"')) &&
                        message.contains(c.reason))
                << e.what();
        }
    }
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("new.db3"))));
}

} // namespace
