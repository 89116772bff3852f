#pragma once

#include <QDialog>

class ISaveDialog;
class QCheckBox;
class TZoLabBtnEdit;

// The options dialog: the database file, whether runs write to it, whether the search
// conditions are saved, whether busy answers are waited out and whether members the
// database already holds are left out. No OK or Cancel: every change counts at once, and the
// main window reads the controls directly.
class TOptionsForm final : public QDialog {
public:
    // programFolder ends with a separator; the right button's dialog opens in its "Data".
    TOptionsForm(ISaveDialog& saveDialog, QString programFolder, QWidget* parent = nullptr);

    TZoLabBtnEdit* Edit_DataFile;
    QCheckBox* Check_WriteTodb3;
    QCheckBox* Check_SearchCondition;
    QCheckBox* Check_RetryBusy;
    QCheckBox* Check_SkipKnown;

    void Edit_DataFileRightButtonClick();

private:
    ISaveDialog& SaveDialog;
    QString FProgramFolder;
};
