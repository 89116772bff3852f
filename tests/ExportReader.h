#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

// An exported file as independent readers see it (Python's csv module, openpyxl): see
// tests/readers/read_export.py. A reader that fails gives {"error": its message}.
inline QJsonObject ReadExport(const QString& kind, const QString& file) {
    QProcess reader;
    reader.start(QStringLiteral(QUILLON_PYTHON),
                 {QStringLiteral(QUILLON_TEST_READERS "/read_export.py"), kind, file});
    if (!reader.waitForFinished(60000) || reader.exitStatus() != QProcess::NormalExit ||
        reader.exitCode() != 0)
        return {{QStringLiteral("error"),
                 QString::fromUtf8(reader.readAllStandardError()) + reader.errorString()}};
    return QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
}

// The rows of a reader's "rows" array, each as a list of cell texts.
inline QList<QStringList> ExportRows(const QJsonValue& rows) {
    QList<QStringList> result;
    for (const QJsonValue& row : rows.toArray()) {
        QStringList cells;
        for (const QJsonValue& cell : row.toArray())
            cells << cell.toString();
        result << cells;
    }
    return result;
}
