// The import from fees on a real database built from the real schema: the year walk over the
// paid periods of fundamental pay, the following-period refusal, the absences of a paid period, and
// the batch of the staff selection, each employee in a transaction of his own with the payment
// marked exported together with his declaration.
#include "../calc/CalcFixture.h"

#include "DateHelpers.h"
#include "EmExceptions.h"
#include "EmParamManager.h"
#include "EmScriptedUserPort.h"
#include "PesCAnno.h"
#include "VorFImpComMultiSelect.h"
#include "VorMCompensi.h"

#include <gtest/gtest.h>

using namespace VelmoraTest;

namespace {

struct Outcome {
    qint64 person;
    bool committed;
    QString message;
    qint64 declaration;
};

// Financial years 2023-2025 (54-56) at school 1; fee type 1 is fundamental pay (section 10001,
// class 1), fee type 2 an additional fee of the same section, which the import never reads.
// Absence kinds: 1 sick leave at 50 %, 2 unpaid leave (type 6) without tag, 3 full pay, 4 unpaid
// with the tag of form code 01, 5 strike (type 2).
class ImportCompensi : public CalcTest {
protected:
    void SetUp() override {
        CalcTest::SetUp();
        if (IsSkipped())
            return;
        InstallContractTable();
        m_previousGlobal = TEmParamManager::Global();
        TEmParamManager::SetGlobal(&m_params);
        m_params.SetParams(QStringLiteral("EMUP_DwgId"), QStringLiteral("1"));
        m_params.SetParams(QStringLiteral("EMUP_AnfId"), QStringLiteral("56"));
        for (int year : {2023, 2024})
            Db().Insert("TANF_ANNIFINANZ", {{"IANFID", year - 1969}, {"IANFVALORE", year}});
        CurrentFinancialYear().Load(56);
        for (int m = 1; m <= 12; ++m)
            Db().Insert("TMES_MESI", {{"IMESID", m}});

        Db().Insert("TCOS_SEZIONI", {{"ICOSID", 10001}, {"SCOSDESC", QStringLiteral("Fondamentale")}});
        Db().Insert("TCOT_COMPENSI", {{"ICOTID", 1}, {"SCOTSDESC", QStringLiteral("SUPPL. BREVI")},
                                      {"ICOSID", 10001}, {"ICOTFONDAMENTALE", 1}});
        Db().Insert("TCOT_COMPENSI", {{"ICOTID", 2}, {"SCOTSDESC", QStringLiteral("ARRETRATI")},
                                      {"ICOSID", 10001}, {"ICOTFONDAMENTALE", 3}});
        Db().Insert("TTATF_TIPIASSENZA", {{"ITATFID", 1}, {"STATFCOD", QStringLiteral("01")}});
        Db().Insert("TTAG_TAGASSENZE", {{"ITAGID", 1}, {"STAGCOD", QStringLiteral("ASP")}, {"ITATFID", 1}});
        const QList<std::tuple<int, const char*, int, int, QVariant>> kinds = {
            {1, "MAL50", 50, 1, QVariant()}, {2, "PERMNR", 0, 6, QVariant()}, {3, "MAL100", 100, 1, QVariant()},
            {4, "ASPFAM", 0, 6, 1},          {5, "SCIOP", 0, 2, QVariant()}};
        for (const auto& [id, code, percent, type, tag] : kinds)
            Db().Insert("TACO_CAUSALIASSENZA", {{"ITACOID", id}, {"STACOCOD", QString::fromLatin1(code)},
                                                {"FTACOPERCSTIPENDIO", QVariant::fromValue(Amount::FromUnits(percent))},
                                                {"ITACOTIPOCALCOLO", type}, {"ITAGID", tag}});

        // Person 1 (ROSSI, record 101 of 2025) comes from the fixture; his 2025 record has no dates.
        Person(2, "BIANCHI", "Bruno", nullptr);
        Person(3, "COSTA", "Carla", "CSTCRL80A41B963K");
        Person(4, "VERDI", "Dario", "VRDDRA75A01B963M");
        for (int person : {2, 3, 4})
            Record(100 + person, person, 2025);
        Record(1001, 1, 2024);
        Record(1002, 1, 2023);
        Record(1003, 3, 2024);

        // ROSSI: September 2024 - March 2025, month by month, back through 1 January; an older run
        // in 2023 that the walk never reaches, and an additional fee it never reads.
        int id = 0;
        for (int m = 9; m <= 12; ++m)
            Paid(++id, 1001, m, D(1, m, 2024), EmDate::LastDayOfMonth(2024, m));
        for (int m = 1; m <= 3; ++m)
            Paid(++id, 101, m, D(1, m, 2025), EmDate::LastDayOfMonth(2025, m));
        Paid(++id, 1002, 6, D(1, 1, 2023), D(30, 6, 2023));
        Paid(++id, 101, 3, D(1, 3, 2025), D(31, 3, 2025), 2);
        // BIANCHI, no fiscal code: paid in March.
        Paid(++id, 102, 3, D(1, 3, 2025), D(31, 3, 2025));
        // COSTA: 2025 from 1 January, but her 2024 run stops on 20 December.
        Paid(++id, 1003, 12, D(1, 9, 2024), D(20, 12, 2024));
        for (int m = 1; m <= 3; ++m)
            Paid(++id, 103, m, D(1, m, 2025), EmDate::LastDayOfMonth(2025, m));
        // VERDI: February and March, and April paid in April: the run goes on after the chosen month.
        Paid(++id, 104, 2, D(1, 2, 2025), D(28, 2, 2025));
        Paid(++id, 104, 3, D(1, 3, 2025), D(31, 3, 2025));
        Paid(++id, 104, 4, D(1, 4, 2025), D(30, 4, 2025));
        m_nextPaid = id;

        Parameters(3);
        port.AcceptDialog(QStringLiteral("TfmPesMostraSer"));
    }
    void TearDown() override {
        CurrentFinancialYear().Clear();
        TEmParamManager::SetGlobal(m_previousGlobal);
        CalcTest::TearDown();
    }

