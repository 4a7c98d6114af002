// The demo school: built from the real schema, the same every time, with codes a registry office
// and a bank would accept; and `velmora-cli demo` on an installation root of its own.
#include "AppFixture.h"
#include "ControlCodiceFiscale.h"
#include "EmSQLQuery.h"
#include "VorDemoSchool.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace VelmoraTest;

namespace {

// Returns the first column of the first row. A statement without rows gives an invalid QVariant,
// whose toInt() is 0, while an SQL error throws with the driver's text and the statement. A
// misspelt column therefore fails the test instead of passing for a count of 0.
QVariant Scalar(TEmSQLConnection& c, const QString& sql) {
    QSqlQuery q(c.Database());
    if (!q.exec(sql))
        throw EEmError(TEmSQLConnection::ErrorMessage(q.lastError()) + QStringLiteral(" in ") + sql);
    return q.next() ? q.value(0) : QVariant();
}

// The same with ":NAME" parameters bound as the program binds them.
QVariant Scalar(TEmSQLConnection& c, const QString& sql, std::initializer_list<TEmColumnValue> params) {
    // Values are placed by the position of their name in the parsed statement, so callers may list
    // the parameters in any order. Each name passed must occur in the statement, because indexOf
    // gives -1 for an unknown one and that is no valid index of the vector.
    const TEmParsedSQL parsed = EmParseSQL(sql);
    QVector<QVariant> values(parsed.names.size());
    for (const TEmColumnValue& p : params)
        values[parsed.names.indexOf(p.column)] = p.value;
    QSqlQuery q = EmSql::Execute(c, parsed, values);
    return q.next() ? q.value(0) : QVariant();
}

// A demo database in a file of its own.
struct DemoFile {
    // Opens the file and creates the schema but does not build the school. The build cases rely on
    // that: they call BuildDemoSchool themselves, twice on one file, or after a conflicting row
    // has been put in.
    explicit DemoFile(const QString& file) {
        c.OpenSQLite(file);
        DazSchema::CreateSchema(c, SourcePath(QStringLiteral("data/sql/schema.sql")));
    }
    TEmSQLConnection c;
};

// SHA-256 over every row of every table, tables by name and rows in the order of all their columns.
QByteArray Digest(TEmSQLConnection& c) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QStringList tables;
    QSqlQuery q(c.Database());
    // The table list comes from sqlite_master, so the digest works on SQLite connections only.
    // ORDER BY name keeps the order in which the schema creates its tables out of the hash.
    EXPECT_TRUE(q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")));
    while (q.next())
        tables << q.value(0).toString();
    for (const QString& table : tables) {
        const int columns = c.Database().record(table).count();
        QStringList order;
        // Sorting by every column position, "1,2,3" for a table of three columns, means that rows
        // which still tie are equal in all columns. The order of insertion then has no influence
        // on the digest.
        for (int i = 1; i <= columns; ++i)
            order << QString::number(i);
        QSqlQuery rows(c.Database());
        EXPECT_TRUE(rows.exec(QStringLiteral("SELECT * FROM %1 ORDER BY %2").arg(table, order.join(u','))));
        // With the name hashed as well, the same rows under another table give another digest, and
        // a table without rows still counts.
        hash.addData(table.toUtf8());
        // The separator after each value keeps "ab","c" apart from "a","bc", which would otherwise
        // feed the same bytes. NULL and an empty text both become an empty string here, so the
        // digest does not tell them apart.
        while (rows.next())
            for (int i = 0; i < columns; ++i)
                hash.addData((rows.value(i).toString() + u'\x1f').toUtf8());
    }
    return hash.result();
}

// ISO 13616 check written again here: the whole IBAN, rearranged, modulo 97 must be 1.
bool IbanMod97(const QString& iban) {
    // Four characters are taken by the country and the check digits, so anything shorter than five
    // has no account part to check.
    if (iban.size() < 5)
        return false;
    // Country and check digits move to the end: GB82WEST12345698765432 becomes
    // WEST12345698765432GB82.
    const QString rearranged = iban.mid(4) + iban.left(4);
    QString digits;
    for (QChar ch : rearranged) {
        // Digits stay as they are and capitals become two digits, A = 10 up to Z = 35, so W gives
        // 32. A lower-case letter, a space or any other sign makes the IBAN invalid.
        if (ch.isDigit())
            digits += ch;
        else if (ch >= u'A' && ch <= u'Z')
            digits += QString::number(ch.unicode() - 'A' + 10);
        else
            return false;
    }
    int remainder = 0;
    // The whole number is too long for 64 bits, so it is reduced seven digits at a time with the
    // last remainder written in front, at most nine digits per step. For the GB82 example the
    // chunks 3214282, 9123456, 9876543 and 2161182 leave 90, 74, 1 and finally 1, which is valid.
    // A shorter last chunk needs no special care, since joining the texts shifts the remainder by
    // just as many places.
    for (int i = 0; i < digits.size(); i += 7) {
        const QString chunk = QString::number(remainder) + digits.mid(i, 7);
        remainder = static_cast<int>(chunk.toLongLong() % 97);
    }
    return remainder == 1;
}

// Builds the school once for the whole suite, and the cases share that database. They only run
// SELECTs on it; a case that wrote to it would make the results of the others depend on the order
// in which they run.
class DemoSchool : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        // The folder has to exist first, because the database file is opened inside it on the next
        // line.
        s_dir = new QTemporaryDir;
        s_db = new DemoFile(s_dir->filePath(QStringLiteral("demo.sqlite")));
        VorDemo::BuildDemoSchool(s_db->c);
    }
    static void TearDownTestSuite() {
        // Reverse order of creation: the database object goes before the folder that holds its
        // file.
        delete s_db;
        delete s_dir;
    }
    static TEmSQLConnection& C() { return s_db->c; }
    static QVariant Value(const QString& sql) { return Scalar(C(), sql); }
    static QVariant Value(const QString& sql, std::initializer_list<TEmColumnValue> params) {
        return Scalar(C(), sql, params);
    }

    // Static because GoogleTest makes a new fixture object for each case, while the database must
    // outlive them all.
    static QTemporaryDir* s_dir;
    static DemoFile* s_db;
};
QTemporaryDir* DemoSchool::s_dir = nullptr;
DemoFile* DemoSchool::s_db = nullptr;

}  // namespace

