// Payment method checks on a real detail record loaded from the structure file.
#include "CoreFixture.h"
#include "EmClientDataSet.h"
#include "EmExceptions.h"
#include "PesUExceptions.h"
#include "VorCModVers.h"

#include <gtest/gtest.h>

namespace {

// This is also what the bank parts of FillOldAccounts make when joined: 2 + 2 + 1 + 5 + 5 + 12 =
// 27 characters.
const QString kItalianIban = QStringLiteral("IT60X0542811101000000123456");  // 27 characters
const QString kGermanIban = QStringLiteral("DE89370400440532013000");        // 22 characters

// Warning stands for an EPesWarning and Error for an EEmError that is not a warning; the table
// test tells them apart by the catch that is reached.
enum class Outcome { Accepted, Warning, Error };

struct PaymentCase {
    const char* method;
    QString coordinates;
    Outcome outcome;
    // Left empty for accepted cases, where it is not compared.
    const char* message;  // the exact text when refused
};

const char* const kCardText = "IBAN o numero carta non corretto.";
const char* const kIbanText = "Coordinate IBAN non corrette.";
const char* const kMethodText = "Modalità versamento non specificata o non corretta.";
const char* const kChequeText = "Non è possibile specificare IBAN nel caso di pagamento con assegno circolare.";
const char* const kHomeText = "Non è possibile specificare IBAN nel caso di pagamento con bonifico domiciliato.";

TEST(ModVersCheckPayment, MethodAndCoordinatesTable) {
    // A Unicode digit test such as QChar::isDigit accepts these, so a card check built on it would
    // wrongly let this text through.
    const QString arabicDigits(16, QChar(0x0663));  // digits, but not "0" to "9"
    // "B", "P" and "L" take the German IBAN with 22 characters, but an Italian one only with
    // exactly 27. "C" takes 16 digits or the Italian IBAN, not the German one. "A" and "D" refuse
    // the coordinates given to them here. The method is case-sensitive, so "b" is as unknown as
    // "X".
    const QVector<PaymentCase> cases = {
        {"B", QString(), Outcome::Accepted, ""},
        {"B", kItalianIban, Outcome::Accepted, ""},
        {"B", kItalianIban.left(26), Outcome::Warning, kIbanText},
        {"B", kItalianIban + QStringLiteral("7"), Outcome::Warning, kIbanText},
        {"B", kGermanIban, Outcome::Accepted, ""},
        {"P", kItalianIban, Outcome::Accepted, ""},
        {"P", QStringLiteral("IT60X"), Outcome::Warning, kIbanText},
        {"L", kItalianIban, Outcome::Accepted, ""},
        {"L", kItalianIban.left(20), Outcome::Warning, kIbanText},
        {"L", kGermanIban, Outcome::Accepted, ""},
        {"C", QString(), Outcome::Warning, kCardText},
        {"C", QStringLiteral("1234567890123456"), Outcome::Accepted, ""},
        {"C", QStringLiteral("123456789012345"), Outcome::Warning, kCardText},
        {"C", QStringLiteral("12345678901234567"), Outcome::Warning, kCardText},
        {"C", QStringLiteral("123456789012345A"), Outcome::Warning, kCardText},
        {"C", arabicDigits, Outcome::Warning, kCardText},
        {"C", kItalianIban, Outcome::Accepted, ""},
        {"C", kGermanIban, Outcome::Warning, kCardText},
        {"A", QString(), Outcome::Accepted, ""},
        {"A", kItalianIban, Outcome::Error, kChequeText},
        {"A", kGermanIban, Outcome::Error, kChequeText},
        {"D", QString(), Outcome::Accepted, ""},
        {"D", QStringLiteral("1234567890123456"), Outcome::Error, kHomeText},
        {"", QString(), Outcome::Warning, kMethodText},
        {"", kItalianIban, Outcome::Warning, kMethodText},
        {"X", QString(), Outcome::Warning, kMethodText},
        {"b", kItalianIban, Outcome::Warning, kMethodText},
    };
    for (const PaymentCase& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " / " + c.coordinates.toStdString());
        const QString method = QString::fromUtf8(c.method);
        try {
            TModVers::CheckPayment(method, c.coordinates);
            // Reached only when CheckPayment returns without throwing, so a case that should have
            // been refused fails here.
            EXPECT_EQ(c.outcome, Outcome::Accepted);
        } catch (const EPesWarning& e) {
            EXPECT_EQ(c.outcome, Outcome::Warning);
            EXPECT_EQ(e.Message(), QString::fromUtf8(c.message));
        } catch (const EEmError& e) {
            // The two methods without account refuse an IBAN as a plain error, not a warning.
            EXPECT_EQ(c.outcome, Outcome::Error);
            // Catches a warning of some other class that arrives here as an EEmError and would
            // otherwise pass for a plain error.
            EXPECT_EQ(dynamic_cast<const EEmWarning*>(&e), nullptr);
            EXPECT_EQ(e.Message(), QString::fromUtf8(c.message));
        }
    }
}

