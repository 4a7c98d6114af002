#pragma once
// The declaration the program tests compute on the demo school: MARIANI LUCIA (person 23), a
// collaboratore scolastico on a fixed-term post from 1 September 2024 to 30 June 2025
// (qualification 7, 36 of 36 hours).
#include "CalcFixture.h"
#include "EmSQLQuery.h"
#include "VorDemoSchool.h"

namespace VelmoraTest {

// What the computation module needs besides her periods: her employee record and principal
// qualification set on the module, her personal and address rows opened. The demo school must be
// in the database.
struct DemoMarianiInputs {
    TEmClientDataSet employee;
    TEmSQLQuery personal, address;

    void Prepare(TdmVorCalcolaTfr& module, SchemaDatabase& db) {
        module.ResetParameters(1);
        CreateFields(employee, {{"IANAID", TEmFieldType::Integer, 0},
                                {"SANACOGNOMENOME", TEmFieldType::String, 120},
                                {"SANACODFISCALE", TEmFieldType::String, 16}});
        employee.AppendRecord({23, QStringLiteral("MARIANI LUCIA"),
                               db.Scalar(QStringLiteral("SELECT SANACODFISCALE FROM TANA_ANAGRAFE WHERE IANAID = 23"))});
        module.SetEmployee(employee);
        module.cdsParametri.Edit();
        module.Param(QStringLiteral("IQARID_PRINC")).SetAsInteger(7);
        module.cdsParametri.Post();
        QueryStore().LoadQuery(QStringLiteral("QRY_DIS_ANA_PER"), personal);
        personal.ParamByName(QStringLiteral("IANAID")).SetAsInteger(23);
        personal.ParamByName(QStringLiteral("IANFID")).SetAsInteger(VorDemo::kFinancialYearId);
        personal.Open();
        QueryStore().LoadQuery(QStringLiteral("QRY_ANAABT"), address);
        address.ParamByName(QStringLiteral("IANAID")).SetAsInteger(23);
        address.ParamByName(QStringLiteral("ILOCID")).SetAsInteger(2);
        address.Open();
    }
};

}  // namespace VelmoraTest