TEST(DemoCodes, FiscalCodesFollowTheRegistryRules) {
    struct Case {
        const char* surname;
        const char* name;
        const char* birth;
        bool female;
        const char* place;
        // Null where the whole code is not written out. Such a case still has its check character
        // tested in the loop, and its leading part is compared after it.
        const char* code;
    };
    // Rossi Mario reads as RSS from the consonants, MRA from M, R and the vowel A, 80 for the
    // year, A for January, 01 for the day, H501 for the place and U as check character. Moretti
    // Matteo shows April as D and the first three consonants of each name, MRT and MTT.
    const Case cases[] = {
        {"Rossi", "Mario", "1980-01-01", false, "H501", "RSSMRA80A01H501U"},
        {"Moretti", "Matteo", "1925-04-09", false, "F205", "MRTMTT25D09F205Z"},
        // Four consonants in the name: first, third and fourth; a woman's day counts from 41.
        {"Bianchi", "Gianfranca", "1990-12-05", true, "F839", nullptr},
        // Short surname padded with X, accents and apostrophes dropped.
        {"Fo", "Ida", "2001-07-31", true, "Z129", nullptr},
        {"D'Amico", "Niccolò", "1985-12-30", false, "H703", nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.surname);
        // The names go through fromUtf8 because "Niccolò" holds a character outside ASCII; date
        // and place code are plain ASCII.
        const QString code = VorDemo::FiscalCode(QString::fromUtf8(k.surname), QString::fromUtf8(k.name),
                                                 QDate::fromString(QString::fromLatin1(k.birth), Qt::ISODate), k.female,
                                                 QString::fromLatin1(k.place));
        EXPECT_TRUE(ControlCodiceFiscale(code)) << code.toStdString();
        if (k.code) {
            EXPECT_EQ(code, QString::fromLatin1(k.code));
        }
    }
    // Gianfranca has the consonants G, N, F, R, N, C, and taking the first, third and fourth gives
    // GFR. December is T and the day is 5 + 40 = 45. The first 11 characters end just before the
    // place code.
    EXPECT_EQ(VorDemo::FiscalCode(QStringLiteral("Bianchi"), QStringLiteral("Gianfranca"), QDate(1990, 12, 5), true,
                                  QStringLiteral("F839"))
                  .left(11),
              QStringLiteral("BNCGFR90T45"));
    EXPECT_EQ(VorDemo::FiscalCode(QStringLiteral("Fo"), QStringLiteral("Ida"), QDate(2001, 7, 31), true,
                                  QStringLiteral("Z129"))
                  .left(15),
              QStringLiteral("FOXDIA01L71Z129"));
    // The apostrophe disappears and D'Amico gives DMC. Niccolò has four consonants, N, C, C, L, so
    // the second is skipped and NCL remains.
    EXPECT_EQ(VorDemo::FiscalCode(QStringLiteral("D'Amico"), QString::fromUtf8("Niccolò"), QDate(1985, 12, 30), false,
                                  QStringLiteral("H703"))
                  .left(6),
              QStringLiteral("DMCNCL"));
}

TEST(DemoCodes, IbanAndNationalCheckCharacterAsABankIssuesThem) {
    // The textbook Italian IBAN.
    EXPECT_EQ(VorDemo::NationalCin(QStringLiteral("05428"), QStringLiteral("11101"), QStringLiteral("000000123456")), u'X');
    // The parts in order are IT, check digits 60, national check character X, bank 05428, branch
    // 11101 and the account number padded to 12 digits.
    EXPECT_EQ(VorDemo::ItalianIban(QStringLiteral("05428"), QStringLiteral("11101"), QStringLiteral("000000123456")),
              QStringLiteral("IT60X0542811101000000123456"));
    // A foreign example shows that the check digits depend just on the country and the rest of the
    // number, with no Italian layout assumed.
    EXPECT_EQ(VorDemo::IbanCheckDigits(QStringLiteral("GB"), QStringLiteral("WEST12345698765432")), QStringLiteral("82"));
    EXPECT_TRUE(IbanMod97(QStringLiteral("GB82WEST12345698765432")));
    // Shows that the helper can also refuse. The check digits stand last after the rearrangement,
    // so 61 in place of 60 raises the number by one and the remainder from 1 to 2.
    EXPECT_FALSE(IbanMod97(QStringLiteral("IT61X0542811101000000123456")));
    // The school's numeric fiscal code.
    EXPECT_EQ(VorDemo::NumericCodeCheckDigit(QStringLiteral("0636339100")), u'1');
    EXPECT_TRUE(ControlCodiceFiscale(QStringLiteral("9301245061") + VorDemo::NumericCodeCheckDigit(QStringLiteral("9301245061"))));
}

