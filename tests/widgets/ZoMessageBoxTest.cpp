/*
 * Tests a message box component at three levels: functions that pack a box's settings into a flags
 * word and read it back, the box object driven through a scripted presenter, and the Qt presenter
 * with its real modal dialogs. At the middle level the fixture gives the scripted presenter to the
 * box, so a call on the box ends as a recorded request with a scripted answer and opens no window.
 * At the last level WhenModal has to be called before the blocking presenter call, because its
 * timer callback is what presses a button and lets that call return. Those tests need a running
 * QApplication.
 */
#include "ComponentPack/ZoDialog.h"
#include "tests/QtPrinters.h"

#include <QAbstractButton>
#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Answers boxes from a script and records what it was asked.
class TScriptedPresenter : public IZoMessagePresenter {
public:
    // The arguments of one ShowInput call. The strings are copies, so Initial keeps the text from
    // before an answer replaces it.
    struct TInputCall {
        QWidget* Owner;
        QString Caption;
        QString Prompt;
        QString Initial;
    };

    // Works in the order of a real box: the request is recorded, help is pressed, and the answer
    // comes last. Help events therefore arrive before the caller has its result.
    int ShowMessage(const TZoMessageRequest& request,
                    const std::function<void()>& onHelp) override {
        Requests.push_back(request);
        HadHelpHandler.push_back(static_cast<bool>(onHelp));
        if (Log)
            Log->push_back(u"show"_s);
        // An empty onHelp ends the loop before the first call; calling an empty std::function
        // would throw std::bad_function_call.
        for (int i = 0; i < HelpPresses && onHelp; ++i)
            onHelp();
        // An exhausted queue answers ZoIdOk. With Answers = {ZoIdNo} the first call returns ZoIdNo
        // and the second ZoIdOk, so tests that don't care about the answer need no script.
        const int answer = Answers.empty() ? ZoIdOk : Answers.front();
        if (!Answers.empty())
            Answers.pop_front();
        return answer;
    }

    // text is both the proposal and the result. It is recorded before it is assigned, and a
    // cancelled call leaves it untouched.
    bool ShowInput(QWidget* owner, const QString& caption, const QString& prompt,
                   QString& text) override {
        Inputs.push_back({owner, caption, prompt, text});
        if (!InputAnswer)
            return false;
        text = *InputAnswer;
        return true;
    }

    // Used up from the front, one for each ShowMessage call.
    std::deque<int> Answers;
    // Not used up: the same number of presses is tried on later calls until a test changes it.
    int HelpPresses = 0;
    std::optional<QString> InputAnswer; // none: the user cancels
    std::vector<TZoMessageRequest> Requests;
    // Grows together with Requests, so the same index in both describes the same call.
    std::vector<bool> HadHelpHandler;
    std::vector<TInputCall> Inputs;
    // Not owned, and null when no order is recorded. Sharing one list with TFakeSound puts show,
    // play and stop in a single sequence that a test can compare.
    QStringList* Log = nullptr;
};

// A sound of a chosen size that plays nothing and writes its calls to a log. The log is held by
// reference, so it must still exist whenever Play or Stop is called.
class TFakeSound : public IZoBoxSound {
public:
    TFakeSound(uint32_t size, QStringList& log) : FSize(size), FLog(log) {}
    uint32_t FileSize() const override { return FSize; }
    void Play() override { FLog.push_back(u"play"_s); }
    void Stop() override { FLog.push_back(u"stop"_s); }

private:
    uint32_t FSize;
    QStringList& FLog;
};

// Gives each test a fresh box with a window as owner and a presenter that the test can script and
// inspect.
class MessageBoxTest : public ::testing::Test {
protected:
    // Window is declared before Box, so it already exists when its address is passed here, and it
    // is destroyed after Box.
    MessageBoxTest() : Box(&Window), Presenter(std::make_shared<TScriptedPresenter>()) {
        // The pointer is shared: the fixture keeps its own copy to set answers and read requests
        // while the box calls the same object.
        Box.SetPresenter(Presenter);
    }

    // Needs at least one recorded request, since back() on an empty vector is undefined. The
    // reference lasts until the next request, because push_back may move the elements.
    const TZoMessageRequest& LastRequest() const { return Presenter->Requests.back(); }

    QWidget Window;
    TZoMessageBox Box;
    std::shared_ptr<TScriptedPresenter> Presenter;
};

