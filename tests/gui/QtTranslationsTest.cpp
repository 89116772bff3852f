// Qt's own texts in Chinese: standard buttons, message box buttons and the edit menus.

#include "app/QtTranslations.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Makes a fresh line edit on each call, so the menu is built with the translators installed at
// that moment. Qt appends the shortcut to an action's text after a tab, and the cut there turns
// "&Copy\tCtrl+C" into "&Copy".
QStringList EditMenuTexts() {
    QLineEdit edit;
    // The caller owns this menu; declared after the edit, it is destroyed before it.
    const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList texts;
    for (const QAction* action : menu->actions())
        if (!action->isSeparator())
            texts << action->text().section(QLatin1Char('\t'), 0, 0);
    return texts;
}

} // namespace

class QtTranslationsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs first: nothing is installed yet.
    void missingCatalogueChangesNothing() {
        // Two failures are tried: a folder that exists but holds no catalogue, then a path that
        // does not exist.
        QTemporaryDir empty;
        QVERIFY(empty.isValid());
        QVERIFY(!InstallQtTranslations(*QCoreApplication::instance(), empty.path()));
        QVERIFY(!InstallQtTranslations(*QCoreApplication::instance(),
                                       empty.filePath(QStringLiteral("none"))));
        // With no translator installed, translate() hands back its source text, so "OK" stays
        // "OK".
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "OK"), QStringLiteral("OK"));
        QVERIFY(EditMenuTexts().contains(QStringLiteral("&Copy")));
    }

    void qtTextsSpeakChinese() {
        QVERIFY(InstallQtTranslations(*QCoreApplication::instance()));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "OK"), QStringLiteral("确定"));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));

        // The widgets are created only after the install, since their button texts are looked up
        // as the buttons are made.
        QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QCOMPARE(buttons.button(QDialogButtonBox::Ok)->text(), QStringLiteral("确定"));
        QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));

        QMessageBox box;
        QCOMPARE(box.addButton(QMessageBox::Yes)->text(), QStringLiteral("是(&Y)"));
        QCOMPARE(box.addButton(QMessageBox::No)->text(), QStringLiteral("否(&N)"));

        const QStringList menu = EditMenuTexts();
        // On failure the whole menu is printed, joined by commas.
        QVERIFY2(menu.contains(QStringLiteral("复制(&C)")) &&
                     menu.contains(QStringLiteral("粘贴(&P)")),
                 qPrintable(menu.join(QLatin1Char(','))));
    }
};

QTEST_MAIN(QtTranslationsTest)
#include "QtTranslationsTest.moc"
