#pragma once

#include <QString>

#include <optional>

class QWidget;

// How a save dialog is prepared before it is shown.
struct TSaveDialogRequest {
    QString FilterDescription; // e.g. "( Text File ) "
    QString FilterPattern;     // e.g. "*.txt"
    QString DefaultExt;        // given to a name typed without an extension, no dot
    QString InitialDir;        // empty: the platform's choice
    QString FileName;          // the name box's first text
};

// A file save dialog; tests answer it without a person.
class ISaveDialog {
public:
    virtual ~ISaveDialog() = default;
    // The chosen full file name, or nothing when the user cancelled.
    virtual std::optional<QString> Execute(QWidget* owner, const TSaveDialogRequest& request) = 0;
};

// QFileDialog; an existing file is replaced without a question.
class TQtSaveDialog final : public ISaveDialog {
public:
    std::optional<QString> Execute(QWidget* owner, const TSaveDialogRequest& request) override;
};

// The file name with ".ext" added when it has no extension.
QString WithDefaultExtension(const QString& fileName, const QString& defaultExt);