// The four settings of a box and the flags word they must add up to.
struct FlagCase {
    TZoMessageBoxType Type;
    TZoMessageBoxIcon Icon;
    TZoMessageDefButton Button;
    bool Help;
    uint32_t Flags;
};

TEST(MessageFlags, SumOfButtonSetIconDefaultAndHelp) {
    // The settings occupy separate bits, so their values simply add: mbtRetryCancel 0x5, mbiError
    // 0x10, mdbButton2 0x100 and help 0x4000 make 0x4115. mbCustom adds nothing here; its bit
    // appears only in the request that Execute sends. The last row ties ZoMbQuestionFlags to
    // Yes/No with a question icon, 0x4 + 0x20.
    const FlagCase cases[] = {
        {mbtOk, mbiNone, mdbButton1, false, 0x0},
        {mbtYesNo, mbiNone, mdbButton1, false, 0x4},
        {mbtOkCancel, mbiNone, mdbButton1, false, 0x1},
        {mbtAbortRetryIgnore, mbiNone, mdbButton1, false, 0x2},
        {mbtYesNoCancel, mbiNone, mdbButton1, false, 0x3},
        {mbtRetryCancel, mbiNone, mdbButton1, false, 0x5},
        {mbtOk, mbiInformation, mdbButton1, false, 0x40},
        {mbtOk, mbiQuestion, mdbButton1, false, 0x20},
        {mbtOk, mbiWarning, mdbButton1, false, 0x30},
        {mbtOk, mbiError, mdbButton1, false, 0x10},
        {mbtOk, mbCustom, mdbButton1, false, 0x0},
        {mbtOk, mbiNone, mdbButton2, false, 0x100},
        {mbtOk, mbiNone, mdbButton3, false, 0x200},
        {mbtOk, mbiNone, mdbButton4, false, 0x300},
        {mbtOk, mbiNone, mdbButton1, true, 0x4000},
        {mbtYesNoCancel, mbiQuestion, mdbButton3, false, 0x223},
        {mbtRetryCancel, mbiError, mdbButton2, true, 0x4115},
        {mbtYesNo, mbiQuestion, mdbButton1, false, ZoMbQuestionFlags},
    };
    for (const FlagCase& c : cases)
        EXPECT_EQ(ZoMessageFlags(c.Type, c.Icon, c.Button, c.Help), c.Flags)
            << std::hex << "expected 0x" << c.Flags;
}

// A flags word and what a presenter must read from it. DefaultIndex counts from zero within
// Buttons, and an EscapeCode of 0 means that Escape has no answer to give.
struct DecodeCase {
    uint32_t Flags;
    QList<int> Buttons;
    TZoMessageBoxIcon Icon;
    int DefaultIndex;
    int EscapeCode;
};

TEST(MessageFlags, PresentersReadTheBoxBackFromTheFlags) {
    // Reading 0x232 as an example: 0x2 selects Abort, Retry, Ignore, 0x30 the warning icon and
    // 0x200 the third button, which is index 2. No Cancel is among them, so the escape code is 0.
    // In 0x304 the default would be index 3 of two buttons, so it becomes 0.
    const DecodeCase cases[] = {
        {0x0, {ZoIdOk}, mbiNone, 0, 0},
        {0x10, {ZoIdOk}, mbiError, 0, 0},
        {0x4040, {ZoIdOk, ZoIdHelp}, mbiInformation, 0, 0},
        {0x1, {ZoIdOk, ZoIdCancel}, mbiNone, 0, ZoIdCancel},
        {0x232, {ZoIdAbort, ZoIdRetry, ZoIdIgnore}, mbiWarning, 2, 0},
        {0x223, {ZoIdYes, ZoIdNo, ZoIdCancel}, mbiQuestion, 2, ZoIdCancel},
        {0x24, {ZoIdYes, ZoIdNo}, mbiQuestion, 0, 0},
        {0x105, {ZoIdRetry, ZoIdCancel}, mbiNone, 1, ZoIdCancel},
        // Help counts as a button: the fourth of Yes, No, Cancel, Help.
        {0x4303, {ZoIdYes, ZoIdNo, ZoIdCancel, ZoIdHelp}, mbiNone, 3, ZoIdCancel},
        // A default past the last button falls back to the first.
        {0x304, {ZoIdYes, ZoIdNo}, mbiNone, 0, 0},
        {0x80 + 0x1, {ZoIdOk, ZoIdCancel}, mbCustom, 0, ZoIdCancel},
    };
    for (const DecodeCase& c : cases) {
        // The assertions are shared by all rows, so the trace tells which flags word failed.
        SCOPED_TRACE(c.Flags);
        EXPECT_EQ(ZoMessageButtons(c.Flags), c.Buttons);
        EXPECT_EQ(ZoMessageIcon(c.Flags), c.Icon);
        EXPECT_EQ(ZoMessageDefaultIndex(c.Flags), c.DefaultIndex);
        EXPECT_EQ(ZoMessageEscapeCode(c.Flags), c.EscapeCode);
    }
}

