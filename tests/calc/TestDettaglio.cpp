// The detail record of a declaration: personal data and residence from the staff register, the
// payment method with the IBAN composed from the employment record, the relationship and useful
// period of a computation, the pension fund, the editor's refresh and beneficiaries, on a real
// schema database.
#include "CalcFixture.h"
#include "DazUUtil.h"
#include "EmParamManager.h"
#include "EmSQLQuery.h"
#include "EmScriptedUserPort.h"
#include "PesCAnno.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <tuple>

using namespace VelmoraTest;

namespace {

constexpr int kFullTime = 36 * 60;  // weekly minutes of qualification 2 (36 hours)

// The port compares the whole text, so it depends on the surname and name of person 1 and on the
// line break between them. Renaming that person makes the message counts come out 0.
const QString kIbanMessage = QStringLiteral("Rossi Anna.\r\nCoordinate IBAN non corrette.");

// A key, NULL for 0.
QVariant KeyOrNull(qint64 value) {
    // An invalid QVariant is bound as SQL NULL, so a Payment can write 0 for "no method" or "no
    // branch" instead of pointing at a key 0 that no lookup table here has.
    return value ? QVariant(value) : QVariant();
}

// Payment columns of an employment record.
struct Payment {
    // The cases fill the members by position, so their order matters. The IBAN is put together in
    // another order: country, cinInt, cin, the bank's ABI, the branch's CAB, then the account.
    qint64 method;
    qint64 branch;
    QString account, cin, cinInt, country;
};

// Fixture for the detail record. SetUp builds a small register around person 1 and employment
// record 101. The helpers open the two source queries and prepare a detail record, and the tests
// then call the module and read the fields back.
class Dettaglio : public CalcTest {
protected:
    void SetUp() override {
        CalcTest::SetUp();
        // A skip raised in the base SetUp only leaves that function, so it has to be checked again
        // here before anything uses the database.
        if (IsSkipped())
            return;
        // The scripted port takes the place of the user for the length of the test, so message
        // boxes are collected in it and can be counted.
        portScope = std::make_unique<TEmUserPortScope>(port);
        // Year 56 is the current one in these tests. A lookup of the employment record that isn't
        // given a year depends on it.
        CurrentFinancialYear().Load(56);
        TEmRowWriter& rows = Db().Rows();
        // Lets the tables below hold plain literals and still hand UTF-8 decoded strings to the
        // row writer.
        const auto text = [](const char* value) { return QVariant(QString::fromUtf8(value)); };
        for (const auto& [id, sigla, name] : {std::tuple{1, "CE", "Caserta"}, std::tuple{2, "EE", "Estero"}})
            rows.Insert("TPRO_PROVINCE", {{"IPROID", id}, {"SPROSIGLA", text(sigla)}, {"SPRODESC", text(name)}});
        // Town 1 lies in province CE and town 2 in EE, the mark for abroad. The cadastral codes
        // B963 and Z110 come back later as STFRCOP.
        for (const auto& [id, name, province, cadastre] :
             {std::tuple{1, "Caserta", 1, "B963"}, std::tuple{2, "Parigi", 2, "Z110"}})
            rows.Insert("TCOM_COMUNI", {{"ICOMID", id},
                                        {"SCOMDESC", text(name)},
                                        {"IPROID", province},
                                        {"SSRPCCODCATA", text(cadastre)}});
        // Country of birth for the person who has no town of birth in the register.
        rows.Insert("TSTA_STATI", {{"ISTAID", 1},
                                   {"SSTADESC", QStringLiteral("Romania")},
                                   {"SSTASIGLA", QStringLiteral("RO")},
                                   {"SSTACODCATA", QStringLiteral("Z129")}});
        // Key 2, the residence, is the one OpenPerson passes to the address query.
        for (const auto& [id, name] : {std::pair{1, "Domicilio"}, std::pair{2, "Residenza"}})
            rows.Insert("TLOC_LOCALIZZAZIONI", {{"ILOCID", id}, {"SLOCDESC", text(name)}});
        // Positions 1 and 2 must give an open-ended contract in the detail record and position 3 a
        // fixed-term one.
        for (const auto& [id, name] :
             {std::pair{1, "Tempo indeterminato"}, std::pair{2, "T.I. in prova"}, std::pair{3, "Supplenza annuale"}})
            rows.Insert("TTNO_POSGIURIDICHE", {{"ITNOID", id}, {"STNODESC", text(name)}});
        // The keys decide the letter stored in STFRMODVERS: 3 gives B, 5 gives P, and 1 gives A,
        // as does having no method.
        for (const auto& [id, name] : {std::pair{1, "Assegno circolare"}, std::pair{3, "Conto corrente bancario"},
                                       std::pair{5, "Conto corrente postale"}})
            rows.Insert("TMPG_MODPAG", {{"IMPGID", id}, {"SMPGDESC", text(name)}});
        for (const auto& [id, abi, name] :
             {std::tuple{1, "03069", "Intesa Sanpaolo"}, std::tuple{2, "07601", "Poste Italiane"}})
            rows.Insert("TBAN_BANCHE", {{"IBANID", id}, {"SBANABI", text(abi)}, {"SBANDESC", text(name)}});
        // A branch leads to its bank, so one branch key yields both codes of the IBAN: branch 1
        // gives 03069 and 14900, branch 2 gives 07601 and 03400.
        for (const auto& [id, bank, cab] : {std::tuple{1, 1, "14900"}, std::tuple{2, 2, "03400"}})
            rows.Insert("TSPR_SPORTELLI", {{"ISPRID", id}, {"IBANID", bank}, {"SSPRCAB", text(cab)}});
        Db().Exec(QStringLiteral("UPDATE TANA_ANAGRAFE SET DANANASCITA = '1970-01-01', IANACOMNAS = 1 WHERE IANAID = 1"));
        // A domicile first, then the residence: only the residence is read.
        for (const auto& [id, place, street, cap, town] :
             {std::tuple{1, 1, "Via Falsa 9", "00100", 2}, std::tuple{2, 2, "Via Roma 1", "81100", 1}})
            rows.Insert("TABT_ABITAZIONI", {{"IABTID", id},
                                            {"IANAID", 1},
                                            {"ILOCID", place},
                                            {"SABTINDIRIZZO", text(street)},
                                            {"SCAPVALUE", text(cap)},
                                            {"ICOMID", town}});
        // The main telephone and e-mail are those with the lowest key.
        for (const auto& [id, phone] : {std::pair{5, "333 1234567"}, std::pair{3, "0823 456789"}})
            rows.Insert("TTEL_TELEFONI", {{"ITELID", id}, {"IANAID", 1}, {"STELTELEFONO", text(phone)}});
        // Here the lower key comes first, while the telephones are inserted with the higher key
        // first, so neither insertion order nor the last row can pass for the rule.
        for (const auto& [id, mail] : {std::pair{8, "anna.rossi@example.org"}, std::pair{9, "altra@example.org"}})
            rows.Insert("TEML_EMAIL", {{"IEMLID", id}, {"IANAID", 1}, {"SEMLEMAIL", text(mail)}});
        Db().Exec(QStringLiteral("UPDATE TACOM_RAPPORTI SET ITNOID = 1 WHERE IACOMID = 101"));
        // Default coordinates, complete and valid in length. Tests that don't set a payment of
        // their own expect IT60X0306914900001234567890.
        SetPayment({3, 1, QStringLiteral("1234567890"), QStringLiteral("X"), QStringLiteral("60"), QStringLiteral("IT")});
    }
    void TearDown() override {
        // TearDown also runs after a skipped SetUp, when there may be no module. The module holds
        // a pointer to the fixture's detail dataset, so it is detached while both still exist.
        if (module)
            module->SetDetail(nullptr);
        // The financial year is shared state outside the fixture, so it is cleared lest the next
        // test start with year 56 loaded.
        CurrentFinancialYear().Clear();
        portScope.reset();
        CalcTest::TearDown();
    }

