/*
 * Turns stored properties or a call's text into requests for a replaceable presenter and reports
 * the answers through return values and signals. Notices overwrite the properties and run through
 * Execute; the question and the input box go straight to the presenter and emit no AfterExecute.
 */
#include "ComponentPack/ZoDialog.h"

#include "ComponentPack/ZoWave.h"

using namespace Qt::StringLiterals;

namespace {

// Stops the sound it started, also when showing the box throws.
class TSoundGuard {
public:
    explicit TSoundGuard(IZoBoxSound* sound) : FSound(sound) {
        if (FSound)
            FSound->Play();
    }
    ~TSoundGuard() {
        if (FSound)
            FSound->Stop();
    }
    TSoundGuard(const TSoundGuard&) = delete;
    TSoundGuard& operator=(const TSoundGuard&) = delete;

private:
    // Not owned; null makes the guard do nothing.
    IZoBoxSound* FSound;
};

} // namespace

TZoMessageBox::TZoMessageBox(QObject* parent)
    : QObject(parent), FAbout(u"关于."_s), FWave(std::make_unique<TZoBoxSoundOf<TZoWave>>()),
      FPresenter(std::make_shared<TZoQtMessagePresenter>()) {
    // The window is looked up once, so moving the parent into another window later leaves the
    // owner as it was.
    if (auto* widget = qobject_cast<QWidget*>(parent))
        FOwnerHandle = widget->window();
}

TZoMessageBox::~TZoMessageBox() = default;

void TZoMessageBox::SetPresenter(std::shared_ptr<IZoMessagePresenter> presenter) {
    // A null presenter is ignored, which keeps FPresenter non-null for the unchecked dereferences
    // elsewhere.
    if (presenter)
        FPresenter = std::move(presenter);
}

TZoMessageExecResult TZoMessageBox::Execute() {
    const bool custom = FMbIcon == mbCustom;
    TZoMessageRequest request;
    request.Owner = FOwnerHandle;
    request.Text = FMbText;
    request.Caption = FMbCaption;
    request.Flags = ZoMessageFlags(FMbType, FMbIcon, FMbButton, FShowHelpButton);
    if (custom) {
        request.Flags += ZoMbUserIconFlag;
        request.ResIcon = FMbResIcon;
    }
    std::function<void()> onHelp;
    if (FShowHelpButton)
        onHelp = [this] { emit OnHelpButtonClick(this); };

    int code = 0;
    {
        // The inner block ends the guard's life before AfterExecute is emitted, so the sound has
        // been stopped by the time handlers run.
        const TSoundGuard sound(custom && FWave && FWave->FileSize() > 0 ? FWave.get() : nullptr);
        code = FPresenter->ShowMessage(request, onHelp);
    }
    const auto result = static_cast<TZoMessageExecResult>(static_cast<uint8_t>(code));
    emit AfterExecute(this, result);
    return result;
}

// The icon, type, text and caption stay changed afterwards, so a later Execute or input box picks
// them up. The default button and the help button keep their settings and still apply to the
// notice.
void TZoMessageBox::ShowNotice(TZoMessageBoxIcon icon, const QString& MText) {
    FMbIcon = icon;
    FMbType = mbtOk;
    FMbHandle = FOwnerHandle;
    FMbText = MText;
    FMbCaption = ZoMessageCaption(icon, FMessageLanguage);
    Execute();
}

void TZoMessageBox::MbInformationDlg(const QString& MText) {
    ShowNotice(mbiInformation, MText);
}

void TZoMessageBox::MbErrorDlg(const QString& MText) {
    ShowNotice(mbiError, MText);
}

void TZoMessageBox::MbWarningDlg(const QString& MText) {
    ShowNotice(mbiWarning, MText);
}

bool TZoMessageBox::MbQuestionDlg(const QString& MText) {
    TZoMessageRequest request;
    request.Owner = FOwnerHandle;
    request.Text = MText;
    request.Caption = ZoMessageCaption(mbiQuestion, FMessageLanguage);
    request.Flags = ZoMbQuestionFlags;
    // Every answer other than ZoIdYes, closing the box included, counts as no.
    return FPresenter->ShowMessage(request, {}) == ZoIdYes;
}

bool TZoMessageBox::MbInputDlg(QString& S) {
    // The presenter edits a copy; after a cancel the signal carries the text S came in with, not
    // what was typed.
    QString text = S;
    const bool confirmed = FPresenter->ShowInput(FOwnerHandle.data(), FMbCaption, FMbText, text);
    if (confirmed)
        S = text;
    emit OnInputDlgExecute(S, confirmed);
    return confirmed;
}

bool TZoMessageBox::MbInputDlg() {
    QString text;
    return MbInputDlg(text);
}