TEST_F(DemoSchool, StartsOnFinancialYear2025WithTheChartOfAccountsConverted) {
    // The identifier is tied to the year by the rule checked further down, id = year - 1969, so 56
    // stands for 2025.
    EXPECT_EQ(Value(QStringLiteral("SELECT SEMUPVALORE FROM TEMUP_PARAMS WHERE SEMUPCHIAVE = 'EMUP_AnfId'")).toString(),
              QStringLiteral("56"));
    EXPECT_EQ(Value(QStringLiteral("SELECT SEMUPVALORE FROM TEMUP_PARAMS WHERE SEMUPCHIAVE = 'EMUP_AnsId'")).toString(),
              QStringLiteral("26"));
    EXPECT_EQ(Value(QStringLiteral("SELECT SEMUPVALORE FROM TEMUP_PARAMS WHERE SEMUPCHIAVE = 'EMUP_DwgId'")).toString(),
              QStringLiteral("1"));
    // The school year is known by the year it begins in: 2024 is the year 2024/2025, which
    // overlaps the financial year 2025.
    EXPECT_EQ(Value(QStringLiteral("SELECT IANSVALORE FROM TANS_ANNISCOLAST WHERE IANSID = 26")).toInt(), 2024);
    // Counts just the years whose identifier follows the rule, from 2000 with 31 to 2025 with 56.
    // A missing year or a shifted identifier lowers the count below 26.
    EXPECT_EQ(Value(QStringLiteral("SELECT COUNT(*) FROM TANF_ANNIFINANZ WHERE IANFID = IANFVALORE - 1969 "
                                   "AND IANFVALORE BETWEEN 2000 AND 2025"))
                  .toInt(),
              26);
    EXPECT_EQ(Value(QStringLiteral("SELECT COUNT(*) FROM TMES_MESI")).toInt(), 12);
    EXPECT_EQ(Value(QStringLiteral("SELECT SMESLDESC FROM TMES_MESI WHERE IMESID = 9")).toString(), QStringLiteral("Settembre"));
    // The three ways the chart-of-accounts check can see the conversion.
    EXPECT_EQ(Value(QStringLiteral("SELECT LPACOAFAM FROM TPACO_PARAMISTITUTO WHERE IDWGID = 1")).toInt(), 1);
    // Identifier 50 is the financial year 2019 by the same rule, 50 + 1969.
    EXPECT_GT(Value(QStringLiteral("SELECT COUNT(*) FROM TNAF_PIANOCONTI WHERE IANFID = 50")).toInt(), 0);
    EXPECT_EQ(Value(QStringLiteral("SELECT COUNT(*) FROM TTIM_CONTI WHERE ITIMID IN (200001, 500001)")).toInt(), 2);
    EXPECT_FALSE(Value(QStringLiteral("SELECT SPACOISCRINPDAP FROM TPACO_PARAMISTITUTO")).toString().isEmpty());
    // Counts people and not rows, since one person may have several periods of service.
    const int staff = Value(QStringLiteral("SELECT COUNT(DISTINCT IANAID) FROM TSER_SERVIZI")).toInt();
    EXPECT_GE(staff, 38);
    EXPECT_LE(staff, 45);
}

