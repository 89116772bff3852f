#pragma once

#include <QLibraryInfo>
#include <QString>

class QCoreApplication;

// Makes Qt's own texts (standard buttons, the file dialog, the edit menus) speak
// Chinese by installing Qt's zh_CN catalogue from folder into the application. Returns
// false, and changes nothing, when the catalogue cannot be loaded: the program then
// goes on with Qt's English texts.
bool InstallQtTranslations(QCoreApplication& app, const QString& folder = QLibraryInfo::path(
                                                      QLibraryInfo::TranslationsPath));
