#pragma once

#include <QString>

// Turns the directory's base64 account-name tokens into account names.
//
// JsCode carries the stored decoder script; it is loaded at start-up so the stored
// item stays the single source of the decoding rules, but decoding itself is done
// natively and gives exactly what the script's base64decode gives.
struct TDecodeName {
    QString JsCode;

    // The account name of a token: one character (code 0 to 255) per decoded byte.
    // Empty while no script is loaded; never throws.
    QString GetUsername(const QString& token) const noexcept;
};