TEST_F(DemoSchool, EveryFiscalCodeAndIbanIsValid) {
    QSqlQuery q(C().Database());
    // A birthplace is either a municipality or a foreign state, so both are joined and COALESCE
    // takes the code that is there. LEFT JOIN keeps a person with neither in the result, who would
    // then fail the comparison instead of dropping out unseen.
    ASSERT_TRUE(q.exec(QStringLiteral(
        "SELECT ANA.SANACODFISCALE, ANA.SANACOGNOME, ANA.SANANOME, ANA.DANANASCITA, ANA.SANASESSO, "
        "COALESCE(COM.SSRPCCODCATA, STA.SSTACODCATA) FROM TANA_ANAGRAFE ANA "
        "LEFT JOIN TCOM_COMUNI COM ON COM.ICOMID = ANA.IANACOMNAS LEFT JOIN TSTA_STATI STA ON STA.ISTAID = ANA.IANASTANAS")));
    int codes = 0, missing = 0;
    while (q.next()) {
        // A person without a code is counted apart. Exactly one is expected below, so a second
        // missing code fails the test just as the loss of this one would.
        if (q.value(0).isNull()) {
            ++missing;
            continue;
        }
        ++codes;
        const QString code = q.value(0).toString();
        // The control looks at the code alone, while the comparison after it uses the person's
        // data. A well-formed code that belongs to another name, date, sex or place passes here
        // and fails there.
        EXPECT_TRUE(ControlCodiceFiscale(code)) << code.toStdString();
        // The code is the one of the person's own data and place of birth.
        EXPECT_EQ(code, VorDemo::FiscalCode(q.value(1).toString(), q.value(2).toString(),
                                            QDate::fromString(q.value(3).toString(), Qt::ISODate),
                                            q.value(4).toString() == QStringLiteral("F"), q.value(5).toString()));
    }
    // The lower bound keeps the loop from passing on an almost empty table.
    EXPECT_GE(codes, 40);
    EXPECT_EQ(missing, 1);
    // NULLs are left out because GROUP BY puts them into one group, where several missing codes
    // would look like a duplicate.
    EXPECT_EQ(Value(QStringLiteral("SELECT COUNT(*) FROM (SELECT SANACODFISCALE FROM TANA_ANAGRAFE "
                                   "WHERE SANACODFISCALE IS NOT NULL GROUP BY SANACODFISCALE HAVING COUNT(*) > 1) D"))
                  .toInt(),
              0);

    // The IBAN as the declaration assembles it from the employment record and the branch.
    ASSERT_TRUE(q.exec(QStringLiteral(
        "SELECT ACOM.SACOMSTATO || ACOM.SACOMCININT || ACOM.SACOMCIN || BAN.SBANABI || SPR.SSPRCAB || ACOM.SACOMNUMCC, "
        "ACOM.IMPGID FROM TACOM_RAPPORTI ACOM JOIN TSPR_SPORTELLI SPR ON SPR.ISPRID = ACOM.ISPRID "
        "JOIN TBAN_BANCHE BAN ON BAN.IBANID = SPR.IBANID")));
    int ibans = 0;
    while (q.next()) {
        ++ibans;
        const QString iban = q.value(0).toString();
        // 27 is 2 for the country, 2 check digits, 1 national check character, 5 for the bank, 5
        // for the branch and 12 for the account. A NULL in any part makes the whole concatenation
        // NULL, which arrives here as an empty text and fails.
        EXPECT_EQ(iban.size(), 27) << iban.toStdString();
        EXPECT_TRUE(IbanMod97(iban)) << iban.toStdString();
        // Position 4 holds the national check character, 5 to 9 the bank, 10 to 14 the branch and
        // the rest the account. The modulo 97 check covers the number as a whole; this one also
        // ties the character to the three parts after it.
        EXPECT_EQ(iban.at(4), VorDemo::NationalCin(iban.mid(5, 5), iban.mid(10, 5), iban.mid(15)));
        EXPECT_TRUE(q.value(1).toInt() == 3 || q.value(1).toInt() == 5);
    }
    // Without a lower bound the checks in the loop would pass on a query that returns nothing.
    EXPECT_GT(ibans, 100);
    // Post-office accounts belong to Poste Italiane.
    EXPECT_EQ(Value(QStringLiteral("SELECT COUNT(*) FROM TACOM_RAPPORTI ACOM JOIN TSPR_SPORTELLI SPR ON SPR.ISPRID = ACOM.ISPRID "
                                   "JOIN TBAN_BANCHE BAN ON BAN.IBANID = SPR.IBANID WHERE ACOM.IMPGID = 5 AND BAN.SBANABI <> '07601'"))
                  .toInt(),
              0);
}

TEST_F(DemoSchool, KeyCountersArePastTheKeysWritten) {
    QSqlQuery q(C().Database());
    // The counters are read once into a map by table name, and each is then held against the
    // highest key really present in its table.
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT SYGENTABELLA, IYGENVALORE FROM TYGEN")));
    QHash<QString, int> counters;
    while (q.next())
        counters.insert(q.value(0).toString(), q.value(1).toInt());
    const struct {
        const char* table;
        const char* key;
    } tables[] = {{"TTFRZ_ANZIANITA", "ITFRZID"}, {"TTFRS_SERVIZI", "ITFRSID"}, {"TTFRA_ASSENZE", "ITFRAID"},
                  {"TTFR_DIC", "ITFRID"},         {"TYLOG", "IYLOGID"}};
    for (const auto& t : tables) {
        SCOPED_TRACE(t.table);
        // Table and column names cannot be bound as parameters, so the constants above are put
        // into the text. COALESCE turns the NULL maximum of an empty table into 0.
        const int max = Value(QStringLiteral("SELECT COALESCE(MAX(%1), 0) FROM %2").arg(QString::fromLatin1(t.key),
                                                                                      QString::fromLatin1(t.table)))
                            .toInt();
        // Asserted first because value() returns 0 for a missing entry, which would agree with an
        // empty table.
        ASSERT_TRUE(counters.contains(QString::fromLatin1(t.table)));
        // Equality means that a counter holds the last key used, not the next free one. A lower
        // counter would lead to a key already taken, a higher one would leave a gap.
        EXPECT_EQ(counters.value(QString::fromLatin1(t.table)), max);
    }
    // Makes sure that the comparison above was not just 0 against 0 for this table.
    EXPECT_GT(counters.value(QStringLiteral("TTFRZ_ANZIANITA")), 50);
}

