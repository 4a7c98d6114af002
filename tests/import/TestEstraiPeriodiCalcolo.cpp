// The extraction on a real schema database: the delivered-services handler on the data-delivery
// hook of a real query, and the period table and start/end record handed straight to the
// computation, which stores the declaration.
#include "../calc/CalcFixture.h"
#include "ExtractionFixture.h"

#include "EmSQLQuery.h"
#include "EmTransaction.h"
#include "EmScriptedUserPort.h"
#include "PesCQueryText.h"

#include <gtest/gtest.h>

using namespace VelmoraTest;

namespace {

// A descendant as the imports build it: services from rows given, the start/end record from the
// first and last service.
class FeedingExtraction : public TdmPesEstraiPeriodi {
public:
    void FillStartEnd(TEmClientDataSet& staff) override {
        TdmPesEstraiPeriodi::FillStartEnd(staff);
        services->SetIndexFieldNames(QStringLiteral("INIZIORETR"));
        services->First();
        cdsInizioFine.FieldByName(QStringLiteral("INIZIO"))->SetAsDate(services->FieldByName(QStringLiteral("INIZIO"))->AsDate());
        cdsInizioFine.FieldByName(QStringLiteral("DPROVVINI"))->SetAsDate(services->FieldByName(QStringLiteral("INIZIO"))->AsDate());
        cdsInizioFine.FieldByName(QStringLiteral("SPROVVINI"))->SetAsString(QStringLiteral("12/A"));
        services->SetIndexFieldNames(QStringLiteral("FINERETR"));
        services->Last();
        cdsInizioFine.FieldByName(QStringLiteral("FINE"))->SetAsDate(services->FieldByName(QStringLiteral("FINE"))->AsDate());
        cdsInizioFine.Post();
    }
    TEmClientDataSet* services = nullptr;
};

class ExtractionDelivery : public SchemaTest {};

TEST_P(ExtractionDelivery, RowsDeletedByTheHandlerAreNotDeliveredByTheQuery) {
    TEmClientDataSet parameters;
    parameters.AddFieldDef(QStringLiteral("MESE_FINALE"), TEmFieldType::Integer);
    parameters.AddFieldDef(QStringLiteral("ANNO_FINALE"), TEmFieldType::Integer);
    parameters.CreateDataSet();
    parameters.AppendRecord({8, 2025});
    TdmPesEstraiPeriodi extraction;
    extraction.SetParameters(&parameters);

    TEmSQLQuery services;
    services.SetSQL(QStringLiteral(
        "SELECT INIZIORETR, FINERETR, MESE_FINALE, ANNO_FINALE FROM ("
        " SELECT '2025-08-20' AS INIZIORETR, '2025-08-31' AS FINERETR, 8 AS MESE_FINALE, 2025 AS ANNO_FINALE"
        " UNION ALL SELECT '2024-09-01', '2025-08-10', 8, 2025"
        " UNION ALL SELECT '2023-09-01', '2024-08-31', 8, 2024"
        " UNION ALL SELECT '2022-09-01', '2023-06-30', 6, 2023) S ORDER BY 1 DESC"));
    services.SetFieldType(QStringLiteral("INIZIORETR"), TEmFieldType::Date);
    services.SetFieldType(QStringLiteral("FINERETR"), TEmFieldType::Date);
    services.SetFieldType(QStringLiteral("MESE_FINALE"), TEmFieldType::Integer);
    services.SetFieldType(QStringLiteral("ANNO_FINALE"), TEmFieldType::Integer);
    services.OnDataDelivery = [&](TEmClientDataSet& rows) { extraction.FilterDeliveredServices(services, rows); };
    services.Open();

    // The short August service after a gap goes; the chain of the two older ones stays; the
    // service before the next gap goes.
    QStringList delivered;
    for (services.First(); !services.Eof(); services.Next())
        delivered << services.FieldByName(QStringLiteral("INIZIORETR"))->AsString();
    EXPECT_EQ(delivered, (QStringList{"01/09/2024", "01/09/2023"}));
    EXPECT_FALSE(services.Filtered());
    EXPECT_EQ(services.ChangeCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, ExtractionDelivery, VELMORA_BACKENDS);

class ExtractionComputation : public CalcTest {};

TEST_P(ExtractionComputation, ThePeriodTableAndTheStartEndRecordGoStraightIntoTheComputation) {
    InstallContractTable();
    TEmScriptedUserPort port;
    TEmUserPortScope scope(port);
    port.SetStrict(true);
    port.AcceptDialog(QStringLiteral("TfmPesQualPrinc"));

    // Ten years as a primary teacher (24 of 24 hours, CIA category), three days of which also as
    // a caretaker on 36 hours.
    ServiceRows services(true);
    Service teacher = S(Day(1, 9, 2015), Day(31, 8, 2025), 1, 1440, 24);
    teacher.legalPosition = 2;
    teacher.category = 2;
    services.Add(teacher);
    Service caretaker = S(Day(10, 3, 2020), Day(12, 3, 2020), 2, 720, 36);
    caretaker.legalPosition = 2;
    caretaker.category = 2;
    services.Add(caretaker);

    FeedingExtraction extraction;
    extraction.services = &services.rows;
    extraction.SetParameters(&module->cdsParametri);
    extraction.ExtractPeriods(services.rows);
    // 120 months, March 2020 in four rows: 1-9, 10-12 twice (one per qualification), 13-31.
    ASSERT_EQ(extraction.cdsVard.RecordCount(), 123);
    EXPECT_EQ(extraction.PrincipalQualification(extraction.cdsVard, true), 1);
    TEmClientDataSet staff;
    extraction.FillStartEnd(staff);
    module->cdsParametri.Edit();
    module->Param(QStringLiteral("IQARID_PRINC")).SetAsInteger(1);
    module->cdsParametri.Post();

    TEmSQLQuery personal;
    QueryStore().LoadQuery(QStringLiteral("QRY_DIS_ANA_PER"), personal);
    personal.ParamByName(QStringLiteral("IANAID")).SetAsInteger(1);
    personal.ParamByName(QStringLiteral("IANFID")).SetAsInteger(56);
    personal.Open();
    TEmSQLQuery address;
    QueryStore().LoadQuery(QStringLiteral("QRY_ANAABT"), address);
    address.ParamByName(QStringLiteral("IANAID")).SetAsInteger(1);
    address.ParamByName(QStringLiteral("ILOCID")).SetAsInteger(2);
    address.Open();
    TEmClientDataSet detail;
    {
        TEmTransaction transaction;
        module->ComputeDeclaration(extraction.cdsVard, extraction.cdsInizioFine, detail, address, personal);
        transaction.Commit();
    }
    // Only the principal qualification was asked.
    ASSERT_EQ(port.Messages().size(), 1);
    EXPECT_EQ(port.Messages().first().text, QStringLiteral("TfmPesQualPrinc"));

    const qint64 id = module->xqcTFR.FieldByName(QStringLiteral("ITFRID"))->AsInteger();
    auto scalar = [this, id](const QString& sql) { return Db().Scalar(sql.arg(id)); };
    EXPECT_EQ(scalar(QStringLiteral("SELECT DTFRDAL FROM TTFR_DIC WHERE ITFRID = %1")).toString(), QStringLiteral("2015-09-01"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT DTFRAL FROM TTFR_DIC WHERE ITFRID = %1")).toString(), QStringLiteral("2025-08-31"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT DTFRUTILEDAL FROM TTFR_DIC WHERE ITFRID = %1")).toString(),
              QStringLiteral("2015-09-01"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT DTFRUTILEAL FROM TTFR_DIC WHERE ITFRID = %1")).toString(),
              QStringLiteral("2025-08-31"));
    // Every month counts; the teacher's minutes reach the period rows with their CIA share.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(DISTINCT ANNO * 100 + IMESID) FROM TTFRP_PERIODI WHERE ITFRID = %1"))
                  .toLongLong(),
              120);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM TTFRP_PERIODI WHERE ITFRID = %1 AND IQARID = 1 AND "
                                    "ITFRPORE = 1440 AND ITFRPORECIA = 1440 AND ITFRPSUORE = 24"))
                  .toLongLong(),
              scalar(QStringLiteral("SELECT COUNT(*) FROM TTFRP_PERIODI WHERE ITFRID = %1 AND IQARID = 1")).toLongLong());
    // The caretaker's three days are the second qualification of March 2020.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM TTFRQ_QUALPER Q JOIN TTFRP_PERIODI P ON P.ITFRPID = Q.ITFRPID "
                                    "WHERE P.ITFRID = %1 AND Q.IQARID = 2 AND P.ANNO = 2020 AND P.IMESID = 3"))
                  .toLongLong(),
              1);
}

INSTANTIATE_TEST_SUITE_P(Engines, ExtractionComputation, VELMORA_BACKENDS);

}  // namespace
