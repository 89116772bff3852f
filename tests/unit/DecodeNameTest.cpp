/*
 * Checks the native token decoder against a fixed table, against Qt's Base64, and against the
 * stored script run in a script engine. The script is itself checked for its bytes, its tables and
 * its encoder, so that it can serve as the reference. Both decoders first have to follow the same
 * table; the last test then compares them on generated tokens for which no expected value is
 * written down. Fixed seeds are used for the random input, and failures print tokens as hex codes.
 */
#include "refdata/DecodeName.h"
#include "tests/QtPrinters.h"
#include "tests/ScriptEngine.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// A character's position here is its 6-bit value: "A" is 0 and "/" is 63. The tests also use it to
// work out the script's value table.
const QString Alphabet = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"_s;

QByteArray ReadStoredScript() {
    QFile file(QStringLiteral(QUILLON_SOURCE_DIR "/refdata/DecodeName.txt"));
    // Opened without the Text flag, so line ends arrive unchanged; translating them would hide
    // what the CR LF test looks for.
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the stored decoder script");
    return file.readAll();
}

std::string Hex(const QString& s) {
    std::string out;
    char buf[8];
    for (QChar c : s) {
        // Four hex digits, a blank and the closing zero take six of the eight bytes, and a 16-bit
        // unit never needs more digits. Printing codes keeps control characters and lone
        // surrogates readable in a failure message.
        std::snprintf(buf, sizeof buf, "%04X ", static_cast<unsigned>(c.unicode()));
        out += buf;
    }
    return out;
}

// Builds text from raw 16-bit units, so zeros and lone surrogates can be put in without being
// checked or converted.
QString Units(std::initializer_list<char16_t> units) {
    QString s;
    for (char16_t u : units)
        s += QChar(u);
    return s;
}

class StoredDecoderScript : public ::testing::Test {
protected:
    void SetUp() override {
        Script = ReadStoredScript();
        Engine.Run(Script);
        // Latin-1 turns each byte into one character, so the native decoder holds the same text
        // that the engine has just run.
        Decoder.JsCode = QString::fromLatin1(Script);
    }

    QString ScriptDecode(const QString& token) {
        const std::optional<QString> r = Engine.Call("base64decode", token);
        // A result that is not a string raises an error here; treating it as empty text could make
        // it agree with an expected empty result.
        if (!r)
            throw std::runtime_error("base64decode returned no string");
        return *r;
    }

    QByteArray Script;
    TScriptEngine Engine;
    TDecodeName Decoder;
};

struct DecodeCase {
    QString token;
    QString expected;
};

std::vector<DecodeCase> DecodeTable() {
    // "QUI=" has the values 16, 20 and 8: 16*4 + 20/16 gives 65, "A", and (20 mod 16)*16 + 8/4
    // gives 66, "B". An "=" before a group is skipped, as in "QUJD=QUJD", but as a group's third
    // or fourth character it ends the decoding, so "QQ=QUJD" gives only "A". A lone character left
    // over, the "R" in "QUJDR", carries 6 bits and yields no byte.
    return {
        {u""_s, u""_s},
        {u"Q"_s, u""_s},
        {u"QQ=="_s, u"A"_s},
        {u"QUI="_s, u"AB"_s},
        {u"QUJD"_s, u"ABC"_s},
        {u"QU JD"_s, u"ABC"_s},
        {u"-Q-U-J-D-"_s, u"ABC"_s},
        {u"QU\r\nJD"_s, u"ABC"_s},
        {u"QU\nJD"_s, u"ABC"_s},
        {u"=QUJD"_s, u"ABC"_s},
        {u"QUJD=QUJD"_s, u"ABCABC"_s},
        {u"QQ=QUJD"_s, u"A"_s},
        {u"QUJ=D"_s, u"AB"_s},
        {u"QUJDR"_s, u"ABC"_s},
        {u"QUJDRA"_s, u"ABCD"_s},
        {u"QUJDREU"_s, u"ABCDE"_s},
        {u"w6k="_s, Units({195, 169})},
        {u"QU\"JD"_s, u"ABC"_s},
        {u"QU\\JD"_s, u"ABC"_s},
        // Only the low 8 bits of a code count: U+0151 reads as "Q", U+013D as "=".
        {Units({u'Q', 0x0151, u'=', u'='}), u"A"_s},
        {Units({u'Q', u'U', u'J', 0x013D, u'D'}), u"AB"_s},
        // Low 8 bits of 128 to 255 are outside the alphabet, even above 255.
        {Units({u'Q', 0x00C1, 0x01C1, u'Q', u'=', u'='}), u"A"_s},
        // The bytes of a character above 127 come back one character each.
        {u"5Lit"_s, Units({0xE4, 0xB8, 0xAD})},
        {u"AAAA"_s, Units({0, 0, 0})},
        {u"////"_s, Units({255, 255, 255})},
    };
}

