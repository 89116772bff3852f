#include "app/QtTranslations.h"

#include <QCoreApplication>
#include <QTranslator>

#include <memory>

bool InstallQtTranslations(QCoreApplication& app, const QString& folder) {
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), folder))
        return false;
    if (!QCoreApplication::installTranslator(translator.get()))
        return false;
    translator.release()->setParent(&app); // the application keeps it while installed
    return true;
}