    void SetPayment(const Payment& p, qint64 record = 101) {
        // All six columns are written on every call, so nothing from the previous case survives in
        // the record. A case without a branch really has NULL there.
        Db().Exec(QStringLiteral("UPDATE TACOM_RAPPORTI SET IMPGID = :IMPGID, ISPRID = :ISPRID, SACOMNUMCC = :SACOMNUMCC, "
                                 "SACOMCIN = :SACOMCIN, SACOMCININT = :SACOMCININT, SACOMSTATO = :SACOMSTATO "
                                 "WHERE IACOMID = :IACOMID"),
                  {{"IMPGID", KeyOrNull(p.method)},
                   {"ISPRID", KeyOrNull(p.branch)},
                   {"SACOMNUMCC", TextOrNull(p.account)},
                   {"SACOMCIN", TextOrNull(p.cin)},
                   {"SACOMCININT", TextOrNull(p.cinInt)},
                   {"SACOMSTATO", TextOrNull(p.country)},
                   {"IACOMID", record}});
    }

    // The personal-data and residence queries of a person, as the imports open them.
    void OpenPerson(qint64 person, qint64 yearId = 56) {
        // The queries are reused within a test. Closing first lets the statement and its
        // parameters be replaced, and opening again reads what the test has changed in the tables
        // since.
        personal.Close();
        TDazUtil::LoadCommand(QStringLiteral("QRY_DIS_ANA_PER"), personal, QStringLiteral("EXECUTE"));
        personal.ParamByName(QStringLiteral("IANAID")).SetAsInteger(person);
        // The year chooses which employment record is joined to the person: the one of that year
        // or, failing that, the latest before it.
        personal.ParamByName(QStringLiteral("IANFID")).SetAsInteger(yearId);
        personal.Open();
        address.Close();
        TDazUtil::LoadCommand(QStringLiteral("QRY_ANAABT"), address, QStringLiteral("EXECUTE"));
        address.ParamByName(QStringLiteral("IANAID")).SetAsInteger(person);
        // Restricts the addresses to the residence. Without it the domicile, Via Falsa 9 with
        // postcode 00100, could be the row that is read.
        address.ParamByName(QStringLiteral("ILOCID")).SetAsInteger(2);
        address.Open();
    }

    // A new detail record with the real structure, in insert state, the module's current one.
    void NewDetail() {
        detail.Close();
        // Loading the module's own structure file gives the test the same columns as a
        // computation, so a field dropped from that file shows up here too.
        detail.LoadFromFile(TdmVorCalcolaTfr::StructureFile());
        detail.Append();
        module->SetDetail(&detail);
    }