// Holds the notice as a pointer to member, which lets one loop run the three notices in both
// languages.
struct NoticeCase {
    void (TZoMessageBox::*Call)(const QString&);
    TZoMessageLanguage Language;
    QString Caption;
    TZoMessageBoxIcon Icon;
    uint32_t Flags;
};

TEST_F(MessageBoxTest, NoticesSetIconCaptionAndOneOkButton) {
    const NoticeCase cases[] = {
        {&TZoMessageBox::MbInformationDlg, MlEnglish, u"Information"_s, mbiInformation, 0x40},
        {&TZoMessageBox::MbInformationDlg, MlChinese, u"信息"_s, mbiInformation, 0x40},
        {&TZoMessageBox::MbErrorDlg, MlEnglish, u"Error"_s, mbiError, 0x10},
        {&TZoMessageBox::MbErrorDlg, MlChinese, u"错误"_s, mbiError, 0x10},
        {&TZoMessageBox::MbWarningDlg, MlEnglish, u"Warning"_s, mbiWarning, 0x30},
        {&TZoMessageBox::MbWarningDlg, MlChinese, u"警告"_s, mbiWarning, 0x30},
    };
    for (const NoticeCase& c : cases) {
        SCOPED_TRACE(c.Caption.toStdString());
        // Set to another button set before each call, so that finding mbtOk afterwards proves the
        // notice itself changed it.
        Box.SetMbType(mbtYesNoCancel);
        Box.SetMessageLanguage(c.Language);
        (Box.*c.Call)(u"x"_s);
        EXPECT_EQ(LastRequest().Text, u"x"_s);
        EXPECT_EQ(LastRequest().Caption, c.Caption);
        EXPECT_EQ(LastRequest().Flags, c.Flags);
        EXPECT_EQ(LastRequest().Owner, &Window);
        EXPECT_EQ(ZoMessageButtons(LastRequest().Flags), QList<int>{ZoIdOk});
        // The fields set keep their values.
        EXPECT_EQ(Box.MbCaption(), c.Caption);
        EXPECT_EQ(Box.MbIcon(), c.Icon);
        EXPECT_EQ(Box.MbType(), mbtOk);
        EXPECT_EQ(Box.MbText(), u"x"_s);
        // A new box has no handle; the notice has stored the owner window here. MbQuestionDlg, by
        // contrast, leaves it null.
        EXPECT_EQ(Box.MbHandle(), &Window);
    }
}

TEST_F(MessageBoxTest, NoticesKeepDefaultButtonHelpAndIconName) {
    Box.SetMbButton(mdbButton2);
    Box.SetShowHelpButton(true);
    Box.SetMbResIcon(u"MAINICON"_s);
    Presenter->HelpPresses = 1;
    // A spy counts only signals sent after it was created, and help is pressed during the call
    // below, so it has to exist first.
    QSignalSpy help(&Box, &TZoMessageBox::OnHelpButtonClick);

    Box.MbWarningDlg(u"未勾选写入数据库."_s);

    // Only type and icon are replaced by a notice. The second button as default and the help
    // button still count, giving 0x4130.
    EXPECT_EQ(LastRequest().Flags, 0x30u + 0x100u + 0x4000u);
    EXPECT_TRUE(LastRequest().ResIcon.isEmpty()); // the icon name counts only for mbCustom
    EXPECT_EQ(help.count(), 1);
    EXPECT_EQ(Box.MbButton(), mdbButton2);
    EXPECT_TRUE(Box.ShowHelpButton());
    EXPECT_EQ(Box.MbResIcon(), u"MAINICON"_s);
}

