// An account-name token as a page may carry it: any UTF-16 code units, lone surrogates and
// characters above 255 included. The native decoder must give what the stored script's
// base64decode gives.

#include "FuzzCheck.h"

#include "refdata/DecodeName.h"
#include "refdata/ProgramStorage.h"
#include "tests/ScriptEngine.h"

#include <QString>

#include <exception>
#include <memory>
#include <optional>

namespace {

// The script as the program loads it at start-up, from its own storage.
const QString& StoredScript() {
    static const QString script = ProgramStorage().Items().Items(kDecodeNameItem).GetText();
    return script;
}

TScriptEngine& Engine() {
    static const std::unique_ptr<TScriptEngine> engine = [] {
        auto e = std::make_unique<TScriptEngine>();
        e->Run(StoredScript().toUtf8());
        return e;
    }();
    return *engine;
}

// Two bytes a code unit, little-endian; an odd last byte is a unit of its own.
QString TokenOf(const uint8_t* data, size_t size) {
    QString token;
    token.reserve(static_cast<qsizetype>(size / 2 + 1));
    for (size_t i = 0; i < size; i += 2) {
        const unsigned high = i + 1 < size ? data[i + 1] : 0u;
        token += QChar(static_cast<char16_t>(data[i] | high << 8));
    }
    return token;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Engine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString token = TokenOf(data, size);
    TDecodeName decoder;
    FUZZ_CHECK(decoder.GetUsername(token).isEmpty()); // no script loaded yet
    decoder.JsCode = StoredScript();
    const QString native = decoder.GetUsername(token);
    for (const QChar c : native)
        FUZZ_CHECK(c.unicode() <= 0xFF);
    // Four characters give at most three bytes.
    FUZZ_CHECK(native.size() <= token.size() * 3 / 4);

    std::optional<QString> scripted;
    try {
        scripted = Engine().Call("base64decode", token);
    } catch (const std::exception&) {
        // The engine gave up (out of memory, say): nothing to compare.
        return 0;
    }
    FUZZ_CHECK(scripted.has_value());
    FUZZ_CHECK(native == *scripted);
    return 0;
}
