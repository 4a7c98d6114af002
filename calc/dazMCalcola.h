#pragma once
// The contract table resolver: which CCNL pay table (and which version of it) is in force in a
// month. One instance for the whole run; the main window may force one table for every
// computation (0 = chosen by date).
#include <QDate>
#include <QtGlobal>
#include <memory>

class TEmSQLQuery;

class TDazCCNL {
public:
    static constexpr const char* kUnit = "dazMCalcola";

    static TDazCCNL& Instance();

    // The table in force in the month (year 0 = the calendar year of the current financial
    // year); also looks up the version id, which VersionId() then returns (0 with a forced table).
    // Both are looked up once and kept while the following calls ask for the same month or for
    // a month in the stretch where neither can change (the data are not expected to change
    // during a run; Reset forgets them).
    qint64 TableAt(int month, int year);
    qint64 VersionId() const { return m_versionId; }
    // Sets the forced table (0 = none) and the table id.
    void ForceTable(qint64 tableId);
    qint64 ForcedTable() const { return m_forcedTable; }
    // Forgets the cached lookup and the lookup query (a new connection, a new test).
    void Reset();

    TDazCCNL();
    ~TDazCCNL();
    TDazCCNL(const TDazCCNL&) = delete;
    TDazCCNL& operator=(const TDazCCNL&) = delete;

private:
    qint64 m_forcedTable = 0;
    qint64 m_tableId = 0;
    qint64 m_versionId = 0;
    int m_cachedYear = 0;
    int m_cachedMonth = 0;
    QDate m_validFrom;  // stretch in which the cached table and version stay (invalid = none)
    QDate m_validTo;    // invalid = no end
    std::unique_ptr<TEmSQLQuery> m_query;  // on the main connection, created on first use
};