TEST_F(MessageBoxTest, DefaultsAfterConstruction) {
    // Built without an owner, unlike the fixture's Box, so both forms of OwnerWindow are checked
    // at the end.
    const TZoMessageBox fresh;
    EXPECT_EQ(fresh.MbType(), mbtOk);
    EXPECT_EQ(fresh.MbIcon(), mbiNone);
    EXPECT_EQ(fresh.MbButton(), mdbButton1);
    EXPECT_TRUE(fresh.MbText().isEmpty());
    EXPECT_TRUE(fresh.MbCaption().isEmpty());
    EXPECT_FALSE(fresh.ShowHelpButton());
    EXPECT_EQ(fresh.MbHandle(), nullptr);
    EXPECT_EQ(fresh.MessageLanguage(), MlChinese);
    EXPECT_EQ(fresh.About(), u"关于."_s);
    // A box owns an empty wave: nothing to play until a sound is loaded.
    ASSERT_NE(fresh.Wave(), nullptr);
    EXPECT_EQ(fresh.Wave()->FileSize(), 0u);
    EXPECT_EQ(fresh.OwnerWindow(), nullptr);
    EXPECT_EQ(Box.OwnerWindow(), &Window);
}

TEST_F(MessageBoxTest, ExecuteShowsThePropertiesAndReportsTheAnswer) {
    Box.SetMbType(mbtYesNoCancel);
    Box.SetMbIcon(mbiQuestion);
    Box.SetMbButton(mdbButton3);
    Box.SetMbText(u"保存?"_s);
    Box.SetMbCaption(u"Quillon"_s);
    Presenter->Answers = {ZoIdNo};
    // AfterExecute is sent before Execute returns, so the spy must be in place by now.
    QSignalSpy after(&Box, &TZoMessageBox::AfterExecute);

    EXPECT_EQ(Box.Execute(), merNo);

    // Yes/No/Cancel 0x3, question 0x20 and third button 0x200.
    EXPECT_EQ(LastRequest().Flags, 0x223u);
    // The default index is 2, and the third of Yes, No, Cancel is Cancel.
    EXPECT_EQ(ZoMessageButtons(LastRequest().Flags).at(ZoMessageDefaultIndex(0x223)), ZoIdCancel);
    EXPECT_EQ(LastRequest().Text, u"保存?"_s);
    EXPECT_EQ(LastRequest().Caption, u"Quillon"_s);
    // With the help button hidden the box passes an empty handler, not one that does nothing.
    EXPECT_FALSE(Presenter->HadHelpHandler.back());
    ASSERT_EQ(after.count(), 1);
    // The signal carries the box itself and the same result that Execute returned.
    EXPECT_EQ(after.at(0).at(0).value<TZoMessageBox*>(), &Box);
    EXPECT_EQ(after.at(0).at(1).value<TZoMessageExecResult>(), merNo);
}

TEST_F(MessageBoxTest, ExecuteCutsTheAnswerTo8BitsAndPassesOnAFailedBox) {
    QSignalSpy after(&Box, &TZoMessageBox::AfterExecute);
    // The first answer has a bit above the low eight, which is dropped, leaving ZoIdYes. The
    // second is 0, the code of a box that failed; it becomes merNone and is still reported through
    // AfterExecute.
    Presenter->Answers = {0x100 + ZoIdYes, 0};
    EXPECT_EQ(Box.Execute(), merYes);
    EXPECT_EQ(Box.Execute(), merNone);
    ASSERT_EQ(after.count(), 2);
    EXPECT_EQ(after.at(1).at(1).value<TZoMessageExecResult>(), merNone);
}

TEST_F(MessageBoxTest, HelpPressesReachTheEventOnlyWhileTheButtonIsShown) {
    QSignalSpy help(&Box, &TZoMessageBox::OnHelpButtonClick);
    Box.SetShowHelpButton(true);
    Presenter->HelpPresses = 2;
    // The result has the number of the button code, so the plain code can be cast for the
    // comparison.
    EXPECT_EQ(Box.Execute(), static_cast<TZoMessageExecResult>(ZoIdOk));
    EXPECT_EQ(LastRequest().Flags, 0x4000u);
    ASSERT_EQ(help.count(), 2);
    EXPECT_EQ(help.at(0).at(0).value<TZoMessageBox*>(), &Box);

    Box.SetShowHelpButton(false);
    // HelpPresses is still 2, but the presenter now gets no handler, so the count of help events
    // below must stay at 2.
    Box.Execute();
    EXPECT_EQ(LastRequest().Flags, 0x0u);
    EXPECT_FALSE(Presenter->HadHelpHandler.back());
    EXPECT_EQ(LastRequest().Owner, &Window);
    EXPECT_EQ(help.count(), 2);
}

