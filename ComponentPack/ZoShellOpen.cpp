/*
 * Sends a request to a detached process, the desktop's handler for a local path or its URL
 * handler, depending on its arguments and what exists on disk.
 */
#include "ComponentPack/ZoShellOpen.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

bool TZoDesktopShellOpen::Open(const TZoShellRequest& request) {
    if (request.File.isEmpty())
        return false;
    const QFileInfo target(request.File);
    // Folders carry the execute bit on Unix too, so isFile() keeps them out of this branch.
    if (!request.Arguments.isEmpty() || (target.isFile() && target.isExecutable()))
        return QProcess::startDetached(request.File, request.Arguments, request.Folder);
    if (target.exists())
        return QDesktopServices::openUrl(QUrl::fromLocalFile(target.absoluteFilePath()));
    return QDesktopServices::openUrl(QUrl::fromUserInput(request.File));
}

IZoShellOpen& ZoDesktopShellOpen() {
    static TZoDesktopShellOpen opener;
    return opener;
}
