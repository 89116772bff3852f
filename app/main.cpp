// quillon: the desktop program.

#include "app/Main.h"
#include "ComponentPack/ZoDialog.h"
#include "ComponentPack/ZoPath.h"
#include "ComponentPack/ZoSignalNotifier.h"
#include "app/CarbonStyle.h"
#include "app/DesktopServices.h"
#include "app/OptionsUnit.h"
#include "app/ProgramIcon.h"
#include "app/QtTranslations.h"
#include "app/SaveDialog.h"
#include "search/ProgramFolders.h"
#include "search/ShutDown.h"

#include <CLI/CLI.hpp>

#include <QApplication>

#include <csignal>
#ifndef SIGHUP
#define SIGHUP SIGTERM // no hang-up signal here; the notifier ignores both
#endif

int main(int argc, char* argv[]) {
    QApplication app(argc, argv); // takes the toolkit's own options out of argv
    // Without the catalogue Qt's own buttons and menus stay in English.
    InstallQtTranslations(app);
    app.setWindowIcon(ProgramIcon());
    // Lets the desktop match the window to quillon.desktop, and so to its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("quillon"));

    TSystemSettings settings;
    std::string baseUrl = settings.BaseUrl.toStdString();
    std::string mailDomain = settings.MailDomain.toStdString();
    CLI::App options("Quillon: the member directory harvester.", "quillon");
    options.add_option("--base-url", baseUrl, "Base address of the blog service, ending in /")
        ->capture_default_str();
    options.add_option("--mail-domain", mailDomain, "Mail domain of account names without @")
        ->capture_default_str();
    try {
        options.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return options.exit(e);
    }
    settings.BaseUrl = QString::fromStdString(baseUrl);
    settings.MailDomain = QString::fromStdString(mailDomain);

    // No window exists yet to own the box that reports a missing style.
    TZoMessageBox startupBox;
    ApplyCarbonStyle(app, startupBox);

    TQtDesktopServices desktop;
    TQtSaveDialog saveDialog;
    TSystemShutDown shutDown;
    const TProgramFolders folders = ProgramFolders(TZoPath::Current());
    TOptionsForm optionsForm(saveDialog, folders.Data);
    // No audio output given: the About sound plays on the platform's own.
    TMainForm mainForm(
        TMainFormServices{
            desktop, saveDialog, shutDown, settings, folders.Data, {}, folders.Settings},
        optionsForm);
    // Logging out or a kill ends the program as closing the window does: the run is
    // abandoned, its rows kept, the database closed, and the computer stays on.
    const TZoSignalNotifier closeOnSignal({SIGTERM, SIGHUP}, [&mainForm] { mainForm.close(); });
    mainForm.show();
    return QApplication::exec();
}