TEST_F(MessageBoxTest, CustomIconBoxPlaysALoadedWaveWhileOpen) {
    QStringList log;
    Presenter->Log = &log;
    Box.SetMbIcon(mbCustom);
    Box.SetMbResIcon(u":/icons/quillon.png"_s);
    Box.SetMbType(mbtOkCancel);

    Box.Execute(); // no wave at all
    // A size of 0 marks a wave with nothing loaded. It is treated like no wave: neither play nor
    // stop is logged.
    Box.SetWave(std::make_unique<TFakeSound>(0, log));
    Box.Execute(); // an empty wave
    EXPECT_EQ(log, QStringList({u"show"_s, u"show"_s}));
    // The custom icon adds its own flag to OK/Cancel, and the resource name travels beside the
    // flags in ResIcon.
    EXPECT_EQ(LastRequest().Flags, 0x1u + ZoMbUserIconFlag);
    EXPECT_EQ(LastRequest().ResIcon, u":/icons/quillon.png"_s);

    log.clear();
    // Any size above 0 counts as loaded. The order matters: the sound starts before the box opens
    // and stops once it has been answered.
    Box.SetWave(std::make_unique<TFakeSound>(4410, log));
    Box.Execute();
    EXPECT_EQ(log, QStringList({u"play"_s, u"show"_s, u"stop"_s}));

    log.clear();
    // The wave stays loaded, yet another icon silences it and also drops the icon name from the
    // request.
    Box.SetMbIcon(mbiWarning);
    Box.Execute();
    EXPECT_EQ(log, QStringList({u"show"_s}));
    EXPECT_TRUE(LastRequest().ResIcon.isEmpty());
}

// Stands for the kit's wave: the adapter needs only these three members.
struct TWaveLike {
    uint32_t FileSize() const { return Size; }
    void Play() { ++Plays; }
    void Stop() { ++Stops; }
    uint32_t Size = 0;
    int Plays = 0;
    int Stops = 0;
};

TEST_F(MessageBoxTest, WaveAdapterForwardsToTheWave) {
    auto sound = std::make_unique<TZoBoxSoundOf<TWaveLike>>();
    // The reference stays good after the move below, because moving a unique_ptr hands over
    // ownership without relocating the object.
    TWaveLike& wave = sound->Wave();
    // Must be above 0, or the box would take the wave as empty and call neither Play nor Stop.
    wave.Size = 100;
    Box.SetWave(std::move(sound));
    Box.SetMbIcon(mbCustom);
    Box.Execute();
    EXPECT_EQ(wave.Plays, 1);
    EXPECT_EQ(wave.Stops, 1);
}

TEST_F(MessageBoxTest, QuestionIsTrueOnlyForYesAndChangesNothing) {
    // The queue is refilled with one answer per round. The 0 of a failed box must count as a
    // refusal, just like No and Cancel.
    const std::pair<int, bool> answers[] = {
        {ZoIdYes, true}, {ZoIdNo, false}, {ZoIdCancel, false}, {0, false}};
    // Each property gets a value that the question doesn't use. A setting that leaks into the
    // request, or one that the question overwrites, then shows up below.
    Box.SetMbType(mbtRetryCancel);
    Box.SetMbIcon(mbCustom);
    Box.SetMbText(u"before"_s);
    Box.SetMbCaption(u"caption"_s);
    Box.SetShowHelpButton(true);
    QStringList log;
    Box.SetWave(std::make_unique<TFakeSound>(100, log));
    QSignalSpy after(&Box, &TZoMessageBox::AfterExecute);

    for (const auto& [answer, expected] : answers) {
        Presenter->Answers = {answer};
        EXPECT_EQ(Box.MbQuestionDlg(u"继续?"_s), expected) << answer;
    }
    Box.SetMessageLanguage(MlEnglish);
    // The queue is empty here, so the presenter answers OK; only the caption of this request
    // matters.
    Box.MbQuestionDlg(u"Go on?"_s);

    // Four scripted answers and the English question. ASSERT, because the indexes below rely on
    // it.
    ASSERT_EQ(Presenter->Requests.size(), 5u);
    EXPECT_EQ(Presenter->Requests[0].Caption, u"询问"_s);
    EXPECT_EQ(Presenter->Requests[0].Text, u"继续?"_s);
    EXPECT_EQ(Presenter->Requests[4].Caption, u"Question"_s);
    for (size_t i = 0; i < Presenter->Requests.size(); ++i) {
        // Yes/No with a question icon, although the box is set to Retry/Cancel, a custom icon and
        // a help button.
        EXPECT_EQ(Presenter->Requests[i].Flags, 0x24u);
        EXPECT_EQ(Presenter->Requests[i].Owner, &Window);
        EXPECT_FALSE(Presenter->HadHelpHandler[i]);
    }
    EXPECT_EQ(Box.MbType(), mbtRetryCancel);
    EXPECT_EQ(Box.MbIcon(), mbCustom);
    EXPECT_EQ(Box.MbText(), u"before"_s);
    EXPECT_EQ(Box.MbCaption(), u"caption"_s);
    EXPECT_EQ(Box.MbHandle(), nullptr);
    // The icon is mbCustom and the wave is loaded, which would make Execute play it; a question
    // stays silent and sends no AfterExecute either.
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(after.count(), 0);
}