TEST_F(DemoSchool, TheCastShowsTheRulesOfTheComputation) {
    // Each statement counts the rows that show one situation, and at least one must exist. In the
    // pair with a day between, service ends on 31 January and resumes on 2 February, leaving 1
    // February uncovered; the touching pair goes from 31 August to 1 September. For two
    // qualifications on the same days, B.ISERID > A.ISERID counts a pair once and keeps a row from
    // pairing with itself.
    const struct {
        const char* what;
        const char* sql;
    } cases[] = {
        {"servizio che termina il 10", "SELECT COUNT(*) FROM TSER_SERVIZI WHERE DSERFINE = '2025-03-10'"},
        {"servizio che termina il 16", "SELECT COUNT(*) FROM TSER_SERVIZI WHERE DSERFINE = '2025-02-16'"},
        {"servizi separati da un giorno",
         "SELECT COUNT(*) FROM TSER_SERVIZI A JOIN TSER_SERVIZI B ON B.IANAID = A.IANAID "
         "AND B.DSERINIZIO = '2025-02-02' AND A.DSERFINE = '2025-01-31'"},
        {"servizi che si toccano",
         "SELECT COUNT(*) FROM TSER_SERVIZI A JOIN TSER_SERVIZI B ON B.IANAID = A.IANAID "
         "AND A.DSERFINE = '2024-08-31' AND B.DSERINIZIO = '2024-09-01'"},
        {"part time 18/36", "SELECT COUNT(*) FROM TSER_SERVIZI WHERE FSERORECOMPLESS = 18 AND FSERORECATTEDRA = 36"},
        {"part time 12/18", "SELECT COUNT(*) FROM TSER_SERVIZI WHERE FSERORECOMPLESS = 12 AND FSERORECATTEDRA = 18"},
        {"due qualifiche negli stessi giorni",
         "SELECT COUNT(*) FROM TSER_SERVIZI A JOIN TSER_SERVIZI B ON B.IANAID = A.IANAID AND B.ISERID > A.ISERID "
         "AND B.DSERINIZIO = A.DSERINIZIO AND B.DSERFINE = A.DSERFINE AND B.IQARID <> A.IQARID"},
        {"supplente con almeno cinque contratti nell'anno scolastico",
         "SELECT COUNT(*) FROM (SELECT IANAID FROM TSER_SERVIZI WHERE DSERINIZIO >= '2024-09-01' "
         "AND DSERFINE <= '2025-08-31' GROUP BY IANAID HAVING COUNT(*) >= 5) S"},
        {"assenza retribuita al 30%",
         "SELECT COUNT(*) FROM TASS_ASSENZE A JOIN TACO_CAUSALIASSENZA K ON K.ITACOID = A.ITACOID WHERE K.FTACOPERCSTIPENDIO = 30"},
        {"assenza retribuita al 50%",
         "SELECT COUNT(*) FROM TASS_ASSENZE A JOIN TACO_CAUSALIASSENZA K ON K.ITACOID = A.ITACOID WHERE K.FTACOPERCSTIPENDIO = 50"},
        {"assenza non retribuita",
         "SELECT COUNT(*) FROM TASS_ASSENZE A JOIN TACO_CAUSALIASSENZA K ON K.ITACOID = A.ITACOID WHERE K.FTACOPERCSTIPENDIO = 0"},
        {"aumenti biennali", "SELECT COUNT(*) FROM TTFRZ_ANZIANITA WHERE ITFRZAUMBIENNALI > 0"},
        {"adesione al fondo prima del servizio",
         "SELECT COUNT(*) FROM TAFP_ADESIONI F WHERE F.DAFPADESIONE < (SELECT MIN(S.DSERINIZIO) FROM TSER_SERVIZI S "
         "WHERE S.IANAID = F.IANAID)"},
        {"adesione al fondo durante il servizio",
         "SELECT COUNT(*) FROM TAFP_ADESIONI F WHERE F.DAFPADESIONE > (SELECT MIN(S.DSERINIZIO) FROM TSER_SERVIZI S "
         "WHERE S.IANAID = F.IANAID)"},
        {"deceduto in servizio", "SELECT COUNT(*) FROM TACOM_RAPPORTI WHERE ISTABID = 3 AND IANFID = 56"},
        {"eredi con i dati di pagamento", "SELECT COUNT(*) FROM TACOM_RAPPORTI WHERE ISTABID = 9 AND IANFID = 56 AND IMPGID IN (3, 5)"},
        {"servizio senza qualifica", "SELECT COUNT(*) FROM TSER_SERVIZI WHERE IQARID IS NULL"},
        {"compensi con registrazioni",
         "SELECT COUNT(*) FROM TVAPE_PERIODIPAGATI V JOIN TREGS_REGISTRAZIONI R ON R.IREGSID = V.IREGSID "
         "AND R.IMESID = V.IMESID AND R.ICOTID = V.ICOTID"},
        {"assenze nei periodi pagati", "SELECT COUNT(*) FROM TVARD_ASSENZEPAGATE"},
        {"assunto a tempo indeterminato dopo il 2000",
         "SELECT COUNT(*) FROM TSER_SERVIZI WHERE ITNOID = 1 AND DSERINIZIO > '2000-12-31'"},
    };
    for (const auto& k : cases) {
        // Puts the description of the case into the failure message, since the bare count would
        // not tell which situation is missing.
        SCOPED_TRACE(k.what);
        EXPECT_GT(Value(QString::fromLatin1(k.sql)).toInt(), 0);
    }
    // Seniority steps start on the first day of a month.
    EXPECT_EQ(Value(QStringLiteral("SELECT COUNT(*) FROM TTFRZ_ANZIANITA WHERE SUBSTR(DTFRZDA, 9, 2) <> '01'")).toInt(), 0);
    // Every paid period lies in one month and in the employment record of its year.
    EXPECT_EQ(Value(QStringLiteral("SELECT COUNT(*) FROM TVAPE_PERIODIPAGATI V JOIN TACOM_RAPPORTI A ON A.IACOMID = V.IACOMID "
                                   "JOIN TANF_ANNIFINANZ Y ON Y.IANFID = A.IANFID WHERE SUBSTR(V.DVAPEINIZIO, 1, 7) <> "
                                   "SUBSTR(V.DVAPEFINE, 1, 7) OR CAST(SUBSTR(V.DVAPEINIZIO, 1, 4) AS INTEGER) <> Y.IANFVALORE"))
                  .toInt(),
              0);
}

