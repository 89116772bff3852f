#pragma once

#include "ComponentPack/ZoDialog.h"

#include <QDialog>

class ISaveDialog;
class QCheckBox;
class QDoubleSpinBox;
class QSpinBox;
class TZoLabBtnEdit;

// The options dialog: the database file, whether runs write to it, whether the search
// conditions are saved, whether busy answers are waited out and whether members the
// database already holds are left out; how many pages may be in flight at once and how many
// requests a second at most (0: no cap). No OK or Cancel: every change counts at once, and the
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
    QSpinBox* SE_Parallel;
    QDoubleSpinBox* SE_MaxRate; // requests per second, as Config.ini and --max-rate take them
    // The dialog's own warnings: shown over it, never behind it over the main window.
    TZoMessageBox zoMessageBox;

    void Edit_DataFileRightButtonClick();

private:
    ISaveDialog& SaveDialog;
    QString FProgramFolder;
};
