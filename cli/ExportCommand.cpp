/*
 * Exports one or all user tables of a result database to a single file. Execute works in two
 * stages: it first opens the store and settles the table names, then creates a writer for the
 * chosen format, streams the tables through it and finishes it. The stage decides the exit status:
 * 2 when the request or the database is refused, 1 when the export itself fails.
 */
#include "cli/ExportCommand.h"

#include "cli/CliRefusal.h"
#include "cli/ResultFile.h"
#include "results/ResultStore.h"
#include "results/RowWriter.h"
#include "results/TableExport.h"

#include <QStringList>

#include <map>

namespace {

// The keys have to match the IsMember list in Setup: a name allowed there but absent here would
// make Formats.at throw during Execute.
const std::map<std::string, TExportForm> Formats = {{"rows", TExportForm::All},
                                                    {"blog", TExportForm::BlogAddress},
                                                    {"mail", TExportForm::EMail},
                                                    {"csv", TExportForm::Csv},
                                                    {"xlsx", TExportForm::Workbook}};

// The tables to export; throws CliRefusal for a table the database does not hold.
QStringList ChosenTables(const QList<TUserTable>& tables, const std::string& wanted) {
    QStringList names;
    // An empty name selects every table, which is how --all-tables arrives here, as Setup lets it
    // exclude --table.
    for (const TUserTable& table : tables)
        if (wanted.empty() || table.Name == QString::fromStdString(wanted))
            names << table.Name;
    // Only a named table can be refused. With --all-tables an empty database gives an empty list,
    // and the export goes on with 0 tables.
    if (!wanted.empty() && names.isEmpty()) {
        QStringList known;
        for (const TUserTable& table : tables)
            known << table.Name;
        throw CliRefusal("数据库中没有用户表 \"" + wanted + "\". " +
                         (known.isEmpty()
                              ? std::string("数据库中没有用户表.")
                              : "现有的表: " + known.join(QStringLiteral(", ")).toStdString()));
    }
    return names;
}

} // namespace

std::string ExportCommand::Description() const {
    return "Export city tables of a result database: rows, blog or mail (the save menu's text "
           "forms, GBK), csv (UTF-8 for Excel) or xlsx (an Excel workbook).";
}

void ExportCommand::Setup(CLI::App& command) {
    command.add_option("--db", FDb, "The result database: a .db3 file or a postgresql:// URI")
        ->required();
    CLI::Option* table = command.add_option("--table", FTable, "The city table to export");
    CLI::Option* all =
        command.add_flag("--all-tables", FAllTables, "Export every city table, table by table");
    // This rules out giving both options; giving neither is caught at the start of Execute.
    table->excludes(all);
    command.add_option("--format", FFormat, "rows, blog, mail, csv or xlsx")
        ->required()
        ->check(CLI::IsMember({"rows", "blog", "mail", "csv", "xlsx"}));
    command.add_option("--out", FOut, "The file to write (replaced when it exists)")->required();
}

int ExportCommand::Execute(std::ostream& out, std::ostream& err) {
    // Declared outside the first try block because the export stage still reads from the store.
    std::unique_ptr<IResultStore> db;
    QStringList tables;
    qint64 rows = 0;
    try {
        // Checked before the store is opened, so an incomplete command never touches the database.
        if (FTable.empty() && !FAllTables)
            throw CliRefusal("请用 --table 指定要导出的表, 或用 --all-tables 导出所有的表.");
        db = OpenResultStore(FDb);
        tables = ChosenTables(UserTables(*db), FTable);
    } catch (const CliRefusal& e) {
        err << e.what() << '\n';
        return 2;
    } catch (const EResultStore& e) {
        err << e.what() << '\n';
        return 2;
    }
    try {
        // The writer is created only after the tables are settled, so a mistyped table name is
        // refused before the output file comes into play.
        const std::unique_ptr<IRowWriter> writer =
            MakeRowWriter(Formats.at(FFormat), QString::fromStdString(FOut), FAllTables);
        rows = ExportTables(*db, tables, *writer);
        // Reached only when every table went through; an exception in ExportTables skips it and
        // ends with status 1.
        writer->Finish();
    } catch (const std::exception& e) {
        err << e.what() << '\n';
        return 1;
    }
    out << "导出 " << rows << " 行 (" << tables.size() << " 个表) 到 " << FOut << '\n';
    return 0;
}