TEST(ModVersCheckPayment, LengthAndCardForms) {
    EXPECT_TRUE(TModVers::IsIbanLength(kItalianIban));
    // Only the Italian length of 27 counts here. The German IBAN fails this test and is still
    // accepted by CheckPayment for "B".
    EXPECT_FALSE(TModVers::IsIbanLength(kGermanIban));
    EXPECT_FALSE(TModVers::IsIbanLength(QString()));
    // Only the form is checked, not a check digit: the table above also accepts 1234567890123456,
    // whose Luhn sum is 64 and not a multiple of 10.
    EXPECT_TRUE(TModVers::IsCardNumber(QStringLiteral("0000000000000000")));
    // This text has 16 characters with its spaces, so it is refused for the spaces and not for its
    // length.
    EXPECT_FALSE(TModVers::IsCardNumber(QStringLiteral("1234 5678 9012 3")));
    EXPECT_FALSE(TModVers::IsCardNumber(QString()));
}

// A detail record built from the real structure file, in insert state as the computation and the
// loading of a stored declaration have it.
class ModVersRecord : public ::testing::Test {
protected:
    // The order matters: the structure file supplies the fields, Append opens a row that can be
    // written, and only then does vers get the record it works on.
    void SetUp() override {
        record.LoadFromFile(VelmoraTest::SourcePath(QStringLiteral("data/etc/daz/Velmora/TfrDic.xml")));
        record.Append();
        vers.SetRecord(&record);
    }
    void Set(const char* field, const QString& value) {
        record.FieldByName(QString::fromLatin1(field))->SetAsString(value);
    }
    QString Get(const char* field) const { return record.FieldByName(QString::fromLatin1(field))->AsString(); }

    // An old record with both accounts filled; the marks choose the one that counts.
    void FillOldAccounts(const char* bankMark, const char* postMark) {
        // "X" marks an account as used; "0" and an empty text both leave it unmarked.
        Set("LTFRBANCA", QString::fromLatin1(bankMark));
        Set("LTFRPOSTA", QString::fromLatin1(postMark));
        // The six parts are set in the order in which the upgrade joins them, giving
        // IT60X0542811101000000123456 for the bank.
        Set("STFRSTATOBANCA", QStringLiteral("IT"));
        Set("STFRECINBANCA", QStringLiteral("60"));
        Set("STFRCINBANCA", QStringLiteral("X"));
        Set("STFRBANCAABI", QStringLiteral("05428"));
        Set("STFRBANCACAB", QStringLiteral("11101"));
        Set("STFRNBANCA", QStringLiteral("000000123456"));
        // In the same order the post office parts give IT02L0760103200000012345678.
        Set("STFRSTATOPOSTA", QStringLiteral("IT"));
        Set("STFRECINPOSTA", QStringLiteral("02"));
        Set("STFRCINPOSTA", QStringLiteral("L"));
        Set("STFRPOSTAABI", QStringLiteral("07601"));
        Set("STFRPOSTACAB", QStringLiteral("03200"));
        Set("STFRNPOSTA", QStringLiteral("000012345678"));
    }
    // Cleared marks hold "0", while the cleared text fields are empty. STFRIBAN is among them, but
    // STFRMODVERS is not, because it receives "A".
    void ExpectAccountsEmpty() {
        EXPECT_EQ(Get("LTFRBANCA"), QStringLiteral("0"));
        EXPECT_EQ(Get("LTFRPOSTA"), QStringLiteral("0"));
        for (const char* f : {"STFRNBANCA", "STFRCINBANCA", "STFRBANCAABI", "STFRBANCACAB", "STFRSTATOBANCA",
                              "STFRECINBANCA", "STFRNPOSTA", "STFRCINPOSTA", "STFRPOSTAABI", "STFRPOSTACAB",
                              "STFRSTATOPOSTA", "STFRECINPOSTA", "STFRIBAN"})
            EXPECT_EQ(Get(f), QString()) << f;
    }