    void Person(int id, const char* surname, const char* name, const char* fiscalCode) {
        Db().Insert("TANA_ANAGRAFE", {{"IANAID", id},
                                      {"SANACOGNOME", QString::fromLatin1(surname)},
                                      {"SANANOME", QString::fromLatin1(name)},
                                      {"SANACOGNOMENOME", QStringLiteral("%1 %2").arg(QLatin1String(surname), QLatin1String(name))},
                                      {"SANACODFISCALE", fiscalCode ? QVariant(QString::fromLatin1(fiscalCode)) : QVariant()}});
    }
    void Record(int id, int person, int year, const QVariant& start = {}, const QVariant& end = {}) {
        Db().Insert("TACOM_RAPPORTI", {{"IACOMID", id}, {"IANAID", person}, {"IANFID", year - 1969}, {"IDWGID", 1},
                                       {"DACOMINIRAPP", start}, {"DACOMFINERAPP", end}});
    }
    // A paid period of a primary teacher at full time (24 of 24 hours), paid in `month`.
    void Paid(int id, int record, int month, const QDate& from, const QDate& to, int fee = 1) {
        const bool whole = from.day() == 1 && to == EmDate::LastDayOfMonth(to);
        Db().Insert("TVAPE_PERIODIPAGATI", {{"IVAPEID", id}, {"IACOMID", record}, {"ICOTID", fee}, {"IMESID", month},
                                            {"IQARID", 1}, {"DVAPEINIZIO", from}, {"DVAPEFINE", to},
                                            {"IVAPEORESERVIZIO", 24 * 60}, {"IVAPEOREPREVISTE", 24},
                                            {"IVAPEGIORNI", whole ? 30 : int(from.daysTo(to)) + 1},
                                            {"LVAPEEXPTFR", 0}});
    }
    void Absence(int paid, int kind, int days) {
        Db().Insert("TVARD_ASSENZEPAGATE", {{"IVARDID", ++m_nextAbsence}, {"IVAPEID", paid}, {"ITACOID", kind},
                                            {"IVARDGIORNIORE", days}});
    }
    // The parameter record as the command and the wizard leave it for the chosen month of 2025.
    void Parameters(int month, bool untilLastSent = true) {
        module->ResetParameters(1);
        TEmClientDataSet& p = module->cdsParametri;
        p.Edit();
        p.FieldByName(QStringLiteral("ICOTFONDAMENTALE"))->SetAsInteger(1);
        p.FieldByName(QStringLiteral("IMESID"))->SetAsInteger(month);
        p.FieldByName(QStringLiteral("ICOTID"))->SetAsInteger(1);
        p.FieldByName(QStringLiteral("MESE_FINALE"))->SetAsInteger(month);
        p.FieldByName(QStringLiteral("ANNO_FINALE"))->SetAsInteger(2025);
        p.FieldByName(QStringLiteral("FINO_A_ULTIMO_INVIATO"))->SetAsBoolean(untilLastSent);
        p.FieldByName(QStringLiteral("MODIFICABILE"))->SetAsBoolean(false);
        p.FieldByName(QStringLiteral("COMPENSI"))->SetAsBoolean(true);
        p.Post();
    }
    // The module's walk for one employee as ImportEmployee starts it: "from - to" of each paid
    // period gathered, in order of start.
    QStringList Walk(TdmVorCompensi& fees, qint64 person, qint64 record, const QString& fiscalCode) {
        EmployeeRecord(person, QStringLiteral("Dipendente %1").arg(person), fiscalCode);
        module->SetEmployee(employee);
        module->Param(QStringLiteral("IACOMID")).DataSet()->Edit();
        module->Param(QStringLiteral("IACOMID")).SetAsInteger(record);
        module->cdsParametri.Post();
        fees.SetParameters(&module->cdsParametri);
        fees.LoadFeePeriods();
        QStringList periods;
        if (!fees.cdsCompensi.Active())
            return periods;
        for (fees.cdsCompensi.First(); !fees.cdsCompensi.Eof(); fees.cdsCompensi.Next())
            periods << fees.cdsCompensi.FieldByName(QStringLiteral("INIZIORETR"))->AsDate().toString(u"dd.MM.yy") +
                           u'-' + fees.cdsCompensi.FieldByName(QStringLiteral("FINERETR"))->AsDate().toString(u"dd.MM.yy");
        return periods;
    }