TEST_F(DemoSchool, ContractTablesCoverEveryMonthOfServiceWithRealFigures) {
    // Every day from 1997 on lies in exactly one table and one version of it.
    for (int y = 1997; y <= 2025; ++y) {
        // The first of each month is tried, 29 years by 12 months, hence 348 dates.
        for (int m = 1; m <= 12; ++m) {
            const QDate day(y, m, 1);
            SCOPED_TRACE(day.toString(Qt::ISODate).toStdString());
            // An end date of NULL means still in force. The count must be exactly 1: 0 would be a
            // gap between tables and 2 an overlap, and either leaves no single table for that day.
            EXPECT_EQ(Value(QStringLiteral("SELECT COUNT(*) FROM TCCNT_TABELLE WHERE DCCNTINIZIO <= :DAY "
                                           "AND (DCCNTFINE IS NULL OR DCCNTFINE >= :DAY)"),
                            {{"DAY", day}})
                          .toInt(),
                      1);
            // The day must lie inside the version and inside the table it belongs to. A version
            // that runs beyond its table does not count for those days, so it cannot hide a gap.
            EXPECT_EQ(Value(QStringLiteral("SELECT COUNT(*) FROM TCCNV_VERSIONI V JOIN TCCNT_TABELLE T ON T.ICCNTID = V.ICCNTID "
                                           "WHERE V.DCCNVINIZIO <= :DAY AND (V.DCCNVFINE IS NULL OR V.DCCNVFINE >= :DAY) "
                                           "AND T.DCCNTINIZIO <= :DAY AND (T.DCCNTFINE IS NULL OR T.DCCNTFINE >= :DAY)"),
                            {{"DAY", day}})
                          .toInt(),
                      1);
        }
    }
    // Figures of the 2019-21 and 2022-24 contracts, primary teacher and collaboratore scolastico.
    const struct {
        int version;
        int qual;
        int component;
        // A seniority value to be found within a band, both ends included, and not the key of the
        // band.
        int cls;
        double amount;
    } figures[] = {
        {12, 2, 10001, 0, 21099.04}, {12, 2, 10001, 35, 30536.92}, {13, 7, 10001, 9, 18911.77},
        {16, 9, 10001, 35, 39502.22}, {14, 2, 10018, 28, 320.30},  {12, 7, 10016, 0, 79.40},
    };
    for (const auto& f : figures) {
        SCOPED_TRACE(f.component);
        // A missing row reads as 0.0 and fails against these amounts. EXPECT_DOUBLE_EQ allows only
        // a rounding difference of a few units in the last place, so an amount wrong by one cent
        // is caught.
        EXPECT_DOUBLE_EQ(Value(QStringLiteral("SELECT L.FCCNLIMPORTO FROM TCCNL_IMPORTI L JOIN TCCNA_ANZIANITA A "
                                              "ON A.ICCNAID = L.ICCNAID WHERE L.ICCNVID = :ICCNVID AND L.IQARID = :IQARID "
                                              "AND L.ICOMRID = :ICOMRID AND :CLASSE BETWEEN A.ICCNAANZIANITADA AND A.ICCNAANZIANITAA"),
                               {{"ICCNVID", f.version}, {"IQARID", f.qual}, {"ICOMRID", f.component}, {"CLASSE", f.cls}})
                             .toDouble(),
                         f.amount);
    }
    // Base salary and IIS above 0 for every qualification in every version; no CIA for teachers and DSGA.
    EXPECT_EQ(Value(QStringLiteral("SELECT COUNT(*) FROM TCCNL_IMPORTI WHERE ICOMRID IN (10001, 10002) AND "
                                   "NOT (FCCNLIMPORTO > 0)")).toInt(), 0);
    // The product is 864 rows for component 10001. The join drops an amount whose qualification
    // does not exist, so such a row fails the count as a missing one does.
    EXPECT_EQ(Value(QStringLiteral("SELECT COUNT(*) FROM TCCNL_IMPORTI L JOIN TQAR_QUALIFICHE Q ON Q.IQARID = L.IQARID "
                                   "WHERE L.ICOMRID = 10001")).toInt(),
              16 * 9 * 6);
    // Qualifications 7 and 8 are not in the list; the figures above expect an amount of this
    // component for 7.
    EXPECT_EQ(Value(QStringLiteral("SELECT COUNT(*) FROM TCCNL_IMPORTI WHERE ICOMRID = 10016 AND IQARID IN (1, 2, 3, 4, 5, 6, 9)"))
                  .toInt(), 0);
    // Scalar reads the first matching row only, so a single band is looked at here.
    EXPECT_DOUBLE_EQ(Value(QStringLiteral("SELECT A.FCCNAPERC FROM TCCNL_IMPORTI L JOIN TCCNA_ANZIANITA A ON A.ICCNAID = L.ICCNAID "
                                          "WHERE L.ICCNVID = 16 AND L.ICOMRID = 10049 AND L.IQARID = 2")).toDouble(),
                     1.0);
}

