#pragma once

#include <QDialog>

class ISaveDialog;
class QCheckBox;
class TZoLabBtnEdit;

// The options dialog: the database file, whether runs write to it, and whether the
// search conditions are saved. No OK or Cancel: every change counts at once, and the
// main window reads the controls directly.
class TOptionsForm final : public QDialog {
public:
    // programFolder ends with a separator; the right button's dialog opens in its "Data".
    TOptionsForm(ISaveDialog& saveDialog, QString programFolder, QWidget* parent = nullptr);

    TZoLabBtnEdit* Edit_DataFile;
    QCheckBox* Check_WriteTodb3;
    QCheckBox* Check_SearchCondition;

    void Edit_DataFileRightButtonClick();

private:
    ISaveDialog& SaveDialog;
    QString FProgramFolder;
};