    QList<Outcome> Import(const QList<qint64>& persons = {}) {
        QList<Outcome> outcomes;
        port.AcceptDialog(QStringLiteral("TfmVorImpComMultiSelect"), [&](QDialog& d) {
            auto& dialog = static_cast<TfmVorImpComMultiSelect&>(d);
            TEmQueryCollection& list = dialog.xqcMultiSelect;
            for (list.First(); !list.Eof(); list.Next())
                if (persons.contains(list.FieldByName(QStringLiteral("IANAID"))->AsInteger()))
                    dialog.SetSelected(list.GetBookmark(), true);
            dialog.EmployeeDone = [&](bool committed, const QString& message) {
                outcomes << Outcome{list.FieldByName(QStringLiteral("IANAID"))->AsInteger(), committed, message,
                                    dialog.LastDeclarationId()};
            };
            dialog.RunBatch();
            return 0;
        }, 1);
        ExecuteImport<TfmVorImpComMultiSelect>(module->cdsParametri);
        return outcomes;
    }

    qint64 Count(const QString& table, const QString& where = QStringLiteral("1 = 1")) {
        return Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(table, where)).toLongLong();
    }
    // The paid periods marked exported, as "IVAPEID,IVAPEID,...".
    QString Exported() {
        QStringList ids;
        for (qint64 id = 1; id <= m_nextPaid; ++id)
            if (Db().Scalar(QStringLiteral("SELECT LVAPEEXPTFR FROM TVAPE_PERIODIPAGATI WHERE IVAPEID = %1").arg(id))
                    .toInt() == 1)
                ids << QString::number(id);
        return ids.join(u',');
    }

    TEmScriptedUserPort port;
    TEmUserPortScope scope{port};
    TEmParamManager m_params;
    TEmParamManager* m_previousGlobal = nullptr;
    int m_nextPaid = 0;
    int m_nextAbsence = 0;
};

