#pragma once

#include <QList>
#include <QString>

#include <cstdint>

// The message box's settings and the platform style flags they add up to. Presenters
// read a box's buttons, icon and default button back from the flags, so the flags are
// the one description of a box.

enum TZoMessageBoxType : uint8_t {
    mbtOk,
    mbtYesNo,
    mbtOkCancel,
    mbtAbortRetryIgnore,
    mbtYesNoCancel,
    mbtRetryCancel
};

enum TZoMessageBoxIcon : uint8_t {
    mbiNone,
    mbiInformation,
    mbiQuestion,
    mbiWarning,
    mbiError,
    mbCustom
};

enum TZoMessageDefButton : uint8_t { mdbButton1, mdbButton2, mdbButton3, mdbButton4 };

enum TZoMessageLanguage : uint8_t { MlEnglish, MlChinese };

// The platform's code of the pressed button, cut to 8 bits. OK is code 1 (ZoIdOk).
enum TZoMessageExecResult : uint8_t {
    merNone = 0,
    merCancel = 2,
    merAbort = 3,
    merRetry = 4,
    merIgnore = 5,
    merYes = 6,
    merNo = 7,
    merClose = 8,
    merTryAgain = 10,
    merContinue = 11
};

// Button codes a presenter answers with.
inline constexpr int ZoIdOk = 1;
inline constexpr int ZoIdCancel = 2;
inline constexpr int ZoIdAbort = 3;
inline constexpr int ZoIdRetry = 4;
inline constexpr int ZoIdIgnore = 5;
inline constexpr int ZoIdYes = 6;
inline constexpr int ZoIdNo = 7;
inline constexpr int ZoIdHelp = 9;
inline constexpr int ZoIdTryAgain = 10;
inline constexpr int ZoIdContinue = 11;

inline constexpr uint32_t ZoMbHelpFlag = 0x4000;
inline constexpr uint32_t ZoMbUserIconFlag = 0x80;
// A yes/no question: Yes and No buttons with the question icon.
inline constexpr uint32_t ZoMbQuestionFlags = 0x24;

uint32_t ZoMessageTypeFlags(TZoMessageBoxType type);
uint32_t ZoMessageIconFlags(TZoMessageBoxIcon icon);
uint32_t ZoMessageDefButtonFlags(TZoMessageDefButton button);
// The sum of the three parts, plus the Help flag when asked.
uint32_t ZoMessageFlags(TZoMessageBoxType type, TZoMessageBoxIcon icon, TZoMessageDefButton button,
                        bool helpButton);

// Caption of the convenience call that shows this icon (information, error, warning,
// question); empty for the other icons.
QString ZoMessageCaption(TZoMessageBoxIcon icon, TZoMessageLanguage language);

// Reading flags back. Buttons come in the platform's order, Help last.
QList<int> ZoMessageButtons(uint32_t flags);
TZoMessageBoxIcon ZoMessageIcon(uint32_t flags);
// Index into ZoMessageButtons; a default past the last button falls back to the first.
int ZoMessageDefaultIndex(uint32_t flags);
bool ZoMessageHasHelp(uint32_t flags);
// What closing the box with Escape or its close button answers: Cancel when there is
// one, otherwise 0 (the box cannot be closed that way, only by pressing a button).
int ZoMessageEscapeCode(uint32_t flags);