TEST(DecodeName, FollowsTheDecodingTable) {
    TDecodeName decoder;
    // This text is no decoder, yet the table must still hold: the native code does the decoding,
    // and the script only has to be present.
    decoder.JsCode = u"script"_s;
    for (const DecodeCase& c : DecodeTable())
        EXPECT_EQ(decoder.GetUsername(c.token), c.expected) << "token " << Hex(c.token);
}

TEST(DecodeName, GivesEmptyTextWhileNoScriptIsLoaded) {
    const TDecodeName decoder;
    EXPECT_EQ(decoder.GetUsername(u"QUJD"_s), QString());
    EXPECT_EQ(decoder.GetUsername(QString()), QString());
}

TEST(DecodeName, RecoversEveryByteOfStandardBase64) {
    TDecodeName decoder;
    decoder.JsCode = u"script"_s;
    std::mt19937 random(7);
    for (int round = 0; round < 500; ++round) {
        // Lengths run from 0 to 39, which covers all three remainders modulo 3 and so each form of
        // padding.
        QByteArray bytes(static_cast<qsizetype>(random() % 40), '\0');
        for (char& b : bytes)
            b = static_cast<char>(random() & 0xFF);
        const QString token = QString::fromLatin1(bytes.toBase64());
        EXPECT_EQ(decoder.GetUsername(token), QString::fromLatin1(bytes)) << "token " << Hex(token);
    }
}

TEST_F(StoredDecoderScript, IsAsciiWithCrLfLineEnds) {
    ASSERT_FALSE(Script.isEmpty());
    for (qsizetype i = 0; i < Script.size(); ++i) {
        const auto b = static_cast<unsigned char>(Script[i]);
        // ASCII bytes alone make the Latin-1 conversion in the fixture exact under UTF-8 as well.
        ASSERT_LT(b, 0x80) << "at byte " << i;
        if (b == '\r') {
            // The bound is tested before the next byte is read, so a CR at the very end fails
            // cleanly instead of reading past the script.
            ASSERT_TRUE(i + 1 < Script.size() && Script[i + 1] == '\n') << "lone CR at " << i;
        }
        if (b == '\n') {
            ASSERT_TRUE(i > 0 && Script[i - 1] == '\r') << "bare LF at " << i;
        }
    }
    EXPECT_TRUE(Script.endsWith("\r\n"));
}

TEST_F(StoredDecoderScript, DeclaresTheAlphabetAndItsValueTable) {
    EXPECT_EQ(Engine.Eval("base64EncodeChars"), Alphabet);
    EXPECT_EQ(Engine.Eval("typeof base64encode + ' ' + typeof base64decode"),
              u"function function"_s);
    QStringList expected;
    // indexOf gives -1 for a code outside the alphabet, which is also the script's mark for "no
    // value". Code 65 gives 0, code 43 gives 62, and code 61, the "=", gives -1.
    for (char16_t code = 0; code < 128; ++code)
        expected << QString::number(Alphabet.indexOf(QChar(code)));
    EXPECT_EQ(Engine.Eval("base64DecodeChars.length"), u"128"_s);
    EXPECT_EQ(Engine.Eval("base64DecodeChars.join(',')"), expected.join(u','));
}

TEST_F(StoredDecoderScript, FollowsTheDecodingTable) {
    for (const DecodeCase& c : DecodeTable())
        EXPECT_EQ(ScriptDecode(c.token), c.expected) << "token " << Hex(c.token);
}