TEST_P(ImportCompensi, TheYearWalkGoesBackThroughFirstJanuaryAndStopsWhereTheRelationshipBegan) {
    TdmVorCompensi fees;
    // ROSSI: 2025 starts on 1 January, so 2024 is read with its own record (found by fiscal code);
    // 2024 starts on 1 September: the walk stops and the 2023 run is never reached.
    EXPECT_EQ(Walk(fees, 1, 101, QStringLiteral("RSSNNA70A41B963X")),
              QStringList({"01.09.24-30.09.24", "01.10.24-31.10.24", "01.11.24-30.11.24", "01.12.24-31.12.24",
                           "01.01.25-31.01.25", "01.02.25-28.02.25", "01.03.25-31.03.25"}));
    EXPECT_EQ(module->Param(QStringLiteral("IACOMID")).AsInteger(), 1001);
    EXPECT_EQ(fees.YearBeingRead(), 2024);

    // COSTA: her 2024 run ends on 20 December, so 2024 gives nothing and the walk stops there.
    EXPECT_EQ(Walk(fees, 3, 103, QStringLiteral("CSTCRL80A41B963K")),
              QStringList({"01.01.25-31.01.25", "01.02.25-28.02.25", "01.03.25-31.03.25"}));

    // The month of the last declaration sent is declared already: the walk starts after it, and
    // a run that no longer starts on 1 January does not go back.
    Db().Insert("TTFR_DIC", {{"ITFRID", 1}, {"IANAID", 1}, {"ITFR1_2", 1}, {"DTFRUTILEAL", QDate(2025, 1, 31)},
                             {"LTFRCARTACEO", 1}});
    EXPECT_EQ(Walk(fees, 1, 101, QStringLiteral("RSSNNA70A41B963X")),
              QStringList({"01.02.25-28.02.25", "01.03.25-31.03.25"}));
}

TEST_P(ImportCompensi, TheFirstFinancialYearOfTheDatabaseEndsTheWalk) {
    // Paid from 1 January in every year there is: without the guard the walk would look for a
    // record before 2023.
    for (int m = 1; m <= 12; ++m)
        Paid(++m_nextPaid, 1002, m, D(1, m, 2023), EmDate::LastDayOfMonth(2023, m));
    for (int m = 1; m <= 12; ++m)
        Paid(++m_nextPaid, 1001, m, D(1, m, 2024), EmDate::LastDayOfMonth(2024, m));
    Db().Exec(QStringLiteral("DELETE FROM TVAPE_PERIODIPAGATI WHERE IVAPEID IN (1, 2, 3, 4, 8)"));
    TdmVorCompensi fees;
    const QStringList periods = Walk(fees, 1, 101, QStringLiteral("RSSNNA70A41B963X"));
    ASSERT_EQ(periods.size(), 27);
    EXPECT_EQ(periods.first(), QStringLiteral("01.01.23-31.01.23"));
    EXPECT_EQ(fees.YearBeingRead(), 2023);
    EXPECT_EQ(fees.FirstFinancialYear(0), 2023);
}

TEST_P(ImportCompensi, ARunGoingOnAfterItsLastMonthIsRefusedButNotOneEndingOnTheTwentieth) {
    TdmVorCompensi fees;
    try {
        Walk(fees, 4, 104, QStringLiteral("VRDDRA75A01B963M"));
        FAIL() << "no refusal";
    } catch (const EEmError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Esiste un'altro periodo continuativo: Periodo dal 01/04/2025 al 30/04/2025."));
    }
    // Ending on the 20th the run is not looked after at all, though 21 March follows it.
    Db().Exec(QStringLiteral("UPDATE TVAPE_PERIODIPAGATI SET DVAPEFINE = '2025-03-20' WHERE IVAPEID = 16"));
    Db().Exec(QStringLiteral("UPDATE TVAPE_PERIODIPAGATI SET DVAPEINIZIO = '2025-03-21', IMESID = 4 WHERE IVAPEID = 17"));
    EXPECT_EQ(Walk(fees, 4, 104, QStringLiteral("VRDDRA75A01B963M")),
              QStringList({"01.02.25-28.02.25", "01.03.25-20.03.25"}));
}

