#pragma once

// A Duktape heap for running the stored decoder script beside the native decoder, in the
// unit tests and the fuzz target alike.

#include <QByteArray>
#include <QString>

#include <duktape.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

// Functions of a script are called with exact UTF-16 code units in and out.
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
