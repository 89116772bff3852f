/*
 * Builds the bodies the demo server sends: the result page with its member list, a short notice,
 * and seeded noise. A result page is put together as text in three pieces, head, list and tail,
 * and encoded only then, because padding is measured in bytes of the final charset. The shape
 * decides on list, nesting, padding and charset.
 */
#include "tools/demo-directory/DemoPage.h"

#include "ComponentPack/ZoCodePage.h"

// Each input character is looked at once, so the ampersand of an entity just written is not
// escaped again. Apostrophes pass unchanged, which double-quoted attribute values allow.
QString DemoHtmlEscape(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            out += u"&amp;";
            break;
        case u'<':
            out += u"&lt;";
            break;
        case u'>':
            out += u"&gt;";
            break;
        case u'"':
            out += u"&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString DemoMemberLine(const DemoMember& member) {
    // Nothing before the anchor may hold "head" or "<a" but the picture.
    QString line =
        QStringLiteral("<li class=\"item\"><img class=\"head\" src=\"/head/%1.jpg\" alt=\"\"> ")
            .arg(member.head);
    // Token and nick go into one arg call, so a "%2" inside the token is not taken for a
    // placeholder.
    if (member.linked)
        line += QStringLiteral("<a class=\"nick\" onclick=\"gFindFriend.openurl('%1','profile')\" "
                               "href=\"javascript:void(0);\">%2</a>")
                    .arg(DemoHtmlEscape(member.token), DemoHtmlEscape(member.nick));
    else
        line += QStringLiteral("<span class=\"nick\">%1</span>").arg(DemoHtmlEscape(member.nick));
    return line + QStringLiteral("</li>");
}

namespace {

QString Condition(const DemoQuery& query) {
    if (query.type == 6)
        return QStringLiteral("名称: %1").arg(query.name);
    QString text = QStringLiteral("省份: %1 城市: %2").arg(query.province, query.city);
    if (!query.ageFrom.isEmpty() || !query.ageTo.isEmpty())
        text += QStringLiteral(" 年龄: %1~%2").arg(query.ageFrom, query.ageTo);
    if (query.gender == u"M")
        text += QStringLiteral(" 男");
    else if (query.gender == u"F")
        text += QStringLiteral(" 女");
    return text;
}

// Lines of filler markup, enough to take the page to about minBytes.
QByteArray Filler(qsizetype have, qsizetype minBytes) {
    static const QByteArray line =
        QByteArrayLiteral("<p class=\"ad\">Lorem ipsum dolor sit amet, consectetur adipiscing "
                          "elit, sed do eiusmod tempor incididunt ut labore.</p>\n");
    static const QByteArray open = QByteArrayLiteral("<div class=\"filler\">\n");
    static const QByteArray close = QByteArrayLiteral("</div>\n");
    // The wrapper's own 28 bytes count towards the padding, so a gap of 28 or less adds nothing
    // and the page stays that little short.
    const qsizetype need = minBytes - have - open.size() - close.size();
    if (need <= 0)
        return {};
    // Rounds up to whole lines of 119 bytes: a need of 120 gives (120 + 118) / 119 = 2 lines, so
    // the page overshoots by less than one line.
    const qsizetype count = (need + line.size() - 1) / line.size();
    QByteArray filler;
    filler.reserve(open.size() + count * line.size() + close.size());
    filler += open;
    for (qsizetype i = 0; i < count; ++i)
        filler += line;
    filler += close;
    return filler;
}

} // namespace

QByteArray BuildDemoPage(const DemoQuery& query, int pageLimit, const QList<DemoMember>& members,
                         const DemoPageShape& shape) {
    // The condition is filled in last because it holds text from the query: put in earlier, a "%2"
    // in a name would be replaced by the page index.
    const QString head =
        QStringLiteral("<!DOCTYPE html>\n<html>\n<head>%1<title>找朋友 - 第%2页"
                       "</title></head>\n<body>\n<div id=\"header\"><h1>找朋友</h1><p "
                       "class=\"condition\">%3</p></div>\n")
            .arg(!shape.metaCharset ? QString()
                 : shape.utf8       ? QStringLiteral("<meta charset=\"utf-8\">")
                                    : QStringLiteral("<meta charset=\"gbk\">"))
            .arg(query.index)
            .arg(DemoHtmlEscape(Condition(query)));
    QString list;
    if (shape.withList) {
        list = QStringLiteral("<ul id=\"friendList\">\n");
        for (const DemoMember& member : members)
            list += DemoMemberLine(member) + u'\n';
        list += u"</ul>\n";
    } else {
        list = QStringLiteral("<div class=\"notice\">暂时无法显示会员列表</div>\n");
    }
    if (shape.nestedDepth > 0)
        list = QStringLiteral("<div>").repeated(shape.nestedDepth) + list +
               QStringLiteral("</div>").repeated(shape.nestedDepth) + u'\n';
    const QString tail =
        QStringLiteral("<div class=\"pager\">第 %1 页 / 共 %2 页</div>\n</body>\n</html>\n")
            .arg(query.index)
            .arg(pageLimit);

    const auto encode = [&](const QString& text) {
        return shape.utf8 ? text.toUtf8() : Zo::ToGbk(text);
    };
    // Top and rest are encoded apart so that the ASCII filler, the same bytes in GBK and UTF-8,
    // fits between them, before the list and outside the nested divs.
    const QByteArray top = encode(head);
    const QByteArray rest = encode(list + tail);
    return top + Filler(top.size() + rest.size(), shape.minBytes) + rest;
}

// The condition key leaves out the page index, so the index is added to the seed to make the pages
// of one city differ. A size of 13 takes two steps, 16 bytes, and is cut back to 13; the 8 extra
// bytes reserved cover that overshoot.
QByteArray BuildDemoGarbage(const DemoQuery& query, qsizetype size) {
    // splitmix64 from the query's own hash, eight bytes a step.
    uint64_t state = Fnv1a(query.conditionKey() + '\0' + QByteArray::number(query.index));
    QByteArray bytes;
    bytes.reserve(size + 8);
    while (bytes.size() < size) {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        for (int i = 0; i < 8; ++i)
            bytes += static_cast<char>((z >> (8 * i)) & 0xFF);
    }
    bytes.truncate(size);
    return bytes;
}

QByteArray BuildDemoNotice(int status, const QString& reason) {
    return Zo::ToGbk(QStringLiteral("<!DOCTYPE html>\n<html>\n<head><title>%1 %2</title></head>\n"
                                    "<body>\n<h1>%1 %2</h1>\n</body>\n</html>\n")
                         .arg(status)
                         .arg(reason));
}
