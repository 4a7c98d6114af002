#pragma once
// The parameters module: the application parameters (EMUP_AnfId current financial year,
// EMUP_AnsId current school year, EMUP_DwgId current school) kept by the parameter manager in the
// database, the institution's parameter record ("QRY_PACO_ANF"), the check of the values the
// operator confirms, and the loading of the current years.
//
// The financial year check: no year after 2025; for 2019 to 2025 the chart of accounts must have
// been converted to the 2019 chart, or be converted now by the conversion program of the settings
// (run with the database name as its only argument, waited for). A conversion that is needed and
// cannot run (no program set, the program missing) refuses the year.
#include "EmParamManager.h"
#include "EmSQLQuery.h"

#include <QObject>
#include <QString>
#include <functional>

class TdmDazParams : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kGroup = "EMUC_Params";
    static constexpr const char* kAnfKey = "EMUP_AnfId";
    static constexpr const char* kAnsKey = "EMUP_AnsId";
    static constexpr const char* kDwgKey = "EMUP_DwgId";
    static constexpr const char* kLastYear = "2025";        // no financial year after it
    static constexpr const char* kConversionYear = "2019";  // first year of the new chart
    static constexpr qint64 kConversionYearId = 50;         // the financial year 2019

    explicit TdmDazParams(QObject* parent = nullptr);
    ~TdmDazParams() override;

    // The process-wide module (the last one created and still alive).
    static TdmDazParams* Instance();

    // Components.
    TEmParamManager xpmEmuParams;  // application codes DAZ=1.0, DOV=1.0, EM=1.0
    TEmSQLQuery qquPaco;           // "QRY_PACO_ANF": the institution's parameter record
    TEmSQLQuery qquAppoggio;       // scratch query

    // Sets up the parameter manager (and makes it the global one), attaches the queries to the
    // main connection and loads "QRY_PACO_ANF" into qquPaco (assertion "Query: QRY_PACO_ANF" when
    // the query file lacks it).
    void DataModuleCreate();

    // The field of the institution's parameter record; the record (for the current school) is
    // read first when qquPaco is closed.
    TEmField* ParamField(const QString& name);

    void xpmEmuParamsCheckValue(TEmParamManager& sender, TEmParamCheck& check);

    // The start-up step: link both years to the parameters and load them when the financial year
    // and the school are set; otherwise the warning "Impostare i parametri dell'applicazione."
    // and the Parameters command.
    void LoadYears();
    // Links both current years to the parameter manager.
    void LinkYears();
    // Loads both current years from the parameters when the financial year and the school are set;
    // otherwise they stay as they are. Returns whether they were loaded.
    bool ReloadYears();
    // The Parameters command: the parameters dialog, then the years again (the parameter record
    // is read again at its next use). Returns the dialog's result.
    bool ExecuteParameters();
    // What LoadYears runs as the Parameters command: the command registry installs its own;
    // empty = ExecuteParameters.
    std::function<void()> ParametersCommand;

    // The steps of the conversion check.
    bool ConversionDone();                 // QRY_NAF_EFFETTUATO of 2019 counts accounts
    bool AccountExists(qint64 accountId);  // QRY_NAF_CONTI_TEST
    bool ConversionNeeded();               // neither LPACOAFAM = 1 nor the accounts 500001 / 200001
    // Runs the conversion program of the settings and waits for it; false when it is not set,
    // missing or cannot start.
    bool RunConversionTool();
    // How many times RunConversionTool started the program (for the operator's log and tests).
    int ConversionToolRuns() const { return m_toolRuns; }

private:
    int m_toolRuns = 0;
};
