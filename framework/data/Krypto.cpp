#include "Krypto.h"
#include "EmExceptions.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

namespace {

constexpr int kKeyLength = 10;
constexpr int kDigestLength = 32;  // SHA-256

QString DefaultKey() { return QStringLiteral("Vlm7Qx2RtK"); }

QString& CurrentKey() {
    static QString key = DefaultKey();
    return key;
}

void CheckKey(const QString& key) {
    if (key.size() != kKeyLength)
        throw EEmError(QStringLiteral("La chiave di cifratura deve essere di %1 caratteri").arg(kKeyLength));
}

}  // namespace

QString KryptoKey() { return CurrentKey(); }

QString KryptoDefaultKey() { return DefaultKey(); }

void SetKryptoKey(const QString& key) {
    CheckKey(key);
    CurrentKey() = key;
}

QString Krypto(const QString& text) { return Krypto(text, CurrentKey(), kDigestLength, u'A', u'Z'); }

QString Krypto(const QString& text, const QString& key, int length, QChar low, QChar high) {
    CheckKey(key);
    if (length < 1 || length > kDigestLength)
        throw EEmError(QStringLiteral("Lunghezza della cifratura non valida: %1").arg(length));
    if (low > high)
        throw EEmError(QStringLiteral("Intervallo di caratteri della cifratura non valido"));
    const QByteArray digest =
        QMessageAuthenticationCode::hash(text.toUtf8(), key.toUtf8(), QCryptographicHash::Sha256);
    const int span = high.unicode() - low.unicode() + 1;
    QString result;
    result.reserve(length);
    for (int i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(digest.at(i));
        result += QChar(static_cast<char16_t>(low.unicode() + byte % span));
    }
    return result;
}