TEST_F(MessageBoxTest, InputConfirmedTakesTheTextAndReportsIt) {
    Box.SetMbCaption(u"名称"_s);
    Box.SetMbText(u"请输入:"_s);
    Presenter->InputAnswer = u"新名字"_s;
    QSignalSpy input(&Box, &TZoMessageBox::OnInputDlgExecute);
    // Goes in as the proposed text and comes out as the confirmed one.
    QString s = u"旧名字"_s;

    EXPECT_TRUE(Box.MbInputDlg(s));

    EXPECT_EQ(s, u"新名字"_s);
    ASSERT_EQ(Presenter->Inputs.size(), 1u);
    EXPECT_EQ(Presenter->Inputs[0].Caption, u"名称"_s);
    EXPECT_EQ(Presenter->Inputs[0].Prompt, u"请输入:"_s);
    // The proposal as it was before the answer replaced it in s.
    EXPECT_EQ(Presenter->Inputs[0].Initial, u"旧名字"_s);
    EXPECT_EQ(Presenter->Inputs[0].Owner, &Window);
    ASSERT_EQ(input.count(), 1);
    EXPECT_EQ(input.at(0).at(0).toString(), u"新名字"_s);
    EXPECT_TRUE(input.at(0).at(1).toBool());
}

TEST_F(MessageBoxTest, InputCancelledLeavesTheTextAndReportsFalse) {
    QSignalSpy input(&Box, &TZoMessageBox::OnInputDlgExecute);
    QString s = u"旧名字"_s;
    // InputAnswer was never set, so the presenter cancels. The signal is still sent, with the old
    // text and false.
    EXPECT_FALSE(Box.MbInputDlg(s));
    EXPECT_EQ(s, u"旧名字"_s);
    ASSERT_EQ(input.count(), 1);
    EXPECT_EQ(input.at(0).at(0).toString(), u"旧名字"_s);
    EXPECT_FALSE(input.at(0).at(1).toBool());
}

TEST_F(MessageBoxTest, InputWithoutVariableStartsEmptyAndReportsTheText) {
    QSignalSpy input(&Box, &TZoMessageBox::OnInputDlgExecute);
    Presenter->InputAnswer = u"abc"_s;
    EXPECT_TRUE(Box.MbInputDlg());
    // With no variable to take a proposal from, the dialog starts empty and the signal is the way
    // to learn the text.
    EXPECT_TRUE(Presenter->Inputs[0].Initial.isEmpty());
    ASSERT_EQ(input.count(), 1);
    EXPECT_EQ(input.at(0).at(0).toString(), u"abc"_s);

    // Back to cancelling. The report then carries an empty text, not the "abc" confirmed before.
    Presenter->InputAnswer.reset();
    EXPECT_FALSE(Box.MbInputDlg());
    EXPECT_TRUE(input.at(1).at(0).toString().isEmpty());
    EXPECT_FALSE(input.at(1).at(1).toBool());
}

// The real presenter, answered by acting on the modal box once it is up.
void WhenModal(std::function<void(QWidget*)> act) {
    // Must be called before the dialog opens, since that call blocks. The dialog's own event loop
    // then fires the timer every 10 ms until a modal widget is active. act runs once.
    auto* timer = new QTimer;
    timer->setInterval(10);
    // Timer and act are captured by value, because this function has returned long before the
    // callback runs. What the tests' own lambdas capture by reference stays alive, as the test is
    // waiting in the dialog call.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            // Stopped before act runs, so events handled during a click can't start act again.
            // deleteLater is used because an object must not be deleted inside its own signal.
            timer->stop();
            timer->deleteLater();
            act(modal);
        }
    });
    timer->start();
}

