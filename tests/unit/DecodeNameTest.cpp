#include "refdata/DecodeName.h"
#include "tests/QtPrinters.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <duktape.h>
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

const QString Alphabet = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"_s;

QByteArray ReadStoredScript() {
    QFile file(QStringLiteral(QUILLON_SOURCE_DIR "/refdata/DecodeName.txt"));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the stored decoder script");
    return file.readAll();
}

std::string Hex(const QString& s) {
    std::string out;
    char buf[8];
    for (QChar c : s) {
        std::snprintf(buf, sizeof buf, "%04X ", static_cast<unsigned>(c.unicode()));
        out += buf;
    }
    return out;
}

QString Units(std::initializer_list<char16_t> units) {
    QString s;
    for (char16_t u : units)
        s += QChar(u);
    return s;
}

// A Duktape heap holding the stored script, through which base64decode and
// base64encode are called with exact UTF-16 code units in and out.
class TScriptEngine {
public:
    TScriptEngine() : FCtx(duk_create_heap_default()) {
        if (!FCtx)
            throw std::runtime_error("cannot create a Duktape heap");
    }

    // Runs a whole script in the global scope; throws with the engine's message.
    void Run(const QByteArray& code) {
        duk_context* ctx = FCtx.get();
        if (duk_peval_lstring(ctx, code.constData(), static_cast<duk_size_t>(code.size())) != 0) {
            const std::string message = duk_safe_to_string(ctx, -1);
            duk_pop(ctx);
            throw std::runtime_error(message);
        }
        duk_pop(ctx);
    }

    // The value of an expression as UTF-8 text (for ASCII results).
    QString Eval(const char* expression) {
        duk_context* ctx = FCtx.get();
        if (duk_peval_string(ctx, expression) != 0) {
            const std::string message = duk_safe_to_string(ctx, -1);
            duk_pop(ctx);
            throw std::runtime_error(message);
        }
        const QString value = QString::fromUtf8(duk_safe_to_string(ctx, -1));
        duk_pop(ctx);
        return value;
    }

    // Calls a global function of the script with a string made of the given code
    // units; the result's code units, or nothing when it is not a string.
    std::optional<QString> Call(const char* function, const QString& argument) {
        duk_context* ctx = FCtx.get();
        if (!FHelperReady) {
            // Strings are built and read a code unit at a time, so lone surrogates and
            // characters above 255 pass through untouched in both directions.
            Run(QByteArrayLiteral(
                "function callWithUnits(f, units) {\n"
                "  var s = '';\n"
                "  for (var k = 0; k < units.length; k++) s += String.fromCharCode(units[k]);\n"
                "  var r = f(s);\n"
                "  if (typeof r !== 'string') return null;\n"
                "  var out = [];\n"
                "  for (var j = 0; j < r.length; j++) out.push(r.charCodeAt(j));\n"
                "  return out;\n"
                "}\n"));
            FHelperReady = true;
        }
        duk_get_global_string(ctx, "callWithUnits");
        duk_get_global_string(ctx, function);
        const duk_idx_t array = duk_push_array(ctx);
        for (qsizetype i = 0; i < argument.size(); ++i) {
            duk_push_uint(ctx, argument[i].unicode());
            duk_put_prop_index(ctx, array, static_cast<duk_uarridx_t>(i));
        }
        if (duk_pcall(ctx, 2) != 0) {
            const std::string message = duk_safe_to_string(ctx, -1);
            duk_pop(ctx);
            throw std::runtime_error(message);
        }
        std::optional<QString> result;
        if (duk_is_array(ctx, -1)) {
            QString text;
            const duk_size_t n = duk_get_length(ctx, -1);
            for (duk_size_t i = 0; i < n; ++i) {
                duk_get_prop_index(ctx, -1, static_cast<duk_uarridx_t>(i));
                text += QChar(static_cast<char16_t>(duk_get_uint(ctx, -1)));
                duk_pop(ctx);
            }
            result = text;
        }
        duk_pop(ctx);
        return result;
    }

private:
    struct HeapDeleter {
        void operator()(duk_context* ctx) const { duk_destroy_heap(ctx); }
    };
    std::unique_ptr<duk_context, HeapDeleter> FCtx;
    bool FHelperReady = false;
};

class StoredDecoderScript : public ::testing::Test {
protected:
    void SetUp() override {
        Script = ReadStoredScript();
        Engine.Run(Script);
        Decoder.JsCode = QString::fromLatin1(Script);
    }

    QString ScriptDecode(const QString& token) {
        const std::optional<QString> r = Engine.Call("base64decode", token);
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
        ASSERT_LT(b, 0x80) << "at byte " << i;
        if (b == '\r') {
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
    static const std::vector<char16_t> awkward = {
        u'=',   u' ',   u'\t',  u'\r',  u'\n',  0x2028, 0x2029, u'"',   u'\\',  u'\'',
        0x0000, 0x0080, 0x00FF, 0x013D, 0x0141, 0x4E2F, 0xD800, 0xDC00, 0xDBFF, 0xFFFF};
    auto pick = [&random](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    QString token;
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
    std::vector<QString> tokens = {QString(), u"="_s,          u"=="_s,
                                   u"===="_s, u"Q="_s,         u"QQ="_s,
                                   u"QUJ"_s,  Units({0xD800}), Units({0xDC00, u'Q', u'Q'})};
    for (int i = 0; i < 6000; ++i)
        tokens.push_back(GeneratedToken(random));
    for (const QString& token : tokens)
        ASSERT_EQ(Decoder.GetUsername(token), ScriptDecode(token)) << "token " << Hex(token);
}

} // namespace