TEST_F(StoredDecoderScript, EncodesStandardBase64OverTheLow8Bits) {
    std::mt19937 random(11);
    for (int round = 0; round < 300; ++round) {
        QString text;
        QByteArray low8;
        const int length = static_cast<int>(random() % 30);
        for (int i = 0; i < length; ++i) {
            // Odd rounds draw from all 16-bit units and even rounds only from 0 to 255. A unit
            // such as 0x4E2D must encode like the byte 0x2D, so low8 keeps just that part.
            const auto unit = static_cast<char16_t>(random() & (round % 2 ? 0xFFFF : 0xFF));
            text += QChar(unit);
            low8 += static_cast<char>(unit & 0xFF);
        }
        const std::optional<QString> encoded = Engine.Call("base64encode", text);
        ASSERT_TRUE(encoded.has_value());
        EXPECT_EQ(*encoded, QString::fromLatin1(low8.toBase64())) << "text " << Hex(text);
    }
}

// Tokens meant to reach every branch of the rules: alphabet characters, "=" in any
// place, blanks and line terminators, quotes and backslashes, codes 128 to 255,
// characters above 255 (lone surrogates included) whose low 8 bits hit the
// alphabet, "=" or nothing.
QString GeneratedToken(std::mt19937& random) {
    // Some entries differ from an accepted character only above the low 8 bits: 0x013D reads as
    // "=", 0x0141 as "A" and 0x4E2F as "/". A decoder that compared whole units would part from
    // the script on these.
    static const std::vector<char16_t> awkward = {
        u'=',   u' ',   u'\t',  u'\r',  u'\n',  0x2028, 0x2029, u'"',   u'\\',  u'\'',
        0x0000, 0x0080, 0x00FF, 0x013D, 0x0141, 0x4E2F, 0xD800, 0xDC00, 0xDBFF, 0xFFFF};
    // Gives 0 to n - 1, so n must not be 0. The insertion below adds 1 to the token's size, which
    // keeps an empty token valid and also allows a place at the end.
    auto pick = [&random](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    QString token;
    // About a third of the tokens start out valid and get at most three odd characters, so
    // decoding usually runs through whole groups. Purely random text would often meet an early "="
    // and stop.
    if (random() % 3 == 0) {
        // A valid token with a few odd characters put in.
        QByteArray bytes(static_cast<qsizetype>(pick(24)), '\0');
        for (char& b : bytes)
            b = static_cast<char>(random() & 0xFF);
        token = QString::fromLatin1(bytes.toBase64());
        for (std::size_t k = pick(4); k > 0; --k)
            token.insert(static_cast<qsizetype>(pick(static_cast<std::size_t>(token.size()) + 1)),
                         QChar(awkward[pick(awkward.size())]));
        return token;
    }
    const std::size_t length = pick(33);
    for (std::size_t i = 0; i < length; ++i) {
        // Two of the five outcomes give an alphabet character, so tokens hold enough of them to
        // form groups between the odd ones.
        switch (pick(5)) {
        case 0:
        case 1:
            token += Alphabet[static_cast<qsizetype>(pick(64))];
            break;
        case 2:
            token += QChar(awkward[pick(awkward.size())]);
            break;
        case 3:
            token += QChar(static_cast<char16_t>(pick(256)));
            break;
        default:
            token += QChar(static_cast<char16_t>(pick(0x10000)));
            break;
        }
    }
    return token;
}

TEST_F(StoredDecoderScript, NativeDecoderGivesTheScriptsResult) {
    std::mt19937 random(20240613);
    // Short tokens are listed by hand because chance may miss them: nothing but padding, groups
    // cut off after one, two or three characters, and lone surrogates.
    std::vector<QString> tokens = {QString(), u"="_s,          u"=="_s,
                                   u"===="_s, u"Q="_s,         u"QQ="_s,
                                   u"QUJ"_s,  Units({0xD800}), Units({0xDC00, u'Q', u'Q'})};
    for (int i = 0; i < 6000; ++i)
        tokens.push_back(GeneratedToken(random));
    // The script's answer is the expected value here. ASSERT stops at the first difference, so one
    // broken rule does not print thousands of failures.
    for (const QString& token : tokens)
        ASSERT_EQ(Decoder.GetUsername(token), ScriptDecode(token)) << "token " << Hex(token);
}

} // namespace
