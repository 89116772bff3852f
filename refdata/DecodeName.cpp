#include "refdata/DecodeName.h"

#include <array>

namespace {

constexpr int Invalid = -1;
constexpr char16_t PadCode = u'=';

constexpr std::array<int, 256> MakeValueTable() {
    std::array<int, 256> table{};
    for (int& v : table)
        v = Invalid;
    constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(alphabet[i])] = i;
    return table;
}

constexpr std::array<int, 256> ValueTable = MakeValueTable();

// The script reads tokens a character at a time and looks only at the low 8 bits
// of each code; reading past the end counts as an invalid character.
class TTokenReader {
public:
    explicit TTokenReader(const QString& token) : FToken(token) {}

    bool AtEnd() const { return FPos >= FToken.size(); }

    // A value of the first or second place of a group: everything invalid is skipped.
    int SeekValue() {
        int v = Invalid;
        do
            v = ValueTable[Low8(FPos++)];
        while (!AtEnd() && v == Invalid);
        return v;
    }

    // A value of the third or fourth place: "=" here ends the whole text, which the
    // caller's stop on an invalid value already does.
    int SeekTailValue() {
        int v = Invalid;
        do {
            const unsigned code = Low8(FPos++);
            if (code == PadCode)
                return Invalid;
            v = ValueTable[code];
        } while (!AtEnd() && v == Invalid);
        return v;
    }

private:
    unsigned Low8(qsizetype pos) const {
        // Past the end the script sees NaN, whose low 8 bits are 0 (invalid).
        return pos < FToken.size() ? FToken[pos].unicode() & 0xFFu : 0u;
    }

    const QString& FToken;
    qsizetype FPos = 0;
};

QString DecodeToken(const QString& token) {
    QString out;
    TTokenReader reader(token);
    auto append = [&out](int byte) { out += QChar(static_cast<char16_t>(byte & 0xFF)); };
    while (!reader.AtEnd()) {
        const int c1 = reader.SeekValue();
        if (c1 == Invalid)
            break;
        const int c2 = reader.SeekValue();
        if (c2 == Invalid)
            break;
        append((c1 << 2) | (c2 >> 4));
        const int c3 = reader.SeekTailValue();
        if (c3 == Invalid)
            break;
        append(((c2 & 0x0F) << 4) | ((c3 & 0x3C) >> 2));
        const int c4 = reader.SeekTailValue();
        if (c4 == Invalid)
            break;
        append(((c3 & 0x03) << 6) | c4);
    }
    return out;
}

} // namespace

QString TDecodeName::GetUsername(const QString& token) const noexcept {
    // Without the script there is nothing to decode with: empty, as on a failure.
    if (JsCode.isEmpty())
        return {};
    try {
        return DecodeToken(token);
    } catch (...) {
        return {};
    }
}
