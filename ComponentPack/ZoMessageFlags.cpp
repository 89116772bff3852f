/*
 * Translates message box settings into one flags word and back. The low four bits select the
 * button set, bits 4 to 6 the icon, bit 7 a user icon, bits 8 to 11 the default button's index,
 * and a separate bit adds Help. ZoMessageFlags composes the word from the three part functions.
 * The reading functions mask out their own field, and the default index and escape code are worked
 * out from the button list that ZoMessageButtons rebuilds.
 */
#include "ComponentPack/ZoMessageFlags.h"

using namespace Qt::StringLiterals;

// The enumerators are not in flag order (mbtYesNo is 1 but maps to 0x4), so a cast cannot replace
// the switch.
uint32_t ZoMessageTypeFlags(TZoMessageBoxType type) {
    switch (type) {
    case mbtOk:
        return 0x0;
    case mbtYesNo:
        return 0x4;
    case mbtOkCancel:
        return 0x1;
    case mbtAbortRetryIgnore:
        return 0x2;
    case mbtYesNoCancel:
        return 0x3;
    case mbtRetryCancel:
        return 0x5;
    }
    return 0x0;
}

uint32_t ZoMessageIconFlags(TZoMessageBoxIcon icon) {
    switch (icon) {
    case mbiInformation:
        return 0x40;
    case mbiQuestion:
        return 0x20;
    case mbiWarning:
        return 0x30;
    case mbiError:
        return 0x10;
    // A custom icon adds no bits here; ZoMbUserIconFlag has to be added to the flags separately.
    case mbiNone:
    case mbCustom:
        return 0x0;
    }
    return 0x0;
}

uint32_t ZoMessageDefButtonFlags(TZoMessageDefButton button) {
    switch (button) {
    case mdbButton1:
        return 0x0;
    case mdbButton2:
        return 0x100;
    case mdbButton3:
        return 0x200;
    case mdbButton4:
        return 0x300;
    }
    return 0x0;
}

uint32_t ZoMessageFlags(TZoMessageBoxType type, TZoMessageBoxIcon icon, TZoMessageDefButton button,
                        bool helpButton) {
    // The fields do not overlap, so adding equals a bitwise or. Yes/No with the question icon, the
    // second button as default and Help gives 0x4 + 0x20 + 0x100 + 0x4000 = 0x4124.
    return ZoMessageTypeFlags(type) + ZoMessageIconFlags(icon) + ZoMessageDefButtonFlags(button) +
           (helpButton ? ZoMbHelpFlag : 0);
}

QString ZoMessageCaption(TZoMessageBoxIcon icon, TZoMessageLanguage language) {
    // A language value other than MlEnglish selects the Chinese caption.
    const bool english = language == MlEnglish;
    switch (icon) {
    case mbiInformation:
        return english ? u"Information"_s : u"信息"_s;
    case mbiError:
        return english ? u"Error"_s : u"错误"_s;
    case mbiWarning:
        return english ? u"Warning"_s : u"警告"_s;
    case mbiQuestion:
        return english ? u"Question"_s : u"询问"_s;
    case mbiNone:
    case mbCustom:
        break;
    }
    return {};
}

QList<int> ZoMessageButtons(uint32_t flags) {
    QList<int> buttons;
    switch (flags & 0xF) {
    case 0x1:
        buttons = {ZoIdOk, ZoIdCancel};
        break;
    case 0x2:
        buttons = {ZoIdAbort, ZoIdRetry, ZoIdIgnore};
        break;
    case 0x3:
        buttons = {ZoIdYes, ZoIdNo, ZoIdCancel};
        break;
    case 0x4:
        buttons = {ZoIdYes, ZoIdNo};
        break;
    case 0x5:
        buttons = {ZoIdRetry, ZoIdCancel};
        break;
    // This set has no TZoMessageBoxType, so it is reached only with flags built elsewhere.
    case 0x6:
        buttons = {ZoIdCancel, ZoIdTryAgain, ZoIdContinue};
        break;
    // Unknown button sets fall back to OK, so the list is never empty and index 0 is valid for
    // callers.
    default:
        buttons = {ZoIdOk};
        break;
    }
    if (ZoMessageHasHelp(flags))
        buttons.append(ZoIdHelp);
    return buttons;
}

TZoMessageBoxIcon ZoMessageIcon(uint32_t flags) {
    // Tested first so that the user icon wins over icon bits that are also set; its bit lies
    // outside the 0x70 mask.
    if (flags & ZoMbUserIconFlag)
        return mbCustom;
    switch (flags & 0x70) {
    case 0x10:
        return mbiError;
    case 0x20:
        return mbiQuestion;
    case 0x30:
        return mbiWarning;
    case 0x40:
        return mbiInformation;
    default:
        return mbiNone;
    }
}

int ZoMessageDefaultIndex(uint32_t flags) {
    // 0x204 asks for index 2, but Yes/No has only indexes 0 and 1, so the result is 0. With Help
    // added the list has three entries and index 2 stands, meaning Help.
    const int index = static_cast<int>((flags >> 8) & 0xF);
    return index < ZoMessageButtons(flags).size() ? index : 0;
}

bool ZoMessageHasHelp(uint32_t flags) {
    return (flags & ZoMbHelpFlag) != 0;
}

int ZoMessageEscapeCode(uint32_t flags) {
    return ZoMessageButtons(flags).contains(ZoIdCancel) ? ZoIdCancel : 0;
}
