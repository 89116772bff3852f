#pragma once

#include "ComponentPack/ZoBoxSound.h"
#include "ComponentPack/ZoMessageFlags.h"
#include "ComponentPack/ZoMessagePresenter.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

// A window's message box: one-button notices with a fixed icon and a caption in the
// chosen language, a yes/no question, a one-line input box, and Execute for a box
// built from the properties. Boxes are shown through a presenter (real modal boxes
// unless one is set), and, for a custom icon, accompanied by the box's sound.
class TZoMessageBox : public QObject {
    Q_OBJECT

public:
    // The owner of the boxes is the window the component sits on (the parent's window
    // when the parent is a widget), otherwise none.
    explicit TZoMessageBox(QObject* parent = nullptr);
    ~TZoMessageBox() override;

    TZoMessageExecResult Execute();

    void MbInformationDlg(const QString& MText);
    void MbErrorDlg(const QString& MText);
    void MbWarningDlg(const QString& MText);
    bool MbQuestionDlg(const QString& MText);
    // S takes the edited text only when the user confirms.
    bool MbInputDlg(QString& S);
    // The entered text reaches the caller only through OnInputDlgExecute.
    bool MbInputDlg();

    TZoMessageBoxType MbType() const { return FMbType; }
    void SetMbType(TZoMessageBoxType value) { FMbType = value; }
    TZoMessageBoxIcon MbIcon() const { return FMbIcon; }
    void SetMbIcon(TZoMessageBoxIcon value) { FMbIcon = value; }
    TZoMessageDefButton MbButton() const { return FMbButton; }
    void SetMbButton(TZoMessageDefButton value) { FMbButton = value; }
    QString MbText() const { return FMbText; }
    void SetMbText(const QString& value) { FMbText = value; }
    QString MbCaption() const { return FMbCaption; }
    void SetMbCaption(const QString& value) { FMbCaption = value; }
    QString MbResIcon() const { return FMbResIcon; }
    void SetMbResIcon(const QString& value) { FMbResIcon = value; }
    bool ShowHelpButton() const { return FShowHelpButton; }
    void SetShowHelpButton(bool value) { FShowHelpButton = value; }
    // Owner as last set by a convenience call; not consulted when a box is shown.
    QWidget* MbHandle() const { return FMbHandle.data(); }
    void SetMbHandle(QWidget* value) { FMbHandle = value; }
    TZoMessageLanguage MessageLanguage() const { return FMessageLanguage; }
    void SetMessageLanguage(TZoMessageLanguage value) { FMessageLanguage = value; }
    QString About() const { return FAbout; }
    void SetAbout(const QString& value) { FAbout = value; }

    // The sound played while a custom-icon box is open; null for no sound.
    IZoBoxSound* Wave() const { return FWave.get(); }
    void SetWave(std::unique_ptr<IZoBoxSound> wave) { FWave = std::move(wave); }

    // The owner every box is shown for (see the constructor).
    QWidget* OwnerWindow() const { return FOwnerHandle.data(); }

    IZoMessagePresenter& Presenter() const { return *FPresenter; }
    void SetPresenter(std::shared_ptr<IZoMessagePresenter> presenter);

signals:
    void AfterExecute(TZoMessageBox* Sender, TZoMessageExecResult ExecutionResult);
    void OnHelpButtonClick(TZoMessageBox* Sender);
    void OnInputDlgExecute(const QString& put, bool Return);

private:
    void ShowNotice(TZoMessageBoxIcon icon, const QString& MText);

    TZoMessageBoxType FMbType = mbtOk;
    TZoMessageBoxIcon FMbIcon = mbiNone;
    TZoMessageDefButton FMbButton = mdbButton1;
    QString FMbText;
    QString FMbCaption;
    QString FMbResIcon;
    bool FShowHelpButton = false;
    QPointer<QWidget> FMbHandle;
    TZoMessageLanguage FMessageLanguage = MlChinese;
    QString FAbout;
    std::unique_ptr<IZoBoxSound> FWave;
    QPointer<QWidget> FOwnerHandle;
    std::shared_ptr<IZoMessagePresenter> FPresenter;
};