TEST(DemoBuild, IsTheSameEveryTimeAndAllOrNothing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray first, second;
    {
        // Each build gets a new file and its own block, so the second cannot find anything left by
        // the first.
        DemoFile a(dir.filePath(QStringLiteral("a.sqlite")));
        VorDemo::BuildDemoSchool(a.c);
        first = Digest(a.c);
    }
    {
        DemoFile b(dir.filePath(QStringLiteral("b.sqlite")));
        VorDemo::BuildDemoSchool(b.c);
        second = Digest(b.c);
        // A second build on a filled database is refused.
        EXPECT_THROW(VorDemo::BuildDemoSchool(b.c), EEmError);
        // The refused build must leave the data as it was, which an exception alone would not
        // prove.
        EXPECT_EQ(Digest(b.c), second);
    }
    // Equal digests mean that nothing which differs between two runs, such as the time, a random
    // value or the file name, has reached the data.
    EXPECT_EQ(first, second);

    // A failure half-way (a pay component already there) leaves nothing of the demo.
    DemoFile c(dir.filePath(QStringLiteral("c.sqlite")));
    // The row takes the key 10001 that the build uses for its own component, so the build meets a
    // conflict in a database that holds no demo yet.
    TEmRowWriter(c.c).Insert("TCOMR_COMPONENTI", {{"ICOMRID", 10001}, {"SCOMRDESC", QStringLiteral("Stipendio")}});
    EXPECT_THROW(VorDemo::BuildDemoSchool(c.c), EEmError);
    // The failed build must also end its transaction; otherwise the counts below would be read
    // inside it and could not show what remains in the file.
    EXPECT_FALSE(c.c.InTransaction());
    EXPECT_EQ(Scalar(c.c, QStringLiteral("SELECT COUNT(*) FROM TANF_ANNIFINANZ")).toInt(), 0);
    EXPECT_EQ(Scalar(c.c, QStringLiteral("SELECT COUNT(*) FROM TDWG_ISTITUTI")).toInt(), 0);
    // Scalar gives an invalid QVariant when there is no row, and isNull() is true for that as well
    // as for a stored NULL. Either way no current year has been set.
    EXPECT_TRUE(Scalar(c.c, QStringLiteral("SELECT SEMUPVALORE FROM TEMUP_PARAMS WHERE SEMUPCHIAVE = 'EMUP_AnfId'")).isNull());
}

class DemoOnPostgres : public SchemaTest {};

// PostgreSQL enforces the declared length of a text column and SQLite does not. A value too long
// for its column would pass the cases above and make the build throw here.
TEST_P(DemoOnPostgres, BuildsWithinTheColumnSizesOfTheServer) {
    VorDemo::BuildDemoSchool(Db().Connection());
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT SEMUPVALORE FROM TEMUP_PARAMS WHERE SEMUPCHIAVE = 'EMUP_AnfId'")).toString(),
              QStringLiteral("56"));
    EXPECT_GT(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM TCCNL_IMPORTI")).toInt(), 2000);
}

// SQLite builds it in the cases above.
INSTANTIATE_TEST_SUITE_P(Engines, DemoOnPostgres, ::testing::Values(Backend::PostgreSQL), BackendParamName());

// --- velmora-cli demo ---------------------------------------------------------------------------

namespace {

using CliRun = CliResult;

// A file that cannot be opened gives an empty array. Two unreadable files would thus compare
// equal, so a caller has to check first that the hash is not empty.
QByteArray FileHash(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

}  // namespace

TEST(DemoCommand, CreatesTheSchoolThatVerificaStartsOn) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    InstallQueryFileAndSchema(dir.path());
    const CliRun demo = RunCli({QStringLiteral("demo"), QStringLiteral("--home"), dir.path()});
    ASSERT_EQ(demo.exitCode, 0) << demo.out.toStdString() << demo.err.toStdString();
    const QString file = dir.path() + QStringLiteral("/usr/daz/velmora.sqlite");
    EXPECT_TRUE(demo.out.contains(QDir::toNativeSeparators(file))) << demo.out.toStdString();
    // Nothing may remain under the name with this suffix next to the finished database.
    EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".demo-nuovo")));

    // A second run of the program sees just what the first left on disk, so this proves that the
    // database is complete and can be opened by another process.
    const CliRun verifica = RunCli({QStringLiteral("verifica"), QStringLiteral("--home"), dir.path()});
    EXPECT_EQ(verifica.exitCode, 0) << verifica.err.toStdString();
    // The whole output is compared. Its years are those of the parameters checked earlier,
    // financial year 56 and school year 26.
    EXPECT_EQ(verifica.out, QStringLiteral("OK\n"
                                           "Esercizio finanziario: 2025 (01/01/2025 - 31/12/2025)\n"
                                           "Anno scolastico: 2024/2025 (01/09/2024 - 31/08/2025)\n"
                                           "Istituto: 1 Istituto Comprensivo \"Terra di Lavoro\"\n"));
}

