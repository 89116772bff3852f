// Qt's own save dialog as the save commands and the options dialog show it, speaking Chinese.

#include "app/SaveDialog.h"
#include "app/QtTranslations.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <functional>
#include <memory>

namespace {

// Shows the dialog and calls whileOpen every 20 ms while it is the modal window, until it
// returns true (and has closed the dialog) or 10 s have passed. A message box raised over
// the dialog is noted in `questions` and answered with its close button.
std::optional<QString> RunDialog(const TSaveDialogRequest& request,
                                 const std::function<bool(QFileDialog&)>& whileOpen,
                                 int* questions = nullptr) {
    TQtSaveDialog dialog;
    QTimer poll;
    poll.setInterval(20);
    int ticks = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            if (questions)
                ++*questions;
            box->reject();
            return;
        }
        auto* open = qobject_cast<QFileDialog*>(modal);
        if (!open)
            return;
        if (++ticks > 500) {
            open->reject();
            return;
        }
        if (whileOpen(*open))
            poll.stop();
    });
    poll.start();
    return dialog.Execute(nullptr, request);
}

TSaveDialogRequest Db3Request(const QString& folder) {
    TSaveDialogRequest request;
    request.FilterDescription = QStringLiteral("( DB3 FILE )");
    request.FilterPattern = QStringLiteral("*.db3");
    request.DefaultExt = QStringLiteral("db3");
    request.InitialDir = folder;
    return request;
}

} // namespace

class SaveDialogTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(InstallQtTranslations(*QCoreApplication::instance())); }
    void init() {
        FDir = std::make_unique<QTemporaryDir>();
        QVERIFY(FDir->isValid());
        QVERIFY(QDir(FDir->path()).mkdir(QStringLiteral("Data")));
        QFile old(FDir->filePath(QStringLiteral("old.db3")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
    }

    void foldersInChineseAndDatesWhole();
    void anExistingFileIsReplacedWithoutAQuestion();

private:
    std::unique_ptr<QTemporaryDir> FDir;
};

// The detail view names a folder's type in Chinese and gives the date its whole width.
void SaveDialogTest::foldersInChineseAndDatesWhole() {
    QString folderType, date;
    int dateWidth = 0, dateSection = 0;
    int waited = 0;
    const std::optional<QString> chosen =
        RunDialog(Db3Request(FDir->path()), [&](QFileDialog& open) {
            auto* tree = open.findChild<QTreeView*>(QStringLiteral("treeView"));
            auto* model = tree ? qobject_cast<QFileSystemModel*>(tree->model()) : nullptr;
            if (!model)
                return false;
            const QModelIndex folder = model->index(FDir->filePath(QStringLiteral("Data")));
            const QModelIndex file = model->index(FDir->filePath(QStringLiteral("old.db3")));
            if (!folder.isValid() || !file.isValid() ||
                model->data(file.siblingAtColumn(3)).toString().isEmpty())
                return false;
            // A few turns for the columns to take their widths from the rows.
            if (++waited < 5)
                return false;
            folderType = model->data(folder.siblingAtColumn(2)).toString();
            date = model->data(file.siblingAtColumn(3)).toString();
            dateWidth = QFontMetrics(tree->font()).horizontalAdvance(date);
            dateSection = tree->header()->sectionSize(3);
            open.reject();
            return true;
        });
    QVERIFY(!chosen);
    QCOMPARE(folderType, QStringLiteral("文件夹"));
    QVERIFY(!date.isEmpty());
    QVERIFY2(dateSection >= dateWidth,
             qPrintable(QStringLiteral("%1: %2 < %3").arg(date).arg(dateSection).arg(dateWidth)));
}

// Saving over an existing file asks nothing: the chosen name comes back as it is.
void SaveDialogTest::anExistingFileIsReplacedWithoutAQuestion() {
    int questions = 0;
    bool accepted = false;
    const std::optional<QString> chosen = RunDialog(
        Db3Request(FDir->path()),
        [&](QFileDialog& open) {
            if (accepted)
                return false; // a question would show now; the dialog closes once answered
            auto* name = open.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!name)
                return false;
            name->setText(QStringLiteral("old.db3"));
            accepted = true;
            QMetaObject::invokeMethod(&open, "accept", Qt::QueuedConnection);
            return false;
        },
        &questions);
    QCOMPARE(questions, 0);
    QVERIFY(chosen);
    QCOMPARE(QFileInfo(*chosen).canonicalFilePath(),
             QFileInfo(FDir->filePath(QStringLiteral("old.db3"))).canonicalFilePath());
}

QTEST_MAIN(SaveDialogTest)
#include "SaveDialogTest.moc"
