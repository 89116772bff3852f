/*
 * Supplies the fixed province names in the order that the city table's rows follow.
 */
#include "refdata/ProvinceList.h"

using namespace Qt::StringLiterals;

const QStringList& ProvinceList() {
    // Position is the key: 上海市 is item 8 and takes row 8. Moving or inserting an entry would pair
    // the later provinces with the wrong cities.
    static const QStringList provinces = {
        u"北京市"_s,           u"天津市"_s,         u"河北省"_s,
        u"山西省"_s,           u"内蒙古自治区"_s,   u"辽宁省"_s,
        u"吉林省"_s,           u"黑龙江省 "_s,      u"上海市"_s,
        u"江苏省"_s,           u"浙江省"_s,         u"安徽省"_s,
        u"福建省"_s,           u"江西省"_s,         u"山东省"_s,
        u"河南省"_s,           u"湖北省"_s,         u"湖南省"_s,
        u"广东省"_s,           u"广西壮族自治区"_s, u"海南省"_s,
        u"重庆市"_s,           u"四川省"_s,         u"贵州省"_s,
        u"云南省"_s,           u"西藏自治区"_s,     u"陕西省"_s,
        u"甘肃省"_s,           u"青海省"_s,         u"宁夏回族自治区"_s,
        u"新疆维吾尔自治区"_s, u"台湾省"_s,         u"香港特别行政区"_s,
        u"澳门特别行政区"_s,   u"海外"_s,
    };
    return provinces;
}
