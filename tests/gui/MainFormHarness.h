#pragma once

// A main window with recording stand-ins for the message boxes, the clipboard and
// browser, the save dialog, the shut-down and the About sound's audio device, its program
// folder and working directory in a temporary folder.

#include "ComponentPack/ZoScriptedAudioOutput.h"
#include "RecordingPresenter.h"
#include "app/DesktopServices.h"
#include "app/Main.h"
#include "app/OptionsUnit.h"
#include "app/SaveDialog.h"
#include "search/ShutDown.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <deque>
#include <memory>
#include <optional>

struct TRecordingDesktop final : IDesktopServices {
    QStringList Clipboard;
    QStringList Opened;
    void SetClipboardText(const QString& text) override { Clipboard << text; }
    void OpenAddress(const QString& address) override { Opened << address; }
};

struct TAnsweringSaveDialog final : ISaveDialog {
    std::deque<std::optional<QString>> Answers; // next answers; none left: cancel
    QList<TSaveDialogRequest> Requests;
    std::optional<QString> Execute(QWidget*, const TSaveDialogRequest& request) override {
        Requests << request;
        if (Answers.empty())
            return std::nullopt;
        std::optional<QString> answer = Answers.front();
        Answers.pop_front();
        return answer;
    }
};

struct TRecordingShutDown final : IShutDown {
    int Calls = 0;
    void ShutDown() override { ++Calls; }
};

class TMainFormHarness {
public:
    // settingsFolder: where "Config.ini" goes when not in the folder itself.
    explicit TMainFormHarness(const QString& folder, TSystemSettings settings = {},
                              const QString& settingsFolder = {})
        : Folder(QDir(folder).absolutePath() + QLatin1Char('/')),
          SettingsFolder(settingsFolder.isEmpty()
                             ? Folder
                             : QDir(settingsFolder).absolutePath() + QLatin1Char('/')),
          Options(SaveDialog, Folder),
          Form(TMainFormServices{Desktop, SaveDialog, ShutDown, std::move(settings), Folder,
                                 [this] {
                                     auto output = std::make_unique<TZoScriptedAudioOutput>();
                                     AboutOutput = output.get();
                                     return output;
                                 },
                                 SettingsFolder},
               Options) {
        Form.zoMessageBox.SetPresenter(Presenter);
        Options.zoMessageBox.SetPresenter(Presenter);
    }

    // Shows the window and waits for its first activation, with the working directory
    // set to the folder.
    bool ShowAndActivate() {
        QDir::setCurrent(Folder);
        Form.show();
        if (!QTest::qWaitForWindowActive(&Form))
            return false;
        return true;
    }

    QString ConfigFile() const { return SettingsFolder + QStringLiteral("Config.ini"); }

    QString Folder;
    QString SettingsFolder;
    std::shared_ptr<TRecordingPresenter> Presenter = std::make_shared<TRecordingPresenter>();
    TRecordingPresenter& Boxes = *Presenter;
    TRecordingDesktop Desktop;
    TAnsweringSaveDialog SaveDialog;
    TRecordingShutDown ShutDown;
    // The About sound's device; declared before Form, which sets it while it is made.
    TZoScriptedAudioOutput* AboutOutput = nullptr;
    TOptionsForm Options;
    TMainForm Form;
};

// Writes raw bytes as the settings file.
inline void WriteFileBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

inline QByteArray ReadFileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
