// Keyed digest of the query-file certificate. The expected digests were computed with an
// independent HMAC-SHA-256 implementation.
#include "EmExceptions.h"
#include "Krypto.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// The key is process-wide: every test leaves it as it found it.
class KryptoTest : public ::testing::Test {
protected:
    // GoogleTest runs this even after a failed ASSERT has ended the test body early, so a key
    // changed halfway cannot reach the next test.
    void TearDown() override { SetKryptoKey(m_saved); }
    // Read while the fixture is being built, before the test body can call SetKryptoKey; a new
    // fixture is built for each test.
    const QString m_saved = KryptoKey();
};

TEST_F(KryptoTest, KnownDigestsUnderTheDefaultKey) {
    // The digests below hold for this key alone, so a different key ends the test here instead of
    // producing three misleading mismatches.
    ASSERT_EQ(KryptoKey(), QStringLiteral("Vlm7Qx2RtK"));
    const struct {
        QString text;
        const char* digest;
    } cases[] = {
        {QStringLiteral("SELECT 1"), "OQLYEOIACYJEGUSWNNHLNTNXXAQNZSDQ"},
        {QStringLiteral("Perché €"), "UPZUBHZSWRXZOWQDEHKAMNKMEYQSJZYD"},  // UTF-8, not Latin-1
        {QString(), "QTQPYBBMOMKANNVKIRSFYQVEQLEBEODY"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Krypto(c.text), QLatin1String(c.digest)) << c.text.toStdString();
}

TEST_F(KryptoTest, ShapeAndSensitivity) {
    const QString text = QStringLiteral("daz_QueryText.cds contents\r\n");
    const QString a = Krypto(text);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Z]{32}$")).match(a).hasMatch()) << a.toStdString();
    EXPECT_EQ(Krypto(text), a);
    EXPECT_NE(Krypto(text + QLatin1Char(' ')), a);

    SetKryptoKey(QStringLiteral("0123456789"));
    EXPECT_EQ(KryptoKey(), QStringLiteral("0123456789"));
    EXPECT_NE(Krypto(text), a);
    // Same text as the first case of the table above, with a different digest: the short form
    // picks up the new key at once.
    EXPECT_EQ(Krypto(QStringLiteral("SELECT 1")), QLatin1String("YNFUNOZZLIWKARCGBZSFYOHNTQNNBSJH"));
}

TEST_F(KryptoTest, GeneralFormUsesLengthAndBounds) {
    // Length and bounds shape the result: 8 characters between '0' and '9'. With 32, 'A' and 'Z'
    // the general form equals the short one.
    EXPECT_EQ(Krypto(QStringLiteral("SELECT 1"), QStringLiteral("Vlm7Qx2RtK"), 8, u'0', u'9'),
              QLatin1String("40768822"));
    EXPECT_EQ(Krypto(QStringLiteral("SELECT 1"), QStringLiteral("Vlm7Qx2RtK"), 32, u'A', u'Z'),
              Krypto(QStringLiteral("SELECT 1")));
}

TEST_F(KryptoTest, RefusesBadKeysAndArguments) {
    // Lengths 0, 9 and 11: empty, one below and one above the required 10.
    for (const QString& key : {QString(), QStringLiteral("123456789"), QStringLiteral("12345678901")}) {
        try {
            SetKryptoKey(key);
            ADD_FAILURE() << "accepted key '" << key.toStdString() << "'";
        } catch (const EEmError& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("La chiave di cifratura deve essere di 10 caratteri"));
        }
    }
    EXPECT_EQ(KryptoKey(), m_saved);  // a refused key leaves the old one
    const QString key = QStringLiteral("Vlm7Qx2RtK");
    // Lengths just outside the range at both ends, then bounds in reverse order.
    EXPECT_THROW(Krypto(QStringLiteral("x"), key, 0, u'A', u'Z'), EEmError);
    EXPECT_THROW(Krypto(QStringLiteral("x"), key, 33, u'A', u'Z'), EEmError);
    EXPECT_THROW(Krypto(QStringLiteral("x"), key, 32, u'Z', u'A'), EEmError);
}

}  // namespace