    void SetPrincipalQualification(qint64 qualification) {
        // A dataset field can be written only in edit or insert state, hence Edit before the
        // assignment and Post to make the value current for the computation.
        module->cdsParametri.Edit();
        module->Param(QStringLiteral("IQARID_PRINC")).SetAsInteger(qualification);
        module->cdsParametri.Post();
    }

    // A whole computation of full-time service of qualification 2 over the relationship.
    void Compute(const QDate& from, const QDate& to) {
        // The contract table and principal qualification must be in place before
        // ComputeDeclaration runs. The detail dataset is passed as it stands, without NewDetail,
        // because the computation loads the structure and adds the record itself.
        InstallContractTableOnce();
        SetPrincipalQualification(2);
        PeriodsBuilder periods;
        periods.service(from, to, 2, kFullTime, 36);
        MakeRelationship(relationship, from, to);
        OpenPerson(1);
        module->ComputeDeclaration(periods.rows, relationship, detail, address, personal);
    }
    void InstallContractTableOnce() {
        // A test may call Compute several times, as the loop over contract types does. The flag
        // belongs to the fixture object, which googletest creates anew for each test, so the first
        // call of a test always installs.
        if (!m_contractInstalled)
            InstallContractTable();
        m_contractInstalled = true;
    }
    void DeleteDeclarations() {
        // The period tables are emptied before the declarations, the order that references from
        // periods to their declaration require. Keep TTFR_DIC last.
        Db().Exec(QStringLiteral("DELETE FROM TTFRQ_QUALPER"));
        Db().Exec(QStringLiteral("DELETE FROM TTFRP_PERIODI"));
        Db().Exec(QStringLiteral("DELETE FROM TTFR_DIC"));
    }

    QString Text(const char* field) const { return detail.FieldByName(QString::fromLatin1(field))->AsString(); }
    // Needed where an unset field must be told from one holding a value: a date that stays empty
    // is checked as NULL, not compared with some default date.
    bool IsNull(const char* field) const { return detail.FieldByName(QString::fromLatin1(field))->IsNull(); }
    QDate Date(const char* field) const { return detail.FieldByName(QString::fromLatin1(field))->AsDate(); }
    qint64 Int(const char* field) const { return detail.FieldByName(QString::fromLatin1(field))->AsInteger(); }
    void Set(const char* field, const QVariant& value) {
        // The record must already be in insert or edit state, which NewDetail or detail.Edit()
        // provides.
        detail.FieldByName(QString::fromLatin1(field))->SetValue(value);
    }
    int IbanMessages() const {
        int count = 0;
        // Kind, text and icon must all match. Tests compare this count with the total number of
        // messages as well, so a box with another wording gives 0 here but 1 there and fails.
        for (const TEmUserMessage& m : port.Messages())
            if (m.kind == TEmUserMessage::Box && m.text == kIbanMessage && m.flags == mbIconWarning)
                ++count;
        return count;
    }

