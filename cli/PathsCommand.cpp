#include "cli/PathsCommand.h"

#include "ComponentPack/ZoPath.h"
#include "search/ProgramFolders.h"
#include "search/RunDatabase.h"

#include <QDir>

std::string PathsCommand::Description() const {
    return "Print where Config.ini and the Data folder are (NAME TAB PATH): beside the "
           "program when its folder is writable and not under /usr or /opt, else in the "
           "user's config and data folders.";
}

void PathsCommand::Setup(CLI::App&) {}

int PathsCommand::Execute(std::ostream& out, std::ostream&) {
    const TProgramFolders folders = ProgramFolders(TZoPath::Current());
    const auto line = [&out](const char* name, const QString& path) {
        out << name << '\t' << path.toStdString() << '\n';
    };
    line("程序文件夹", folders.Program);
    line("设置文件", folders.Settings + QStringLiteral("Config.ini"));
    line("数据文件夹", folders.Data + QStringLiteral("Data") + QDir::separator());
    line("默认数据库", QDir::toNativeSeparators(DatabaseFile(QString(), folders.Data)));
    out << "位置\t"
        << (!folders.PerUser    ? "程序文件夹"
            : folders.Installed ? "用户文件夹 (程序已安装在 /usr 或 /opt 下)"
                                : "用户文件夹 (程序文件夹不可写)")
        << '\n';
    return 0;
}
