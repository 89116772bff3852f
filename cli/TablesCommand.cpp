/*
 * Opens the result database, asks it for its user tables and prints one TAB-separated line per
 * table. Errors and the notice of an empty database go to the error stream, so the output holds
 * table lines alone.
 */
#include "cli/TablesCommand.h"

#include "cli/CliRefusal.h"
#include "cli/ResultFile.h"
#include "results/ResultStore.h"
#include "results/TableExport.h"

std::string TablesCommand::Description() const {
    return "List the city tables of a result database with their row counts (name TAB rows).";
}

void TablesCommand::Setup(CLI::App& command) {
    command.add_option("--db", FDb, "The result database: a .db3 file or a postgresql:// URI")
        ->required();
}

int TablesCommand::Execute(std::ostream& out, std::ostream& err) {
    std::unique_ptr<IResultStore> db;
    try {
        db = OpenResultStore(FDb);
    } catch (const CliRefusal& e) {
        err << e.what() << '\n';
        return 2;
    }
    try {
        const QList<TUserTable> tables = UserTables(*db);
        // An empty database still ends with status 0; a refused open gives 2.
        if (tables.isEmpty())
            err << "数据库中没有用户表.\n";
        for (const TUserTable& table : tables)
            out << table.Name.toStdString() << '\t' << table.Rows << '\n';
    } catch (const EResultStore& e) {
        err << e.what() << '\n';
        return 1;
    }
    return 0;
}
