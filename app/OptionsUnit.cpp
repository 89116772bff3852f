/*
 * Builds the options dialog in its constructor at fixed pixel positions and lets the user pick the
 * database file. The controls are child widgets that the dialog owns and deletes. The right button
 * of the path edit leads through Edit_DataFileRightButtonClick to the save dialog passed in, whose
 * answer goes back into the edit. That save dialog is held by reference and must outlive the form.
 */
#include "app/OptionsUnit.h"

#include "ComponentPack/ZoStdCtrls.h"
#include "app/SaveDialog.h"
#include "search/PaceController.h"

#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSpinBox>

namespace {

constexpr int MaxParallel = TPaceController::MaxLimit;

} // namespace

TOptionsForm::TOptionsForm(ISaveDialog& saveDialog, QString programFolder, QWidget* parent)
    : QDialog(parent), zoMessageBox(this), SaveDialog(saveDialog),
      FProgramFolder(std::move(programFolder)) {
    setObjectName(QStringLiteral("OptionsForm"));
    setWindowTitle(QStringLiteral("选项"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    // Positions below are made for this size: the spin row ends at 110 + 21 = 131, inside the 138.
    setFixedSize(363, 138);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);

    Edit_DataFile = new TZoLabBtnEdit(this);
    Edit_DataFile->setObjectName(QStringLiteral("Edit_DataFile"));
    Edit_DataFile->EditLabel()->SetCaption(QStringLiteral("DB3路径: "));
    Edit_DataFile->SetBounds(64, 8, 289, 19);
    connect(Edit_DataFile, &TZoLabBtnEdit::OnRightButtonClick, this,
            [this] { Edit_DataFileRightButtonClick(); });

    Check_WriteTodb3 = new QCheckBox(QStringLiteral("写入信息到数据库."), this);
    Check_WriteTodb3->setObjectName(QStringLiteral("Check_WriteTodb3"));
    Check_WriteTodb3->move(8, 44);
    Check_WriteTodb3->adjustSize();

    Check_SearchCondition = new QCheckBox(QStringLiteral("保存当前搜索条件."), this);
    Check_SearchCondition->setObjectName(QStringLiteral("Check_SearchCondition"));
    Check_SearchCondition->move(150, 44);
    Check_SearchCondition->adjustSize();

    // The longer captions get a row each, under the first column.
    Check_RetryBusy = new QCheckBox(QStringLiteral("服务器繁忙时等待后重试"), this);
    Check_RetryBusy->setObjectName(QStringLiteral("Check_RetryBusy"));
    Check_RetryBusy->move(8, 66);
    Check_RetryBusy->adjustSize();
    Check_RetryBusy->setChecked(true);

    Check_SkipKnown = new QCheckBox(QStringLiteral("跳过数据库中已有的用户"), this);
    Check_SkipKnown->setObjectName(QStringLiteral("Check_SkipKnown"));
    Check_SkipKnown->move(8, 88);
    Check_SkipKnown->adjustSize();

    // Typed values count too: the spin boxes keep them inside their ranges.
    const auto spinRow = [this](auto* spin, const QString& caption, int x, const QString& name,
                                int width, const QString& hint) {
        auto* label = new QLabel(caption, this);
        label->move(x, 114);
        // The label has to take its text's size first, since the spin box is placed from its
        // width: a label 80 wide at x = 8 puts the box at 8 + 80 + 4 = 92.
        label->adjustSize();
        label->setToolTip(hint);
        spin->setObjectName(name);
        spin->setGeometry(x + label->width() + 4, 110, width, 21);
        spin->setToolTip(hint);
        label->setBuddy(spin);
        return spin;
    };
    SE_Parallel = spinRow(
        new QSpinBox(this), QStringLiteral("同时请求页数"), 8, QStringLiteral("SE_Parallel"), 52,
        QStringLiteral("同时向服务器请求的页数, 1 到 %1; 1 表示一次一页.").arg(MaxParallel));
    SE_Parallel->setRange(1, MaxParallel);
    SE_MaxRate = spinRow(new QDoubleSpinBox(this), QStringLiteral("每秒最多请求数"), 150,
                         QStringLiteral("SE_MaxRate"), 70,
                         QStringLiteral("每秒最多发出的请求数, 0 表示不限."));
    // Down to one request an hour; a value below what a run takes is refused at Start.
    SE_MaxRate->setDecimals(4);
    SE_MaxRate->setRange(0, TPaceController::HighestRate);

    // Without a primary screen the position is left to Qt. An available area of 1920 x 1040 at the
    // origin has its centre at (959, 519) and the dialog at (181, 68), so it moves to (778, 451).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TOptionsForm::Edit_DataFileRightButtonClick() {
    TSaveDialogRequest request;
    request.FilterDescription = QStringLiteral("( DB3 FILE )");
    request.FilterPattern = QStringLiteral("*.db3");
    request.DefaultExt = QStringLiteral("db3");
    request.InitialDir = FProgramFolder + QStringLiteral("Data");
    const std::optional<QString> file = SaveDialog.Execute(this, request);
    // A cancelled dialog gives no value, and the path in the edit stays as it was.
    if (file)
        Edit_DataFile->setText(QDir::toNativeSeparators(*file));
}