QAbstractButton* ButtonOf(QWidget* box, QMessageBox::StandardButton which) {
    // box has to be a QMessageBox, as the result of the cast is used directly. The button is null
    // when the box has no such standard button.
    return qobject_cast<QMessageBox*>(box)->button(which);
}

TEST(QtMessagePresenter, ShowsButtonsIconAndDefaultAndAnswersTheClickedCode) {
    TZoQtMessagePresenter presenter;
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QAbstractButton* defaultButton = nullptr;
    QAbstractButton* cancel = nullptr;
    // Everything of interest is copied out while the box is open. After ShowMessage returns, the
    // two button pointers are only compared, never followed.
    WhenModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        defaultButton = box->defaultButton();
        cancel = box->button(QMessageBox::Cancel);
        EXPECT_EQ(box->buttons().size(), 3);
        // The click ends the modal loop, and ShowMessage returns the code of the clicked button.
        QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton);
    });
    // 0x223 asks for Yes, No, Cancel, a question icon and the third button as default, hence the
    // comparison of defaultButton with cancel.
    const int code = presenter.ShowMessage({nullptr, u"文本"_s, u"标题"_s, 0x223, {}}, {});
    EXPECT_EQ(code, ZoIdNo);
    EXPECT_EQ(title, u"标题"_s);
    EXPECT_EQ(text, u"文本"_s);
    EXPECT_EQ(icon, QMessageBox::Question);
    EXPECT_EQ(defaultButton, cancel);
}

TEST(QtMessagePresenter, HelpReportsEachPressAndKeepsTheBoxOpen) {
    TZoQtMessagePresenter presenter;
    int presses = 0;
    bool openAfterHelp = false;
    WhenModal([&](QWidget* box) {
        QTest::mouseClick(ButtonOf(box, QMessageBox::Help), Qt::LeftButton);
        QTest::mouseClick(ButtonOf(box, QMessageBox::Help), Qt::LeftButton);
        // Read before OK is clicked: the box must have survived both help presses. Without the OK
        // click the call would never return.
        openAfterHelp = box->isVisible();
        QTest::mouseClick(ButtonOf(box, QMessageBox::Ok), Qt::LeftButton);
    });
    EXPECT_EQ(presenter.ShowMessage({nullptr, u"x"_s, u"y"_s, 0x4010, {}}, [&] { ++presses; }),
              ZoIdOk);
    EXPECT_EQ(presses, 2);
    EXPECT_TRUE(openAfterHelp);
}

TEST(QtMessagePresenter, EscapeAnswersCancel) {
    TZoQtMessagePresenter presenter;
    WhenModal([](QWidget* box) { QTest::keyClick(box, Qt::Key_Escape); });
    EXPECT_EQ(presenter.ShowMessage({nullptr, u"x"_s, u"y"_s, 0x1, {}}, {}), ZoIdCancel);
}

// Escape, then the title bar's close button, as a person would try them.
void TryToDismiss(QWidget* box) {
    // A person's key goes to the focused child, so the test sends it there and falls back to the
    // box when nothing has focus.
    QWidget* focus = box->focusWidget();
    QTest::keyClick(focus ? focus : box, Qt::Key_Escape);
    // If Escape has already closed the box, there is nothing left for the close button to do.
    if (box->isVisible())
        box->windowHandle()->close();
}

// One box without a Cancel button, and the button that finally ends it after the attempts to
// dismiss it have failed.
struct TDismissCase {
    const char* Name;
    uint32_t Flags;
    QMessageBox::StandardButton Pressed; // pressed after the attempts to dismiss
    int Code;
};

TEST(QtMessagePresenter, WithoutCancelEscapeAndCloseDoNothing) {
    // Flags 0x104 make No the default, which must not turn Escape into No; the Yes pressed
    // afterwards still decides the answer. The row with Help checks that the help button isn't
    // used as a way out.
    const TDismissCase cases[] = {
        {"OK", 0x30, QMessageBox::Ok, ZoIdOk},
        {"Yes/No, Yes pressed", 0x24, QMessageBox::Yes, ZoIdYes},
        {"Yes/No, No pressed", 0x24, QMessageBox::No, ZoIdNo},
        {"Yes/No, default No", 0x104, QMessageBox::Yes, ZoIdYes},
        {"Abort/Retry/Ignore", 0x2, QMessageBox::Retry, ZoIdRetry},
        {"OK and Help", 0x4000, QMessageBox::Ok, ZoIdOk},
    };
    for (const TDismissCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TZoQtMessagePresenter presenter;
        bool stillOpen = false;
        WhenModal([&](QWidget* box) {
            TryToDismiss(box);
            // Noted between the attempts and the click, since the box is gone by the time it can
            // be asserted.
            stillOpen = box->isVisible();
            QTest::mouseClick(ButtonOf(box, c.Pressed), Qt::LeftButton);
        });
        EXPECT_EQ(presenter.ShowMessage({nullptr, u"x"_s, u"y"_s, c.Flags, {}}, [] {}), c.Code);
        EXPECT_TRUE(stillOpen);
    }
}

