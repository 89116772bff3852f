#include "search/StartRefusal.h"

#include "search/PaceController.h"

#include <stdexcept>

namespace {

// An age list's text as a number; an empty list (nothing selected) cannot be read.
int AgeValue(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok)
        throw std::invalid_argument(
            QStringLiteral("年龄 \"%1\" 不是有效的数字, 请选择年龄.").arg(text).toStdString());
    return value;
}

} // namespace

QString StartRefusal(const TSearchConditions& c, const TRunSwitches& switches) {
    if (c.SearchMode == 1 && c.Name.isEmpty())
        return QStringLiteral("搜索名称不能为空.");
    if (c.SearchMode == 0) {
        try {
            if (AgeValue(c.AgeFrom) > AgeValue(c.AgeTo))
                return QStringLiteral("年龄段选择错误,正确: 20~30");
        } catch (const std::invalid_argument& e) {
            return QString::fromUtf8(e.what());
        }
    }
    return PaceSettingsRefusal(switches.Parallel, switches.MaxRate);
}
