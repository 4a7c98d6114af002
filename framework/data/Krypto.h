#pragma once
// Keyed digest of a text, used for the certificate of the named query file: HMAC-SHA-256 of the
// UTF-8 text under a ten-character key, each digest byte mapped into a character range.
#include <QChar>
#include <QString>

// The process-wide key (initially the built-in default; the settings file may replace it).
QString KryptoKey();
// The built-in default key (what KryptoKey() gives until SetKryptoKey replaces it).
QString KryptoDefaultKey();
// Throws EEmError when the key is not exactly ten characters.
void SetKryptoKey(const QString& key);

// 32 characters from 'A' to 'Z' under KryptoKey().
QString Krypto(const QString& text);
// The general form: `length` (1..32) characters, byte i of the digest giving
// low + byte % (high - low + 1). Throws EEmError on a key that is not ten characters, a length out
// of range or low > high.
QString Krypto(const QString& text, const QString& key, int length, QChar low, QChar high);
