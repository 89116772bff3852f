// The main window's part of "Config.ini": restored at the first activation, saved at close.

#include "app/Main.h"

#include "ComponentPack/ZoStdCtrls.h"
#include "app/ComboDropDown.h"
#include "app/OptionsUnit.h"
#include "app/PageSpinBox.h"
#include "app/SettingsFile.h"
#include "refdata/CityListRules.h"
#include "search/PaceController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QRadioButton>
#include <QSpinBox>

#include <utility>

namespace {

// Restoring and saving share this section name; a change here would leave values already saved
// unread.
const QString Section = QStringLiteral("Options");

// The item whose text is the value; no selection when there is none.
void SelectByText(QComboBox& combo, const QString& text) {
    // The comparison is exact and case-sensitive, and the first of several equal items wins.
    for (int i = 0; i < combo.count(); ++i) {
        if (combo.itemText(i) == text) {
            combo.setCurrentIndex(i);
            return;
        }
    }
    combo.setCurrentIndex(-1);
}

QString ShownText(const QComboBox& combo) {
    return combo.currentIndex() < 0 ? QString() : combo.currentText();
}

} // namespace

// Without a settings file this returns before FSettingsRestored is set, so SaveSettings writes
// nothing either. The order matters: the database switches are checked once all three boxes are
// filled, and AutoSave is read before it decides about the search conditions.
void TMainForm::RestoreSettings() {
    if (!FSettingsFile)
        return;
    const TSettingsFile& ini = *FSettingsFile;
    OptionsForm.Edit_DataFile->setText(
        ini.ReadString(Section, QStringLiteral("db3File"), QString()));
    Check_Sleep->setChecked(ini.ReadBool(Section, QStringLiteral("Sleep"), false));
    OptionsForm.Check_WriteTodb3->setChecked(
        ini.ReadBool(Section, QStringLiteral("WriteDb3"), false));
    Check_NotShowNode->setChecked(ini.ReadBool(Section, QStringLiteral("NSNode"), false));
    Check_AllCity->setChecked(ini.ReadBool(Section, QStringLiteral("AllCity"), false));
    OptionsForm.Check_SearchCondition->setChecked(
        ini.ReadBool(Section, QStringLiteral("AutoSave"), false));
    // The one switch here that is on when its key is missing.
    OptionsForm.Check_RetryBusy->setChecked(
        ini.ReadBool(Section, QStringLiteral("RetryBusy"), true));
    OptionsForm.Check_SkipKnown->setChecked(
        ini.ReadBool(Section, QStringLiteral("SkipKnown"), false));
    // A value out of range is taken for a damaged one: the default (the minimum) stands.
    const int parallel = ini.ReadInteger(Section, QStringLiteral("Parallel"), 1);
    // An empty refusal means the number is accepted. The rate is passed as 0 because it is read on
    // its own below.
    const bool parallelInRange = PaceSettingsRefusal(parallel, 0).isEmpty();
    OptionsForm.SE_Parallel->setValue(parallelInRange ? parallel : 1);
    // The rate is read as the command line reads --max-rate, fractions included.
    double maxRate = 0;
    // When the text is refused, the assignment never happens and maxRate keeps its 0. Other
    // exception types are not caught here and would leave the restore unfinished.
    try {
        maxRate =
            ParseMaxRate(ini.ReadString(Section, QStringLiteral("MaxRate"), QStringLiteral("0")));
    } catch (const std::invalid_argument&) {
    }
    OptionsForm.SE_MaxRate->setValue(maxRate);
    // A file written by hand may turn them on without database writing: they stay off.
    if (!OptionsForm.Check_WriteTodb3->isChecked())
        TurnOffDatabaseSwitches();

    TComboDropDown provinces(*Cb_Province);
    TComboDropDown cities(*Cb_CityList);
    // The box was set from "AutoSave" above. When it is off, saved conditions are ignored and only
    // the city list is filled.
    if (OptionsForm.Check_SearchCondition->isChecked()) {
        TSavedPlace place;
        place.AutoSave = true;
        place.Province = ini.ReadString(Section, QStringLiteral("Province"), QString());
        place.City = ini.ReadString(Section, QStringLiteral("City"), QString());
        RestoreCityList(FExtractCityName, place, provinces, cities);
        // A missing age key is looked up as "0"; if the box has no such item, nothing is selected.
        SelectByText(*Cb_ageFrom,
                     ini.ReadString(Section, QStringLiteral("AgeFrom"), QStringLiteral("0")));
        SelectByText(*Cb_ageTo,
                     ini.ReadString(Section, QStringLiteral("AgeTo"), QStringLiteral("0")));
        Edit_Nick->setText(ini.ReadString(Section, QStringLiteral("Nick"), QString()));
        // The numbers are those SaveSettings writes. A missing key gives 2, while any other
        // number, such as 7, leaves the buttons as they are.
        switch (ini.ReadInteger(Section, QStringLiteral("Sex"), 2)) {
        case 0:
            Rb_Man->setChecked(true);
            break;
        case 1:
            Rb_Woman->setChecked(true);
            break;
        case 2:
            Rb_Any->setChecked(true);
            break;
        default:
            break;
        }
    } else {
        FillCityList(FExtractCityName, provinces, cities);
    }

    const int page = ini.ReadInteger(Section, QStringLiteral("Page"), 0);
    // The fallback 0 lies outside the range on purpose, so a missing key keeps the control's own
    // value: 99 is taken, 0 and 100 are not.
    if (page >= 1 && page <= 99)
        SE_Page->setValue(page);
    // Set last, so that an exception on the way leaves it false and a half-restored window is not
    // saved over the file.
    FSettingsRestored = true;
}