TEST(QtMessagePresenter, WithCancelEscapeAndCloseAnswerCancel) {
    // OK/Cancel, Yes/No/Cancel and Retry/Cancel: the three button sets that contain Cancel.
    for (const uint32_t flags : {0x1u, 0x223u, 0x5u}) {
        SCOPED_TRACE(flags);
        TZoQtMessagePresenter presenter;
        // Each way of dismissing ends its box, so closing and Escape each need a box of their own.
        WhenModal([](QWidget* box) { box->windowHandle()->close(); });
        EXPECT_EQ(presenter.ShowMessage({nullptr, u"x"_s, u"y"_s, flags, {}}, {}), ZoIdCancel);
        WhenModal([](QWidget* box) {
            QWidget* focus = box->focusWidget();
            QTest::keyClick(focus ? focus : box, Qt::Key_Escape);
        });
        EXPECT_EQ(presenter.ShowMessage({nullptr, u"x"_s, u"y"_s, flags, {}}, {}), ZoIdCancel);
    }
}

// A title bar with a close button and nothing the window system may add of its own: no
// minimise, maximise or help button.
void ExpectSmallDialogFlags(Qt::WindowFlags flags) {
    // The mask removes the hint bits and leaves the window type. Comparing for equality matters
    // because Qt::Dialog includes the bit of Qt::Window.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
    // This hint switches off the window system's default decorations, so only the hints listed
    // explicitly apply.
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowContextHelpButtonHint));
}

TEST(QtMessagePresenter, BoxesHaveNoMinimizeOrMaximizeButton) {
    TZoQtMessagePresenter presenter;
    for (const uint32_t flags : {0x0u, 0x24u, 0x4223u}) {
        SCOPED_TRACE(flags);
        Qt::WindowFlags shown;
        WhenModal([&](QWidget* box) {
            // Taken from the native window while the box is on screen, so these are the flags it
            // was really shown with.
            shown = box->windowHandle()->flags();
            qobject_cast<QMessageBox*>(box)->buttons().first()->click();
        });
        presenter.ShowMessage({nullptr, u"x"_s, u"y"_s, flags, {}}, {});
        ExpectSmallDialogFlags(shown);
    }
    // The input dialog has to follow the same rule. It is rejected at once, as only its window
    // flags are of interest.
    Qt::WindowFlags input;
    WhenModal([&](QWidget* dialog) {
        input = dialog->windowHandle()->flags();
        qobject_cast<QDialog*>(dialog)->reject();
    });
    QString text;
    presenter.ShowInput(nullptr, u"标题"_s, u"提示"_s, text);
    ExpectSmallDialogFlags(input);
}

TEST(QtMessagePresenter, InputBoxConfirmedAndCancelled) {
    TZoQtMessagePresenter presenter;
    QString prompt, initial;
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QInputDialog*>(modal);
        prompt = dialog->labelText();
        initial = dialog->textValue();
        // Stands for typing; accept then confirms this text.
        dialog->setTextValue(u"新值"_s);
        dialog->accept();
    });
    QString text = u"旧值"_s;
    EXPECT_TRUE(presenter.ShowInput(nullptr, u"标题"_s, u"提示"_s, text));
    EXPECT_EQ(text, u"新值"_s);
    EXPECT_EQ(prompt, u"提示"_s);
    EXPECT_EQ(initial, u"旧值"_s);

    WhenModal([](QWidget* modal) {
        // The text is changed before cancelling, so that an unchanged variable proves the edit was
        // discarded.
        qobject_cast<QInputDialog*>(modal)->setTextValue(u"丢弃"_s);
        qobject_cast<QInputDialog*>(modal)->reject();
    });
    EXPECT_FALSE(presenter.ShowInput(nullptr, u"标题"_s, u"提示"_s, text));
    // Still the value confirmed in the first half.
    EXPECT_EQ(text, u"新值"_s);
}

} // namespace