    // Declared before vers and so destroyed after it, since vers is given only the address of the
    // record.
    TEmClientDataSet record;
    TModVers vers;
};

TEST_F(ModVersRecord, EmptyMethodBecomesNoneAndClearsEveryAccountField) {
    // Both accounts and the IBAN are filled first, so every field checked as cleared did hold
    // something before.
    FillOldAccounts("X", "X");
    Set("STFRIBAN", kItalianIban);
    vers.CheckDeclarationPayment();
    EXPECT_EQ(Get("STFRMODVERS"), QStringLiteral("A"));
    ExpectAccountsEmpty();
    record.Post();  // the cleared record is a valid record
    EXPECT_EQ(Get("STFRMODVERS"), QStringLiteral("A"));
}

TEST_F(ModVersRecord, DeclarationMethodIsCheckedWithItsIbanAndARefusalChangesNothing) {
    Set("STFRMODVERS", QStringLiteral("B"));
    Set("STFRIBAN", kItalianIban.left(26));
    Set("LTFRBANCA", QStringLiteral("X"));
    // A try block is used because the message is compared too; without the ADD_FAILURE a call that
    // threw nothing would pass unnoticed.
    try {
        vers.CheckDeclarationPayment();
        ADD_FAILURE() << "accepted";
    } catch (const EPesWarning& e) {
        EXPECT_EQ(e.Message(), QString::fromUtf8(kIbanText));
    }
    // The check comes before any clearing, so after a refusal the operator still finds the 26
    // characters and the bank mark as entered.
    EXPECT_EQ(Get("STFRIBAN"), kItalianIban.left(26));
    EXPECT_EQ(Get("LTFRBANCA"), QStringLiteral("X"));

    Set("STFRMODVERS", QStringLiteral("C"));
    // For method "C" the card number is kept in STFRIBAN, and an accepted check leaves it there.
    Set("STFRIBAN", QStringLiteral("1234567890123456"));
    vers.CheckDeclarationPayment();
    EXPECT_EQ(Get("STFRMODVERS"), QStringLiteral("C"));
    EXPECT_EQ(Get("STFRIBAN"), QStringLiteral("1234567890123456"));

    Set("STFRMODVERS", QStringLiteral("D"));
    Set("STFRIBAN", kItalianIban);
    EXPECT_THROW(vers.CheckDeclarationPayment(), EEmError);
    EXPECT_EQ(Get("STFRIBAN"), kItalianIban);
}

