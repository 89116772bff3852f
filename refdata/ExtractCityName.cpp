#include "refdata/ExtractCityName.h"

#include "ComponentPack/ZoBasisUnits.h"

using namespace Qt::StringLiterals;

namespace {

// Lines end at CR LF, a lone CR or a lone LF; a break at the very end of the text
// does not open another line.
QStringList SplitLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            lines << text.mid(start, i - start);
            i += (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < text.size())
        lines << text.mid(start);
    return lines;
}

} // namespace

void TExtractCityName::SetCityList(const QString& cityText) {
    const QStringList lines = SplitLines(cityText);
    if (lines.isEmpty() || lines.size() > RowCount)
        return;
    for (qsizetype i = 0; i < lines.size(); ++i)
        CityList[static_cast<size_t>(i)] = lines[i];
}

QStringList TExtractCityName::GetCityName(uint8_t index) const {
    if (index >= RowCount)
        return {};
    return SplitToList(CityList[index], u"|"_s);
}
