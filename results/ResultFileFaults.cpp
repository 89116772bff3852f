#include "results/ResultFileFaults.h"

#include "results/SQLiteUnit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace {

QString Shown(const QString& file) {
    return QDir::toNativeSeparators(file);
}

[[noreturn]] void Refuse(const QString& text) {
    throw EResultStore(text.toStdString());
}

// SQLite reads an empty file as an empty database; anything else starts with its header.
bool LooksLikeDatabase(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return true; // said by the checks below, or by Open
    static const QByteArray header("SQLite format 3", 16);
    return f.size() == 0 || f.read(header.size()) == header;
}

QString Reason(int code) {
    switch (code & 0xFF) {
    case SQLITE_NOTADB:
        return QStringLiteral("这不是数据库文件");
    case SQLITE_READONLY:
        return QStringLiteral("文件只能读, 不能写入");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("另一个程序锁住了它, 5 秒内没有放开");
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return QStringLiteral("无法打开, 可能没有权限");
    case SQLITE_FULL:
        return QStringLiteral("磁盘已满");
    case SQLITE_CORRUPT:
        return QStringLiteral("文件已损坏");
    case SQLITE_IOERR:
        return QStringLiteral("读写文件出错");
    default:
        return QStringLiteral("打开时出错");
    }
}

} // namespace

void CheckResultFileAtStart(const QString& file) {
    const QFileInfo info(file);
    const QString folder = info.absolutePath();
    if (info.exists()) {
        if (!LooksLikeDatabase(file))
            Refuse(QStringLiteral("数据库文件 \"%1\" 不是数据库文件, 请在选项中重新选择.")
                       .arg(Shown(file)));
        if (!info.isReadable() || !info.isWritable())
            Refuse(QStringLiteral("数据库文件 \"%1\" 不能写入 (没有写入权限), 请改它的权限, "
                                  "或在选项中重新选择.")
                       .arg(Shown(file)));
    }
    if (!QFileInfo(folder).isDir())
        Refuse(QStringLiteral("数据库文件 \"%1\" 所在的文件夹不存在, 请在选项中重新选择.")
                   .arg(Shown(file)));
    if (!QFileInfo(folder).isWritable())
        Refuse(QStringLiteral("数据库文件 \"%1\" 所在的文件夹不能写入 (没有写入权限), 请在选项中"
                              "重新选择.")
                   .arg(Shown(file)));
}

QString ResultFileOpenFault(const QString& file, const ESQLite3& error) {
    return QStringLiteral("无法打开数据库文件 \"%1\": %2. (%3)")
        .arg(Shown(file), Reason(error.Code()), QString::fromUtf8(error.what()));
}