    TEmSQLQuery personal;
    TEmSQLQuery address;
    TEmClientDataSet detail;
    TEmClientDataSet relationship;
    // Declared before portScope, so that the scope is destroyed first and never outlives the port
    // it refers to.
    TEmScriptedUserPort port;
    std::unique_ptr<TEmUserPortScope> portScope;

private:
    bool m_contractInstalled = false;
};

TEST_P(Dettaglio, PersonalDataAndResidenceComeFromTheRegister) {
    OpenPerson(1);
    NewDetail();
    // One call fills the personal data, the residence and the payment. The detail record isn't
    // passed: it is the one NewDetail registered through SetDetail.
    module->FillPersonalData(personal, address);

    EXPECT_EQ(Text("STFRCODFIS"), QStringLiteral("RSSNNA70A41B963X"));
    EXPECT_EQ(Text("STFRCOGNOME"), QStringLiteral("Rossi"));
    EXPECT_EQ(Text("STFRNOME"), QStringLiteral("Anna"));
    EXPECT_EQ(Date("DTFRDTNAS"), D(1, 1, 1970));
    EXPECT_EQ(Text("STFRCOMNAS"), QStringLiteral("Caserta"));
    EXPECT_EQ(Text("STFRPROVNAS"), QStringLiteral("CE"));
    // Caserta, Via Roma 1 and 81100 belong to the second address row. Parigi or 00100 here would
    // mean the domicile had been read.
    EXPECT_EQ(Text("STFRCOMUNE"), QStringLiteral("Caserta"));
    EXPECT_EQ(Text("STFRPROV"), QStringLiteral("CE"));
    EXPECT_EQ(Text("STFRINDIR"), QStringLiteral("Via Roma 1"));
    EXPECT_EQ(Text("STFRCAP"), QStringLiteral("81100"));
    EXPECT_EQ(Text("STFRCOP"), QStringLiteral("B963"));
    EXPECT_EQ(Text("STFRSTEL"), QStringLiteral("0823 456789"));
    EXPECT_EQ(Text("STFRMAIL"), QStringLiteral("anna.rossi@example.org"));
    // The payment follows: a bank account of 10 digits gets two leading zeros.
    EXPECT_EQ(Text("STFRMODVERS"), QStringLiteral("B"));
    // Built from IT, 60, X, 03069, 14900 and 001234567890, that is 2 + 2 + 1 + 5 + 5 + 12 = 27
    // characters.
    EXPECT_EQ(Text("STFRIBAN"), QStringLiteral("IT60X0306914900001234567890"));
    EXPECT_EQ(port.Messages().size(), 0);
}

TEST_P(Dettaglio, BornAbroadGetsTheCountryAndLivingAbroadTheZeroPostcode) {
    // Only the state of birth is set, not a town, so the country name has to take the place of the
    // town of birth and EE that of the province.
    Db().Insert("TANA_ANAGRAFE", {{"IANAID", 2}, {"SANACOGNOME", QStringLiteral("Popescu")},
                                  {"SANANOME", QStringLiteral("Elena")},
                                  {"SANACODFISCALE", QStringLiteral("PPSLNE79A41Z129X")}, {"IANASTANAS", 1}});
    Db().Insert("TABT_ABITAZIONI", {{"IABTID", 3}, {"IANAID", 2}, {"ILOCID", 2},
                                    {"SABTINDIRIZZO", QStringLiteral("Rue de Rivoli 3")},
                                    {"SCAPVALUE", QStringLiteral("75001")}, {"ICOMID", 2}});
    OpenPerson(2);
    NewDetail();
    module->FillPersonalData(personal, address);

    EXPECT_EQ(Text("STFRCOMNAS"), QStringLiteral("Romania"));
    EXPECT_EQ(Text("STFRPROVNAS"), QStringLiteral("EE"));
    EXPECT_TRUE(IsNull("DTFRDTNAS"));  // no birth date in the register: stays empty
    EXPECT_EQ(Text("STFRCOMUNE"), QStringLiteral("Parigi"));
    EXPECT_EQ(Text("STFRPROV"), QStringLiteral("EE"));
    // The register holds 75001, but a residence in province EE is written with 00000. The town,
    // its province and its code are still copied as they are.
    EXPECT_EQ(Text("STFRCAP"), QStringLiteral("00000"));
    EXPECT_EQ(Text("STFRCOP"), QStringLiteral("Z110"));
    EXPECT_TRUE(Text("STFRSTEL").isEmpty());
    EXPECT_TRUE(Text("STFRMAIL").isEmpty());
    // No employment record at all: no payment coordinates.
    EXPECT_EQ(Text("STFRMODVERS"), QStringLiteral("A"));
    EXPECT_TRUE(Text("STFRIBAN").isEmpty());
}

TEST_P(Dettaglio, PaymentMethodAndIbanFromTheEmploymentRecord) {
    struct Case {
        const char* what;
        Payment payment;
        // Expected STFRMODVERS and STFRIBAN, followed by whether the warning must appear. An empty
        // IBAN goes with method A in every case below.
        const char* method;
        const char* iban;
        bool message;
    };
    const QString none;
    // An IBAN is accepted at 27 characters. Without the two check digits it has 25, and without a
    // branch it loses ABI and CAB and has 17. Both fall back to method A with an empty IBAN and
    // one warning. A cheque with full coordinates gets no IBAN either, but no warning, as none was
    // asked for.
    const Case cases[] = {
        {"bank, 10 digits padded", {3, 1, QStringLiteral("1234567890"), QStringLiteral("X"), QStringLiteral("60"), QStringLiteral("IT")},
         "B", "IT60X0306914900001234567890", false},
        {"post office, 12 digits", {5, 2, QStringLiteral("000012345678"), QStringLiteral("P"), QStringLiteral("41"), QStringLiteral("IT")},
         "P", "IT41P0760103400000012345678", false},
        {"bank, 14 digits keep the last 12", {3, 1, QStringLiteral("99001234567890"), QStringLiteral("X"), QStringLiteral("60"), QStringLiteral("IT")},
         "B", "IT60X0306914900001234567890", false},
        {"cheque", {1, 0, none, none, none, none}, "A", "", false},
        {"cheque with old coordinates", {1, 1, QStringLiteral("1234567890"), QStringLiteral("X"), QStringLiteral("60"), QStringLiteral("IT")},
         "A", "", false},
        {"no method", {0, 0, none, none, none, none}, "A", "", false},
        {"bank without check digits: 25 characters", {3, 1, QStringLiteral("1234567890"), QStringLiteral("X"), none, QStringLiteral("IT")},
         "A", "", true},
        {"post office without branch", {5, 0, QStringLiteral("000012345678"), QStringLiteral("P"), QStringLiteral("41"), QStringLiteral("IT")},
         "A", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetPayment(c.payment);
        OpenPerson(1);
        // A fresh record for each case, so the stale values set next are the only ones the fill
        // finds.
        NewDetail();
        // What an earlier fill left: cleared before the new method is decided.
        Set("STFRMODVERS", QStringLiteral("C"));
        Set("STFRIBAN", QStringLiteral("IT99Z0000000000000000000000"));
        Set("LTFRBANCA", QStringLiteral("X"));
        Set("STFRNBANCA", QStringLiteral("123"));
        // Messages add up in the port, so they are cleared here to make the counts below belong to
        // this case alone.
        port.Clear();
        module->FillPersonalData(personal, address);

        EXPECT_EQ(Text("STFRMODVERS"), QString::fromLatin1(c.method));
        EXPECT_EQ(Text("STFRIBAN"), QString::fromLatin1(c.iban));
        // The bank mark goes back to 0 and the bank number to empty even when the new method is a
        // bank account, because the account is now carried by the IBAN.
        EXPECT_EQ(Text("LTFRBANCA"), QStringLiteral("0"));
        EXPECT_TRUE(Text("STFRNBANCA").isEmpty());
        EXPECT_EQ(IbanMessages(), c.message ? 1 : 0);
        EXPECT_EQ(port.Messages().size(), c.message ? 1 : 0);
    }
}

TEST_P(Dettaglio, RecordWithoutPaymentColumnsTakesTheRecordOfTheCurrentYearAndTextsAreCut) {
    // An earlier year's record with a lower key must not be taken.
    Db().Insert("TANF_ANNIFINANZ", {{"IANFID", 55}, {"IANFVALORE", 2024}});
    Db().Insert("TACOM_RAPPORTI", {{"IACOMID", 100}, {"IANAID", 1}, {"IANFID", 55}, {"IDWGID", 1}});
    // Record 100 gets complete post office coordinates. If the lookup took the lowest key instead
    // of the current year, the result would be P and IT41P0760103400000012345678, not a missing
    // value that could pass unnoticed.
    SetPayment({5, 2, QStringLiteral("000012345678"), QStringLiteral("P"), QStringLiteral("41"), QStringLiteral("IT")}, 100);

    // The source has personal columns only, with no employment key or payment columns, so the fill
    // has to look up the payment by person and current year on its own.
    TEmClientDataSet record;
    CreateFields(record, {{"IANAID", TEmFieldType::Integer, 0},
                          {"SANACODFISCALE", TEmFieldType::String, 16},
                          {"SANACOGNOME", TEmFieldType::String, 100},
                          {"SANANOME", TEmFieldType::String, 100},
                          {"DANANASCITA", TEmFieldType::Date, 0},
                          {"COM_NAS_SCOMDESC", TEmFieldType::String, 60},
                          {"STA_NAS_SSTADESC", TEmFieldType::String, 60},
                          {"PRO_NAS_SPROSIGLA", TEmFieldType::String, 2}});
    // Five letters plus 65 make 70 characters, ten more than STFRCOGNOME keeps. The result is
    // Rossi followed by 55 letters a.
    const QString longSurname = QStringLiteral("Rossi") + QString(65, QLatin1Char('a'));
    record.AppendRecord({1, QStringLiteral("RSSNNA70A41B963X"), longSurname, QStringLiteral("Anna"), D(1, 1, 1970),
                         QStringLiteral("Caserta"), QVariant(), QStringLiteral("CE")});
    OpenPerson(1);
    NewDetail();
    module->FillPersonalData(record, address);

    EXPECT_EQ(Text("STFRCOGNOME"), longSurname.left(60));
    EXPECT_EQ(Text("STFRMODVERS"), QStringLiteral("B"));
    EXPECT_EQ(Text("STFRIBAN"), QStringLiteral("IT60X0306914900001234567890"));
    // The lookup runs on the module's shared helper query, which must be closed again for its next
    // user.
    EXPECT_FALSE(module->qquAppoggio.Active());
}

TEST_P(Dettaglio, PersonalDataQueryReadsTheRecordOfTheYearOrTheLatestBefore) {
    Db().Insert("TANF_ANNIFINANZ", {{"IANFID", 55}, {"IANFVALORE", 2024}});
    Db().Insert("TANF_ANNIFINANZ", {{"IANFID", 57}, {"IANFVALORE", 2026}});
    // The position differs from that of record 101 (3 against 1), so the test can see that the
    // other employment columns come from the same record as the key.
    Db().Insert("TACOM_RAPPORTI", {{"IACOMID", 90}, {"IANAID", 1}, {"IANFID", 55}, {"IDWGID", 1}, {"ITNOID", 3}});
    struct Case {
        qint64 year;
        qint64 record;
        qint64 position;
    };
    // Year 55 finds its own record 90 although a later one exists. Year 57 has none, so it falls
    // back to record 101 of year 56.
    for (const Case& c : {Case{56, 101, 1}, Case{55, 90, 3}, Case{57, 101, 1}}) {
        SCOPED_TRACE(c.year);
        OpenPerson(1, c.year);
        // Two employment records must not double the person: the query returns a single row
        // whichever year is asked for.
        ASSERT_EQ(personal.RecordCount(), 1);
        EXPECT_EQ(personal.FieldByName(QStringLiteral("IACOMID"))->AsInteger(), c.record);
        EXPECT_EQ(personal.FieldByName(QStringLiteral("ITNOID"))->AsInteger(), c.position);
    }
    // The import opens it with the person alone: the latest record.
    personal.Close();
    // Clearing the parameter binds NULL, which lifts the limit on the year. It is done while the
    // query is closed, so that the next Open uses it.
    personal.ParamByName(QStringLiteral("IANFID")).Clear();
    personal.Open();
    EXPECT_EQ(personal.FieldByName(QStringLiteral("IACOMID"))->AsInteger(), 101);
}

TEST_P(Dettaglio, ComputationFillsRelationshipUsefulPeriodAndContractType) {
    struct Case {
        QDate from, to;
        qint64 position;
        qint64 years, months;
        const char* determ;
        const char* indeterm;
    };
    // 1 March to 30 September 2025 is 7 months, the two calendar years 2024 and 2025 are 2 years
    // and 0 months, and September 2014 to August 2025 is 11 years and 0 months. Positions 1 and 2
    // mark the contract as open-ended, position 3 as fixed-term.
    const Case cases[] = {
        {D(1, 3, 2025), D(30, 9, 2025), 1, 0, 7, "0", "X"},
        {D(1, 1, 2024), D(31, 12, 2025), 2, 2, 0, "0", "X"},
        {D(1, 9, 2014), D(31, 8, 2025), 3, 11, 0, "X", "0"},
    };
    for (const Case& c : cases) {
        // The trace shows the length in months, which is different in each case: 7, 24 and 132.
        SCOPED_TRACE(c.months + 12 * c.years);
        // Each computation stores a declaration, so the earlier one is removed to let the final
        // count of 1 speak for this case.
        DeleteDeclarations();
        Db().Exec(QStringLiteral("UPDATE TACOM_RAPPORTI SET ITNOID = :ITNOID WHERE IACOMID = 101"), {{"ITNOID", c.position}});
        // The window is a second wider on both sides, so a time stamp stored without fractions of
        // a second still falls inside it.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        Compute(c.from, c.to);
        const QDateTime after = QDateTime::currentDateTime().addSecs(1);

        // The computation leaves the record posted and its change log empty, so nothing is still
        // waiting to be saved.
        EXPECT_EQ(detail.State(), TEmDataSetState::Browse);
        EXPECT_EQ(detail.RecordCount(), 1);
        EXPECT_EQ(detail.ChangeCount(), 0);
        EXPECT_EQ(Int("ITFROTOTANNI"), c.years);
        EXPECT_EQ(Int("ITFRTOTMESI"), c.months);
        EXPECT_EQ(Text("LTFRDETERM"), QString::fromLatin1(c.determ));
        EXPECT_EQ(Text("LTFRINDETERM"), QString::fromLatin1(c.indeterm));

        EXPECT_EQ(Date("DTFRDTINIZIO"), c.from);
        EXPECT_EQ(Date("DTFRDTFINE"), c.to);
        EXPECT_EQ(Date("DTFRDTPROVVINI"), c.from);
        EXPECT_EQ(Text("STFRNUMINI"), QStringLiteral("12/A"));
        EXPECT_EQ(Date("DTFRDTPROVVFINE"), c.to);
        EXPECT_EQ(Text("STFRNUMFINE"), QStringLiteral("34/B"));
        EXPECT_EQ(Date("DTFRUTILEDAL"), c.from);
        EXPECT_EQ(Date("DTFRUTILEAL"), c.to);
        EXPECT_EQ(Int("ITFR1_2"), 1);
        EXPECT_EQ(Int("VERSIONE"), 3);
        EXPECT_EQ(Text("STFRCODQUAL"), QStringLiteral("CS"));
        EXPECT_EQ(Text("STFRQUALLIV"), QStringLiteral("Collaboratore scolastico"));
        // Weekly hours, not minutes: the 36 passed to the service period, where kFullTime is 36 *
        // 60 = 2160.
        EXPECT_EQ(Int("ITFRORESERVIZIO"), 36);
        const QDateTime stamp = detail.FieldByName(QStringLiteral("DTFRDTMODELLO"))->AsDateTime();
        EXPECT_GE(stamp, before);
        EXPECT_LE(stamp, after);

        EXPECT_EQ(Text("LTFRTERMCONTR"), QStringLiteral("X"));
        EXPECT_EQ(Text("LTFRNOSOTTENTE"), QStringLiteral("X"));
        // Marks that don't apply hold an explicit 0 and not NULL. The name of the mark is streamed
        // so that a failure says which one was wrong.
        for (const char* mark : {"LTFRSOTTENTE", "LTFRMOBILITA", "LTFRDIMISS", "LTFRLICENZ", "LTFRINVALID",
                                 "LTFRDECESSO", "LTFRBANCA", "LTFRPOSTA", "LTFRINPDAPAUT", "LTFRDELEGA",
                                 "LTFRDECSERV", "LTFRDECDOPOSERV", "LTFRFONDOPENS"})
            EXPECT_EQ(Text(mark), QStringLiteral("0")) << mark;
        EXPECT_EQ(Text("LTFRNOFONDOPENS"), QStringLiteral("X"));
        EXPECT_TRUE(IsNull("DTFRFONDO"));
        EXPECT_TRUE(IsNull("STFRNOMEFONDOPENS"));
        EXPECT_EQ(Text("STFRCOGNOME"), QStringLiteral("Rossi"));
        EXPECT_EQ(Text("STFRIBAN"), QStringLiteral("IT60X0306914900001234567890"));
        EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM TTFR_DIC")).toInt(), 1);
    }
}

TEST_P(Dettaglio, ComputationWithAPensionFundFillsTheFund) {
    // The fund and the membership must exist before Compute, which reads them while it works out
    // the useful period.
    Db().Insert("TFPC_FONDI", {{"IFPCID", 1}, {"SFPCDESC", QStringLiteral("Fondo Scuola Espero")}});
    // Joined on 15 March 2010: TFR goes to the fund from 1 June 2010.
    Db().Insert("TAFP_ADESIONI", {{"IAFPID", 1}, {"IANAID", 1}, {"IFPCID", 1}, {"DAFPADESIONE", QDate(2010, 3, 15)},
                                  {"DAFPINIZIORAPP", QDate(2009, 9, 1)}});
    Compute(D(1, 9, 2009), D(31, 8, 2011));

    EXPECT_EQ(Text("LTFRFONDOPENS"), QStringLiteral("X"));
    EXPECT_EQ(Text("LTFRNOFONDOPENS"), QStringLiteral("0"));
    EXPECT_EQ(Date("DTFRFONDO"), D(1, 6, 2010));
    EXPECT_EQ(Date("DTFRFONDOSER"), D(1, 9, 2009));
    EXPECT_EQ(Text("STFRNOMEFONDOPENS"), QStringLiteral("Fondo Scuola Espero"));
    // The useful period stops the day before the fund starts, although the service runs on to 31
    // August 2011. From 1 September 2009 to 31 May 2010 there are 9 months, hence 0 years and 9
    // months below.
    EXPECT_EQ(Date("DTFRUTILEAL"), D(31, 5, 2010));
    EXPECT_EQ(Int("ITFROTOTANNI"), 0);
    EXPECT_EQ(Int("ITFRTOTMESI"), 9);

    // ClearPensionFund empties the fund data and nothing else.
    detail.Edit();
    module->ClearPensionFund(detail);
    EXPECT_TRUE(IsNull("DTFRFONDO"));
    EXPECT_TRUE(IsNull("DTFRFONDOSER"));
    EXPECT_TRUE(IsNull("STFRNOMEFONDOPENS"));
    // The mark stays X and the shortened useful period stays too, so a caller that wants the
    // person shown without a fund must change those itself.
    EXPECT_EQ(Text("LTFRFONDOPENS"), QStringLiteral("X"));
    EXPECT_EQ(Date("DTFRUTILEAL"), D(31, 5, 2010));
}

TEST_P(Dettaglio, StructureFileWithoutAFieldStopsNamingItAndStoresNothing) {
    const QString path = TdmVorCalcolaTfr::StructureFile();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(file.readAll());
    file.close();
    const QRegularExpression field(QStringLiteral("<FIELD attrname=\"LTFRDETERM\"[^>]*/>"));
    // Without this check a differently written structure file would leave nothing to remove, and
    // the test would no longer be about a missing field.
    ASSERT_TRUE(text.contains(field));
    text.remove(field);
    // The new text is shorter than the old, so the file has to be truncated or the end of the old
    // XML would remain after it.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
    file.close();

    // ComputeDeclaration reads the structure file during the call, so the change made above takes
    // effect here. The error must name the field in quotes, for whoever has to repair the file.
    const QString error = ErrorOf([this] { Compute(D(1, 3, 2025), D(30, 9, 2025)); });
    EXPECT_TRUE(error.contains(QStringLiteral("'LTFRDETERM'"))) << error.toStdString();
    // The failure must come before anything is written, or must undo it: no declaration may
    // remain, and the detail record may not be left half inserted.
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM TTFR_DIC")).toInt(), 0);
    EXPECT_NE(detail.State(), TEmDataSetState::Insert);
}

TEST_P(Dettaglio, RefreshRewritesPersonalDataOfAStoredRecordAndKeepsItsFund) {
    NewDetail();
    Set("STFRCOGNOME", QStringLiteral("Vecchio"));
    Set("STFRINDIR", QStringLiteral("Via Vecchia 2"));
    Set("STFRIBAN", QStringLiteral("IT99Z0000000000000000000000"));
    Set("LTFRFONDOPENS", QStringLiteral("X"));
    Set("LTFRNOFONDOPENS", QStringLiteral("0"));
    Set("STFRNOMEFONDOPENS", QStringLiteral("Altro fondo"));
    Set("STFRNOTE", QStringLiteral("resta"));
    detail.Post();
    // Merging the change log makes the record look like one loaded from the database, with no
    // pending insert.
    detail.MergeChangeLog();
    Db().Exec(QStringLiteral("UPDATE TANA_ANAGRAFE SET SANACOGNOME = 'Bianchi' WHERE IANAID = 1"));
    Db().Exec(QStringLiteral("UPDATE TABT_ABITAZIONI SET SABTINDIRIZZO = 'Corso Trieste 5' WHERE IABTID = 2"));
    // The helper query is left open on an unrelated statement, to check that the refresh can take
    // it over in that state and closes it afterwards.
    module->qquAppoggio.SetSQL(QStringLiteral("SELECT 1 AS UNO"));
    module->qquAppoggio.Open();

    // The header supplies the person's key. OpenPerson isn't called in this test, so the refresh
    // has to load and open both source queries by itself.
    TEmClientDataSet header;
    CreateFields(header, {{"ITFRID", TEmFieldType::Integer, 0}, {"IANAID", TEmFieldType::Integer, 0}});
    header.AppendRecord({7, 1});
    module->RefreshPersonalData(personal, address, header, detail);

    // The record was in browse state before the call and is again after it, so the refresh does
    // its own edit and post.
    EXPECT_EQ(detail.State(), TEmDataSetState::Browse);
    EXPECT_EQ(Text("STFRCOGNOME"), QStringLiteral("Bianchi"));
    EXPECT_EQ(Text("STFRINDIR"), QStringLiteral("Corso Trieste 5"));
    EXPECT_EQ(Text("STFRIBAN"), QStringLiteral("IT60X0306914900001234567890"));
    // The module's fund state is no one's (nothing was computed): the declaration keeps its own.
    EXPECT_EQ(Text("LTFRNOFONDOPENS"), QStringLiteral("0"));
    EXPECT_EQ(Text("LTFRFONDOPENS"), QStringLiteral("X"));
    EXPECT_EQ(Text("STFRNOMEFONDOPENS"), QStringLiteral("Altro fondo"));
    EXPECT_EQ(Text("STFRNOTE"), QStringLiteral("resta"));
    EXPECT_EQ(port.Messages().size(), 0);
    EXPECT_TRUE(personal.Active());
    EXPECT_FALSE(module->qquAppoggio.Active());
    EXPECT_TRUE(module->cdsParametri.Active());
}

TEST_P(Dettaglio, BeneficiaryFillsOnlyItsSlotWithTheRegistersPayment) {
    Db().Insert("TANA_ANAGRAFE", {{"IANAID", 41}, {"SANACOGNOME", QStringLiteral("Ferrara")},
                                  {"SANANOME", QStringLiteral("Rosa")},
                                  {"SANACODFISCALE", QStringLiteral("FRRRSO69E45B963X")},
                                  {"DANANASCITA", QDate(1969, 5, 5)}, {"IANACOMNAS", 1}});
    // The beneficiary has an employment record of their own. Person 1 keeps the default bank
    // payment, so mixing up the two would show in the post office case.
    Db().Insert("TACOM_RAPPORTI", {{"IACOMID", 141}, {"IANAID", 41}, {"IANFID", 56}, {"IDWGID", 1}});
    struct Case {
        const char* what;
        Payment payment;
        const char* method;
        const char* iban;
    };
    const QString none;
    // With no check digits the slot receives the 25 characters as composed and keeps method B,
    // where the declarant's own payment would fall back to A with a warning.
    const Case cases[] = {
        {"post office", {5, 2, QStringLiteral("000012345678"), QStringLiteral("P"), QStringLiteral("41"), QStringLiteral("IT")},
         "P", "IT41P0760103400000012345678"},
        {"bank", {3, 1, QStringLiteral("1234567890"), QStringLiteral("X"), QStringLiteral("60"), QStringLiteral("IT")},
         "B", "IT60X0306914900001234567890"},
        // Taken as it comes, without the length check and without a message.
        {"bank without check digits", {3, 1, QStringLiteral("1234567890"), QStringLiteral("X"), none, QStringLiteral("IT")},
         "B", "ITX0306914900001234567890"},
        // Any other method keeps the IBAN the slot had.
        {"cheque", {1, 0, none, none, none, none}, "A", "IT00OLD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetPayment(c.payment, 141);
        NewDetail();
        Set("STFRBENCOGNOME_1", QStringLiteral("Gallo"));
        Set("STFRBENIBAN_2", QStringLiteral("IT00OLD"));
        // Posted first, so that the edit state found after the call is the work of
        // FillBeneficiary.
        detail.Post();
        port.Clear();
        // The slot is given as a character because it ends the column names: '2' leads to
        // STFRBENIBAN_2 and its fellows.
        module->FillBeneficiary(personal, address, detail, 41, QLatin1Char('2'));

        EXPECT_EQ(Text("STFRBENCODFIS_2"), QStringLiteral("FRRRSO69E45B963X"));
        EXPECT_EQ(Text("STFRBENCOGNOME_2"), QStringLiteral("Ferrara"));
        EXPECT_EQ(Text("STFRBENNOME_2"), QStringLiteral("Rosa"));
        EXPECT_EQ(Date("DTFRBENDTNAS_2"), D(5, 5, 1969));
        EXPECT_EQ(Text("STFRBENCOMNAS_2"), QStringLiteral("Caserta"));
        EXPECT_EQ(Text("STFRBENPROVNAS_2"), QStringLiteral("CE"));
        EXPECT_EQ(Text("STFRBENMODVERS_2"), QString::fromLatin1(c.method));
        EXPECT_EQ(Text("STFRBENIBAN_2"), QString::fromLatin1(c.iban));
        // Slots 1 and 3 and the declarant's own surname show that nothing outside slot 2 was
        // written.
        EXPECT_EQ(Text("STFRBENCOGNOME_1"), QStringLiteral("Gallo"));
        EXPECT_TRUE(Text("STFRBENCOGNOME_3").isEmpty());
        EXPECT_TRUE(Text("STFRCOGNOME").isEmpty());
        EXPECT_EQ(port.Messages().size(), 0);
        // The change is left unposted for the caller to confirm or drop. Here Cancel drops it
        // before the next case.
        EXPECT_EQ(detail.State(), TEmDataSetState::Edit);
        detail.Cancel();
    }
    // A slot number of 5 must raise an error, not pass in silence. ErrorOf returns the error's
    // text, so an empty result would mean the call went through.
    EXPECT_FALSE(ErrorOf([this] { module->FillBeneficiary(personal, address, detail, 41, QLatin1Char('5')); }).isEmpty());
}

// Runs the whole suite once for each database backend in the list, so the SQL in these tests has
// to be valid on all of them.
INSTANTIATE_TEST_SUITE_P(Engines, Dettaglio, VELMORA_BACKENDS);

}  // namespace