void TMainForm::SaveSettings() {
    if (!FSettingsFile || !FSettingsRestored)
        return;
    TSettingsFile& ini = *FSettingsFile;
    ini.WriteString(Section, QStringLiteral("db3File"), OptionsForm.Edit_DataFile->text());
    ini.WriteBool(Section, QStringLiteral("Sleep"), Check_Sleep->isChecked());
    ini.WriteInteger(Section, QStringLiteral("Page"), SE_Page->value());
    ini.WriteBool(Section, QStringLiteral("WriteDb3"), OptionsForm.Check_WriteTodb3->isChecked());
    ini.WriteBool(Section, QStringLiteral("AllCity"), Check_AllCity->isChecked());
    ini.WriteBool(Section, QStringLiteral("NSNode"), Check_NotShowNode->isChecked());
    ini.WriteBool(Section, QStringLiteral("AutoSave"),
                  OptionsForm.Check_SearchCondition->isChecked());
    ini.WriteBool(Section, QStringLiteral("RetryBusy"), OptionsForm.Check_RetryBusy->isChecked());
    ini.WriteBool(Section, QStringLiteral("SkipKnown"), OptionsForm.Check_SkipKnown->isChecked());
    ini.WriteInteger(Section, QStringLiteral("Parallel"), OptionsForm.SE_Parallel->value());
    // Written as text with up to ten significant digits and a decimal point whatever the locale,
    // so 2.5 becomes "2.5" and a whole 3 becomes "3". RestoreSettings reads it back through
    // ParseMaxRate.
    ini.WriteString(Section, QStringLiteral("MaxRate"),
                    QString::number(OptionsForm.SE_MaxRate->value(), 'g', 10));
    // With the switch off, the condition keys below are not written; RestoreSettings does not read
    // them while "AutoSave" is false.
    if (!OptionsForm.Check_SearchCondition->isChecked())
        return;
    ini.WriteString(Section, QStringLiteral("Province"), ShownText(*Cb_Province));
    ini.WriteString(Section, QStringLiteral("City"), ShownText(*Cb_CityList));
    ini.WriteString(Section, QStringLiteral("AgeFrom"), ShownText(*Cb_ageFrom));
    ini.WriteString(Section, QStringLiteral("AgeTo"), ShownText(*Cb_ageTo));
    ini.WriteString(Section, QStringLiteral("Nick"), Edit_Nick->text());
    // Must agree with the switch in RestoreSettings; 2 also covers no button being checked.
    ini.WriteInteger(Section, QStringLiteral("Sex"),
                     Rb_Man->isChecked()     ? 0
                     : Rb_Woman->isChecked() ? 1
                                             : 2);
}