TEST_F(ModVersRecord, UpgradeComposesTheIbanOfTheMarkedAccount) {
    struct Case {
        const char* bank;
        const char* post;
        const char* method;
        QString iban;
    };
    const QVector<Case> cases = {
        {"X", "0", "B", QStringLiteral("IT60X0542811101000000123456")},
        {"X", "X", "B", QStringLiteral("IT60X0542811101000000123456")},  // the bank comes first
        {"0", "X", "P", QStringLiteral("IT02L0760103200000012345678")},
        {"0", "0", "A", QString()},
        {"", "", "A", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bank) + "/" + c.post);
        // All cases share one record and the upgrade acts only on an empty method, so without this
        // reset the second case would keep the results of the first.
        Set("STFRMODVERS", QString());
        Set("STFRIBAN", QString());
        FillOldAccounts(c.bank, c.post);
        vers.UpgradePayment();
        EXPECT_EQ(Get("STFRMODVERS"), QString::fromLatin1(c.method));
        EXPECT_EQ(Get("STFRIBAN"), c.iban);
        // The upgrade only reads the old account fields; clearing them is left to the check of the
        // payment.
        EXPECT_EQ(Get("STFRNBANCA"), QStringLiteral("000000123456"));  // the old fields stay
    }
}

TEST_F(ModVersRecord, UpgradeKeepsAnIbanAlreadyStoredAndARecordWithAMethod) {
    FillOldAccounts("X", "0");
    // The marked bank account would give an Italian IBAN, so finding the German one afterwards
    // proves that a stored IBAN is not replaced.
    Set("STFRIBAN", kGermanIban);
    vers.UpgradePayment();
    EXPECT_EQ(Get("STFRMODVERS"), QStringLiteral("B"));
    EXPECT_EQ(Get("STFRIBAN"), kGermanIban);

    // A record that already has a method is not an old record.
    Set("STFRMODVERS", QStringLiteral("P"));
    // The bank is still marked and its parts are filled, yet no IBAN is composed: a method that is
    // present stops the upgrade before it looks at the accounts.
    Set("STFRIBAN", QString());
    vers.UpgradePayment();
    EXPECT_EQ(Get("STFRMODVERS"), QStringLiteral("P"));
    EXPECT_EQ(Get("STFRIBAN"), QString());
}

TEST_F(ModVersRecord, UpgradeOfPartsTooLongForAnIbanStillLoads) {
    FillOldAccounts("X", "0");
    Set("STFRNBANCA", QStringLiteral("12345678901234567890"));  // 2+2+1+5+5+20 = 35 characters
    vers.UpgradePayment();
    EXPECT_EQ(Get("STFRMODVERS"), QStringLiteral("B"));
    // Of the 35 joined characters 34 are stored, so the last 0 of the account number is missing.
    // The upgrade does not throw, which lets the old declaration load.
    EXPECT_EQ(Get("STFRIBAN"), QStringLiteral("IT60X05428111011234567890123456789"));
    // The refusal comes only when the payment is checked, because an Italian IBAN must have 27
    // characters.
    EXPECT_THROW(TModVers::CheckPayment(Get("STFRMODVERS"), Get("STFRIBAN")), EPesWarning);
}

TEST(ModVersFields, OperationsWithoutARecordAreRefused) {
    // Without SetRecord each operation has to throw an error of the program's own instead of
    // reaching through an unset record.
    TModVers none;
    EXPECT_THROW(none.CheckDeclarationPayment(), EEmError);
    EXPECT_THROW(none.UpgradePayment(), EEmError);
    EXPECT_THROW(none.ClearAccountFields(), EEmError);
}

TEST(ModVersFields, ARecordWithoutAStructureFieldNamesTheField) {
    // Holds only STFRMODVERS, left empty. The check therefore takes the path that clears the
    // accounts, and there it misses LTFRBANCA.
    TEmClientDataSet partial;
    TEmFieldDef method;
    method.name = QStringLiteral("STFRMODVERS");
    method.size = 1;
    // The definition has to be added before CreateDataSet, which builds the fields from it, and
    // the row can be appended only after that.
    partial.FieldDefs().append(method);
    partial.CreateDataSet();
    partial.Append();
    TModVers check;
    check.SetRecord(&partial);
    try {
        check.CheckDeclarationPayment();
        ADD_FAILURE() << "accepted";
    } catch (const EEmError& e) {
        // Only the field name is looked for, so the rest of the message can change without
        // breaking the test.
        EXPECT_TRUE(e.Message().contains(QStringLiteral("LTFRBANCA"))) << e.Message().toStdString();
    }
}

}  // namespace
