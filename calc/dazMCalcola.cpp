// The contract table resolver.
#include "dazMCalcola.h"

#include "DazUUtil.h"
#include "EmSQLQuery.h"
#include "EmParamManager.h"
#include "PesCAnno.h"
#include "PesUUtil.h"

#include <QDate>

TDazCCNL& TDazCCNL::Instance() {
    static TDazCCNL instance;
    return instance;
}

TDazCCNL::TDazCCNL() = default;
TDazCCNL::~TDazCCNL() = default;

void TDazCCNL::ForceTable(qint64 tableId) {
    m_forcedTable = tableId;
    m_tableId = tableId;
}

void TDazCCNL::Reset() {
    m_tableId = m_forcedTable;
    m_versionId = 0;
    m_cachedYear = 0;
    m_cachedMonth = 0;
    m_validFrom = QDate();
    m_validTo = QDate();
    m_query.reset();
}

namespace {

// The days from `from` to `to` (an invalid date is unbounded) during which a lookup result stays
// what it is: from its start to its end, and before the start of the next candidate.
struct Validity {
    QDate from, to;
};

QDate DateOrNone(const TEmField* field) {
    return field == nullptr || field->IsNull() ? QDate() : field->AsDate();
}

// The validity of the row a lookup found: its start, and the earlier of its end and the day
// before the next start (columns 1, 2 and 3 of the statement).
Validity RowValidity(const TEmSQLQuery& query) {
    Validity v;
    v.from = DateOrNone(query.Field(1));
    const QDate end = DateOrNone(query.Field(2));
    const QDate next = DateOrNone(query.Field(3));
    v.to = end;
    if (next.isValid() && (!v.to.isValid() || next.addDays(-1) < v.to))
        v.to = next.addDays(-1);
    return v;
}

}  // namespace

qint64 TDazCCNL::TableAt(int month, int year) {
    if (year == 0)
        year = CurrentFinancialYear().Year();
    // The lookups are made for the month's first day; a month outside 1..12 is refused.
    const QDate first = TPesDate::FirstDayOfMonth(year, month);
    if (m_forcedTable != 0) {
        // A forced table serves every month, without a version: the amounts statement then takes
        // the forced table's latest version.
        m_tableId = m_forcedTable;
        m_versionId = 0;
        return m_tableId;
    }
    // A computation asks for the table of every component of every row: the table and version
    // found stay while the month's first day falls where neither can change (the month looked up,
    // or the stretch in which both the table and the version are the ones in force).
    const bool inStretch =
        m_validFrom.isValid() && m_validFrom <= first && (!m_validTo.isValid() || first <= m_validTo);
    if (m_tableId != 0 && ((m_cachedYear == year && m_cachedMonth == month) || inStretch))
        return m_tableId;

    if (!m_query)
        m_query = std::make_unique<TEmSQLQuery>();  // no connection of its own: the main one
    TEmSQLQuery& query = *m_query;
    auto lookup = [&query, &first](const QString& name, Validity* validity) -> qint64 {
        query.Close();
        TDazUtil::LoadCommand(name, query, QStringLiteral("EXECUTE"));
        query.SetFieldType(QStringLiteral("DINIZIO_SUCC"), TEmFieldType::Date);
        query.ParamByName(QStringLiteral("DATA")).SetAsDate(first);
        query.Open();
        qint64 value = 0;
        if (!query.IsEmpty()) {
            value = query.Field(0)->AsInteger();
            if (query.FieldCount() >= 4)
                *validity = RowValidity(query);
        }
        query.Close();
        return value;
    };
    Validity table, version;
    m_tableId = lookup(QStringLiteral("QRY_CCNL_TAB_CORRENTE"), &table);
    m_versionId = lookup(QStringLiteral("QRY_CCNV_TAB_CORRENTE"), &version);
    m_cachedYear = year;
    m_cachedMonth = month;
    // Without a version, or without a known stretch, only this month is kept.
    m_validFrom = QDate();
    m_validTo = QDate();
    if (m_versionId != 0 && table.from.isValid() && version.from.isValid()) {
        m_validFrom = std::max(table.from, version.from);
        m_validTo = table.to;
        if (version.to.isValid() && (!m_validTo.isValid() || version.to < m_validTo))
            m_validTo = version.to;
    }
    return m_tableId;
}
