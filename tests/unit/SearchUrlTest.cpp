/*
 * Pins the exact text of the addresses that GetSearchUrl builds from search conditions, and the
 * bytes EncodeRequestUrl makes of them for a request line. The two escape in turn. The builder
 * percent-encodes province and city from UTF-8 and, in a name, the signs that would change the
 * query; the encoder then converts what is left to GBK and keeps the escapes it finds. Addresses
 * are compared whole, so the order of the parameters counts as well.
 */
#include "search/HttpCli.h"
#include "search/SearchConditions.h"
#include "tests/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

const QString Base = QStringLiteral("http://127.0.0.1:8760/");
const char BeijingDongcheng[] =
    "findFriend.do?index=1&type=5&province=%E5%8C%97%E4%BA%AC%E5%B8%82&city=%E4%B8%9C%E5%9F%8E%E5%8C%BA";

// SearchMode and Name keep their initial values, which the cases below expect to give an area
// search (type=5). The default ages of "0" leave both age parameters out.
TSearchConditions Area(const char* province, const char* city, const char* ageFrom = "0",
                       const char* ageTo = "0", TGender gender = TGender::Any) {
    TSearchConditions c;
    c.Province = QString::fromUtf8(province);
    c.City = QString::fromUtf8(city);
    c.AgeFrom = QString::fromUtf8(ageFrom);
    c.AgeTo = QString::fromUtf8(ageTo);
    c.Gender = gender;
    return c;
}

// Fills in area, ages and gender as well, so each name case also proves that a type=6 address
// carries none of them.
TSearchConditions ByName(const char* name) {
    TSearchConditions c = Area("北京市", "东城区", "20", "30", TGender::Man);
    c.SearchMode = 1;
    c.Name = QString::fromUtf8(name);
    return c;
}

struct UrlCase {
    const char* what;
    TSearchConditions conditions;
    int page;
    std::string expected; // after the base address
};

TEST(GetSearchUrl, BuildsTheAddressOfOnePage) {
    const std::string dongcheng = BeijingDongcheng;
    // Only an age-to of exactly "0" drops the ages: "40" to "0" gives neither, "0" to "30" gives
    // both, and empty strings still give empty parameters. Province and city have even plain
    // letters escaped, so "a" becomes %61.
    const UrlCase cases[] = {
        {"area, any age, any gender", Area("北京市", "东城区"), 1, dongcheng},
        {"ages and male", Area("北京市", "东城区", "0", "30", TGender::Man), 1,
         dongcheng + "&ageFrom=0&ageTo=30&gender=M"},
        {"female", Area("北京市", "东城区", "0", "0", TGender::Woman), 1, dongcheng + "&gender=F"},
        {"age-to 0 hides both ages", Area("北京市", "东城区", "40", "0"), 1, dongcheng},
        {"empty age-to is not 0", Area("北京市", "东城区", "", ""), 1,
         dongcheng + "&ageFrom=&ageTo="},
        {"trailing blank of a province is encoded", Area("黑龙江省 ", ""), 2,
         "findFriend.do?index=2&type=5&province=%E9%BB%91%E9%BE%99%E6%B1%9F%E7%9C%81%20&city="},
        {"page 10 unpadded", Area("a", "b"), 10,
         "findFriend.do?index=10&type=5&province=%61&city=%62"},
        {"name search", ByName("abc"), 3, "findFriend.do?index=3&type=6&name=abc"},
        {"blanks and other signs as typed", ByName("a b?/:;,$!*'()[]|~"), 1,
         "findFriend.do?index=1&type=6&name=a b?/:;,$!*'()[]|~"},
        {"chinese name as typed", ByName("张三"), 1, "findFriend.do?index=1&type=6&name=张三"},
        {"a name cannot add a key", ByName("ab&type=5"), 1,
         "findFriend.do?index=1&type=6&name=ab%26type%3D5"},
        {"signs that end or change a query value", ByName("a&b=c+d%e#f"), 1,
         "findFriend.do?index=1&type=6&name=a%26b%3Dc%2Bd%25e%23f"},
        {"an encoded-looking name stays literal", ByName("%41%"), 1,
         "findFriend.do?index=1&type=6&name=%2541%25"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetSearchUrl(Base, c.conditions, c.page), Base + QString::fromStdString(c.expected))
            << c.what;
}

TEST(GetSearchUrl, TakesProvinceCityAndModeFromTheCaller) {
    // These conditions ask for a name search in another area. The explicit arguments win: "a", "b"
    // and mode 0 replace them, while ages and gender still come from the conditions.
    const TSearchConditions c = ByName("abc");
    EXPECT_EQ(GetSearchUrl(Base, c, QStringLiteral("a"), QStringLiteral("b"), 1, 0),
              Base + QStringLiteral("findFriend.do?index=1&type=5&province=%61&city=%62&ageFrom=20&ageTo=30&gender=M"));
}

TEST(GetSearchUrl, ANameIsOneValueOnTheRequestLine) {
    // The builder turns "&" into %26 and "#" into %23 and leaves the rest. The encoder then makes
    // %D5%C5 and %C8%FD of the two Chinese letters and %20 of the blank, without escaping the
    // earlier "%" again.
    EXPECT_EQ(
        EncodeRequestUrl(GetSearchUrl(Base, ByName("张&三 #1"), 2)),
        QByteArray(
            "http://127.0.0.1:8760/findFriend.do?index=2&type=6&name=%D5%C5%26%C8%FD%20%231"));
}

TEST(EncodeRequestUrl, EncodesWhatCannotStandOnARequestLineFromGbk) {
    // A character GBK lacks is replaced by "?" and escaped as %3F, although a "?" already in the
    // address passes unchanged. A "%" is kept too, so a literal one has to arrive as %25.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"http://h/findFriend.do?index=1&type=6&name=abc",
         "http://h/findFriend.do?index=1&type=6&name=abc"},
        {"name=张三", "name=%D5%C5%C8%FD"},
        {"name=a b", "name=a%20b"},
        {"name=a#b", "name=a%23b"},
        {"name=a\tb\x7f", "name=a%09b%7F"},
        {"name=%E5&x=[]|\\", "name=%E5&x=[]|\\"},
        {"name=%26%3D%2B%25%23", "name=%26%3D%2B%25%23"}, // escapes of the address builder kept
        {"name=\xF0\x9F\x98\x80", "name=%3F"},            // not in GBK
    };
    for (const auto& c : cases)
        EXPECT_EQ(EncodeRequestUrl(QString::fromUtf8(c.in)), QByteArray(c.out)) << c.in;
}

} // namespace
