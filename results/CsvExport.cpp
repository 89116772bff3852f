/*
 * Turns user records into CSV lines: CsvField escapes a value, CsvLine joins the fields, and the
 * writer hands the bytes to its file sink. The constructor already writes the header, so rows may
 * follow at once. A table name given to BeginTable stays in force for later rows, and the file is
 * complete only once Finish has committed the sink.
 */
#include "results/CsvExport.h"

#include <algorithm>

QString CsvField(const QString& value) {
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    // The apostrophe goes in before the quoting test, so both can apply: =A,"B" becomes
    // "'=A,""B""".
    QString field = !value.isEmpty() && formulaStarts.contains(value.front())
                        ? QLatin1Char('\'') + value
                        : value;
    static const QString quoteWhen = QStringLiteral(",\"\r\n");
    if (std::any_of(field.cbegin(), field.cend(), [](QChar c) { return quoteWhen.contains(c); })) {
        field.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        field = QLatin1Char('"') + field + QLatin1Char('"');
    }
    return field;
}

QByteArray CsvLine(const QStringList& fields) {
    QString line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i)
            line += QLatin1Char(',');
        line += CsvField(fields[i]);
    }
    line += QStringLiteral("\r\n");
    return line.toUtf8();
}

TCsvRowWriter::TCsvRowWriter(const QString& fileName, bool withTableColumn)
    : FSink(fileName), FWithTableColumn(withTableColumn) {
    QStringList header = {QStringLiteral("用户名"), QStringLiteral("昵称"),
                          QStringLiteral("博客地址"), QStringLiteral("邮箱")};
    if (withTableColumn)
        header.prepend(QStringLiteral("城市"));
    FSink.Write(QByteArrayLiteral("\xEF\xBB\xBF") + CsvLine(header));
}

void TCsvRowWriter::BeginTable(const QString& tableName) {
    FTable = tableName;
}

void TCsvRowWriter::WriteRow(const TUserRecord& row) {
    QStringList fields = row.Values();
    if (FWithTableColumn)
        fields.prepend(FTable);
    FSink.Write(CsvLine(fields));
}

void TCsvRowWriter::Finish() {
    FSink.Commit();
}