TEST_P(ImportCompensi, TheAbsenceOfAPaidPeriodMarksItsPeriodRowsOrRefusesTheEmployee) {
    struct Case {
        const char* name;
        QList<std::pair<int, int>> absences;  // kind, days (March's paid period has 30)
        QVariant percent;                     // of the March rows; invalid = none
        QString code;
        QString error;
    };
    const QString mismatch = QStringLiteral("Assenze non congruenti nel periodo: dal 01/03/2025 al 31/03/2025");
    const QList<Case> cases = {
        {"pagata al 50%", {{1, 30}}, 50, QStringLiteral("0"), {}},
        {"non pagata senza tipo, calcolo 6", {{2, 30}}, 0, QStringLiteral("11"), {}},
        {"non pagata col tipo del tag", {{4, 30}}, 0, QStringLiteral("01"), {}},
        {"due assenze: vale quella non pagata", {{3, 30}, {2, 30}}, 0, QStringLiteral("11"), {}},
        {"pagata su parte del periodo", {{1, 10}}, QVariant(), QString(), {}},
        {"sciopero a ore", {{5, 1}}, QVariant(), QString(), {}},
        {"non pagata su parte del periodo", {{2, 10}}, QVariant(), QString(), mismatch},
        {"due assenze non pagate", {{2, 30}, {4, 30}}, QVariant(), QString(), mismatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Db().Exec(QStringLiteral("DELETE FROM TVARD_ASSENZEPAGATE"));
        for (const auto& [kind, days] : c.absences)
            Absence(7, kind, days);
        TdmVorCompensi fees;
        Walk(fees, 1, 101, QStringLiteral("RSSNNA70A41B963X"));
        try {
            fees.ExtractPeriods(fees.cdsCompensi);
            EXPECT_TRUE(c.error.isEmpty());
        } catch (const EEmError& e) {
            EXPECT_EQ(e.Message(), c.error);
            continue;
        }
        ASSERT_EQ(fees.cdsVard.RecordCount(), 7);
        for (fees.cdsVard.First(); !fees.cdsVard.Eof(); fees.cdsVard.Next()) {
            const bool march = fees.cdsVard.FieldByName(QStringLiteral("IMESID"))->AsInteger() == 3;
            const TEmField& percent = *fees.cdsVard.FieldByName(QStringLiteral("PERCENTUALE"));
            const TEmField& code = *fees.cdsVard.FieldByName(QStringLiteral("COD_ASSENZA"));
            if (march && c.percent.isValid()) {
                EXPECT_EQ(percent.AsInteger(), c.percent.toInt());
                EXPECT_EQ(code.AsString(), c.code);
            } else {
                EXPECT_TRUE(percent.IsNull());
                EXPECT_TRUE(code.AsString().isEmpty());
            }
        }
    }
}

TEST_P(ImportCompensi, TheStartAndEndComeFromThePaidPeriodsWhereTheRecordHasNoneOrStartsTooLate) {
    TdmVorCompensi fees;
    Walk(fees, 1, 101, QStringLiteral("RSSNNA70A41B963X"));
    struct Case {
        QVariant start, end;
        QDate expectedStart, expectedEnd;
    };
    const QList<Case> cases = {
        {QVariant(), QVariant(), D(1, 9, 2024), D(31, 3, 2025)},
        {QDate(2025, 1, 1), QDate(2025, 6, 30), D(1, 9, 2024), D(30, 6, 2025)},  // the 2025 record starts late
        {QDate(2020, 9, 1), QDate(2025, 3, 31), D(1, 9, 2020), D(31, 3, 2025)},  // an earlier start stays
    };
    for (const Case& c : cases) {
        TEmClientDataSet staff;
        CreateFields(staff, {{"DACOMINIRAPP", TEmFieldType::Date, 0}, {"DACOMFINERAPP", TEmFieldType::Date, 0}});
        staff.AppendRecord({c.start, c.end});
        fees.FillStartEnd(staff);
        EXPECT_EQ(fees.cdsInizioFine.FieldByName(QStringLiteral("INIZIO"))->AsDate(), c.expectedStart);
        EXPECT_EQ(fees.cdsInizioFine.FieldByName(QStringLiteral("FINE"))->AsDate(), c.expectedEnd);
    }
}

TEST_P(ImportCompensi, TheBatchStoresAndMarksExportedEachEmployeeOrRollsHimBackAndGoesOn) {
    // Listed by name: BIANCHI 2, COSTA 3, ROSSI 1, VERDI 4 (all paid with fee 1 in March).
    const QList<Outcome> outcomes = Import();
    ASSERT_EQ(outcomes.size(), 4);

    EXPECT_EQ(outcomes[0].person, 2);
    EXPECT_TRUE(outcomes[0].committed);
    EXPECT_EQ(outcomes[0].declaration, 0);
    EXPECT_EQ(outcomes[0].message, QStringLiteral("ATTENZIONE!!! Dipendente senza codice fiscale : BIANCHI Bruno"));

    EXPECT_EQ(outcomes[1].person, 3);
    EXPECT_TRUE(outcomes[1].committed) << outcomes[1].message.toStdString();
    EXPECT_GT(outcomes[1].declaration, 0);

    EXPECT_EQ(outcomes[2].person, 1);
    EXPECT_TRUE(outcomes[2].committed) << outcomes[2].message.toStdString();
    ASSERT_GT(outcomes[2].declaration, 0);
    // The relationship reaches back into 2024 although the 2025 record has no dates.
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT CAST(DTFRDAL AS VARCHAR(10)) || ' ' || CAST(DTFRAL AS VARCHAR(10)) "
                                         "FROM TTFR_DIC WHERE ITFRID = %1")
                              .arg(outcomes[2].declaration))
                  .toString(),
              QStringLiteral("2024-09-01 2025-03-31"));
    EXPECT_EQ(Count(QStringLiteral("TTFRP_PERIODI"), QStringLiteral("ITFRID = %1").arg(outcomes[2].declaration)), 7);

    EXPECT_EQ(outcomes[3].person, 4);
    EXPECT_FALSE(outcomes[3].committed);
    // A plain error: the query store's note of the last operation follows it.
    EXPECT_TRUE(outcomes[3].message.startsWith(
        QStringLiteral("Controllare i dati del dipendente:VERDI Dario\n\nEsiste un'altro periodo continuativo: "
                       "Periodo dal 01/04/2025 al 30/04/2025.")))
        << outcomes[3].message.toStdString();

    // Only the March payments of fee 1 of the two stored declarations are marked; nothing of
    // VERDI or BIANCHI is stored or marked.
    EXPECT_EQ(Exported(), QStringLiteral("7,14"));
    EXPECT_EQ(Count(QStringLiteral("TTFR_DIC")), 2);
    EXPECT_EQ(Count(QStringLiteral("TTFR_DIC"), QStringLiteral("IANAID IN (2, 4)")), 0);
    EXPECT_EQ(port.Texts().last(), QStringLiteral("Fine operazione\n\nDipendenti importati: 2\nDipendenti rifiutati: 2"));
}

TEST_P(ImportCompensi, AFailingComputationLeavesThePaymentUnmarked) {
    // A relationship ending before the paid periods do: the computation refuses it after the
    // periods were built, and the payment stays as it was.
    Db().Exec(QStringLiteral("UPDATE TACOM_RAPPORTI SET DACOMINIRAPP = '2025-01-01', DACOMFINERAPP = '2025-02-15' "
                             "WHERE IACOMID = 103"));
    const QList<Outcome> outcomes = Import({3, 1});
    ASSERT_EQ(outcomes.size(), 2);
    EXPECT_EQ(outcomes[0].person, 3);
    EXPECT_FALSE(outcomes[0].committed);
    EXPECT_TRUE(outcomes[1].committed) << outcomes[1].message.toStdString();
    EXPECT_EQ(Exported(), QStringLiteral("7"));
    EXPECT_EQ(Count(QStringLiteral("TTFR_DIC")), 1);
    EXPECT_EQ(port.Texts().last(), QStringLiteral("Fine operazione\n\nDipendenti importati: 1\nDipendenti rifiutati: 1"));
}

INSTANTIATE_TEST_SUITE_P(Engines, ImportCompensi, VELMORA_BACKENDS);

}  // namespace
