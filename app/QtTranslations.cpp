#include "app/QtTranslations.h"

#include <QCoreApplication>
#include <QTranslator>

#include <memory>

namespace {

// Qt's own texts that its Chinese catalogue leaves out: the file dialog's type column
// ("Folder") moved to a context the catalogue does not have yet.
class TQtTextsGap final : public QTranslator {
public:
    using QTranslator::QTranslator;

    bool isEmpty() const override { return false; }

    QString translate(const char* context, const char* sourceText, const char*,
                      int) const override {
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0)
            return {};
        static const struct {
            const char* Source;
            const char16_t* Text;
        } texts[] = {
            {"Folder", u"文件夹"},     {"File Folder", u"文件夹"}, {"Drive", u"驱动器"},
            {"Shortcut", u"快捷方式"}, {"Alias", u"替身"},         {"Unknown", u"未知"},
        };
        for (const auto& text : texts)
            if (qstrcmp(sourceText, text.Source) == 0)
                return QString::fromUtf16(text.Text);
        return {};
    }
};

} // namespace

bool InstallQtTranslations(QCoreApplication& app, const QString& folder) {
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), folder))
        return false;
    if (!QCoreApplication::installTranslator(translator.get()))
        return false;
    translator.release()->setParent(&app); // the application keeps it while installed
    auto gap = std::make_unique<TQtTextsGap>();
    if (QCoreApplication::installTranslator(gap.get()))
        gap.release()->setParent(&app);
    return true;
}