TEST(DemoCommand, AnExistingDatabaseIsReplacedOnlyWithForce) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    InstallQueryFileAndSchema(dir.path());
    CreateRootDatabase(dir.path(), true);
    const QString file = dir.path() + QStringLiteral("/usr/daz/velmora.sqlite");
    const QByteArray before = FileHash(file);
    // An empty hash would mean that there was no file to protect, and the comparison after the
    // refusal would prove nothing.
    ASSERT_FALSE(before.isEmpty());

    const CliRun refused = RunCli({QStringLiteral("demo"), QStringLiteral("--home"), dir.path()});
    EXPECT_EQ(refused.exitCode, 1);
    // The refusal goes to standard output with exit code 1. The unknown option at the end is told
    // on standard error with exit code 2.
    EXPECT_EQ(refused.out, QStringLiteral("Il database \"%1\" esiste già: non viene sovrascritto. Usare --force per "
                                          "sostituirlo con la scuola dimostrativa\n")
                               .arg(QDir::toNativeSeparators(file)));
    // Comparing the bytes of the file shows that the refused run did not write to it at all.
    EXPECT_EQ(FileHash(file), before);

    const CliRun forced = RunCli({QStringLiteral("demo"), QStringLiteral("--force"), QStringLiteral("--home"), dir.path()});
    ASSERT_EQ(forced.exitCode, 0) << forced.out.toStdString();
    TEmSQLConnection c;
    c.OpenSQLite(file);
    // Name and number of years together show that the file now holds the school and not the
    // database put there before.
    EXPECT_EQ(Scalar(c, QStringLiteral("SELECT SDWGDESC FROM TDWG_ISTITUTI")).toString(),
              QStringLiteral("Istituto Comprensivo \"Terra di Lavoro\""));
    EXPECT_EQ(Scalar(c, QStringLiteral("SELECT COUNT(*) FROM TANF_ANNIFINANZ")).toInt(), 26);

    const CliRun wrong = RunCli({QStringLiteral("demo"), QStringLiteral("--subito"), QStringLiteral("--home"), dir.path()});
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_TRUE(wrong.err.contains(QStringLiteral("Argomento sconosciuto per demo: --subito")));
}

TEST(DemoCommand, OnPostgresReplacesOnlyAVelmoraDatabase) {
    if (!BackendAvailable(Backend::PostgreSQL))
        GTEST_SKIP() << "PostgreSQL non disponibile (VELMORA_TEST_PG)";
    // An empty schema of the test server of its own, which the program reaches through its settings.
    TestDatabase server(Backend::PostgreSQL);
    // The schema name goes into the connection settings below, so that the program and the test
    // look at the same tables.
    const QString schema = server.Scalar(QStringLiteral("SELECT current_schema()")).toString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    InstallQueryFileAndSchema(dir.path());
    QDir().mkpath(dir.path() + QStringLiteral("/usr/daz"));
    {
        // The file object lives in a block of its own: its destructor closes the file, and the
        // content is on disk before the program starts.
        QFile ini(dir.path() + QStringLiteral("/usr/daz/DazPar.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // The search_path option makes the program's unqualified table names resolve in the schema
        // of this test, apart from whatever else the server holds.
        ini.write(QStringLiteral("[DATABASE]\nDRIVER=POSTGRESQL\nCONNESSIONE=\"%1 options=-csearch_path=%2\"\n")
                      .arg(qEnvironmentVariable("VELMORA_TEST_PG"), schema)
                      .toUtf8());
    }
    const QStringList home = {QStringLiteral("--home"), dir.path()};
    const CliRun created = RunCli(QStringList{QStringLiteral("demo")} + home);
    ASSERT_EQ(created.exitCode, 0) << created.out.toStdString() << created.err.toStdString();
    // Changes one value as a mark. After the refusal it must still be there, and after --force it
    // must be gone, which tells a kept database from a rebuilt one.
    server.Exec(QStringLiteral("UPDATE TDWG_ISTITUTI SET SDWGDESC = 'Modificato'"));

    const CliRun refused = RunCli(QStringList{QStringLiteral("demo")} + home);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.out.contains(QStringLiteral("esiste già: non viene sovrascritto"))) << refused.out.toStdString();
    EXPECT_EQ(server.Scalar(QStringLiteral("SELECT SDWGDESC FROM TDWG_ISTITUTI")).toString(), QStringLiteral("Modificato"));

    const CliRun forced = RunCli(QStringList{QStringLiteral("demo"), QStringLiteral("--force")} + home);
    ASSERT_EQ(forced.exitCode, 0) << forced.out.toStdString();
    EXPECT_EQ(server.Scalar(QStringLiteral("SELECT SDWGDESC FROM TDWG_ISTITUTI")).toString(),
              QStringLiteral("Istituto Comprensivo \"Terra di Lavoro\""));
    const CliRun verifica = RunCli(QStringList{QStringLiteral("verifica")} + home);
    EXPECT_EQ(verifica.exitCode, 0) << verifica.out.toStdString() << verifica.err.toStdString();
    EXPECT_TRUE(verifica.out.startsWith(QStringLiteral("OK\nEsercizio finanziario: 2025 (01/01/2025 - 31/12/2025)\n")));

    // Tables of another program are never dropped, not even with --force.
    TestDatabase other(Backend::PostgreSQL);
    other.Exec(QStringLiteral("CREATE TABLE CLIENTI (ID INTEGER PRIMARY KEY)"));
    const QString otherSchema = other.Scalar(QStringLiteral("SELECT current_schema()")).toString();
    {
        // Opening with WriteOnly truncates the file, so the settings now name the other schema
        // alone and the next run no longer reaches the school.
        QFile ini(dir.path() + QStringLiteral("/usr/daz/DazPar.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[DATABASE]\nDRIVER=POSTGRESQL\nCONNESSIONE=\"%1 options=-csearch_path=%2\"\n")
                      .arg(qEnvironmentVariable("VELMORA_TEST_PG"), otherSchema)
                      .toUtf8());
    }
    const CliRun foreign = RunCli(QStringList{QStringLiteral("demo"), QStringLiteral("--force")} + home);
    EXPECT_EQ(foreign.exitCode, 1);
    EXPECT_TRUE(foreign.out.contains(QStringLiteral("non è un database di Velmora"))) << foreign.out.toStdString();
    // One table, as before the run: the foreign table has not been dropped, and no table of the
    // program has been added beside it.
    EXPECT_EQ(other.Scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = current_schema()"))
                  .toInt(),
              1);
}
