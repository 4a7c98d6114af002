/*
 * Holds a financial or school year as an id, a start and end date and their texts, read from the
 * database by id. TpesAnno::Load does the work for both kinds; the derived classes supply the
 * SELECT and the id to use when the caller passes 0, which comes from the parameter manager. The
 * two functions at the end hand out one shared object per kind, which stays blank until someone
 * calls Load on it.
 */
#include "PesCAnno.h"

#include "DateHelpers.h"
#include "EmExceptions.h"
#include "EmParamManager.h"
#include "EmSQLQuery.h"

#include <memory>

namespace {

const QString kAnfKey = QStringLiteral("EMUP_AnfId");
const QString kAnsKey = QStringLiteral("EMUP_AnsId");

}  // namespace

// --- TpesAnno ----------------------------------------------------------------------------------

TpesAnno::TpesAnno() { Clear(); }

TpesAnno::~TpesAnno() = default;

void TpesAnno::Clear() {
    m_startDate = QDate();
    m_endDate = QDate();
    m_startText.clear();
    m_endText.clear();
    m_id = 0;
    m_year = 0;
}

// 1 September 2001 gives "09/01/2001", and an invalid date gives an empty text. EndYearText relies
// on the year being the last four characters.
QString TpesAnno::DateText(const QDate& date) {
    if (!date.isValid())
        return QString();
    // Fixed month/day/year order with '/', never the locale's.
    return QStringLiteral("%1/%2/%3")
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(date.year(), 4, 10, QLatin1Char('0'));
}

TEmParamManager& TpesAnno::RequireParameters() const {
    if (!m_parameters)
        throw EEmAssertion(QStringLiteral("Assertion failure"), QString::fromLatin1(kUnit));
    return *m_parameters;
}

// The members change only after the query has opened, so a missing parameter or a failing
// statement leaves the year loaded before in place.
void TpesAnno::Load(qint64 id) {
    auto query = std::make_unique<TEmSQLQuery>();
    query->SetSQL(SelectText());
    const qint64 effective = id != 0 ? id : IdFromParameters();
    query->ParamByName(QStringLiteral("IDANNO")).SetAsInteger(effective);
    query->Open();
    // No row: both fields read NULL, which is the zero date.
    m_startDate = query->Field(0)->AsDate();
    m_year = static_cast<quint16>(m_startDate.year());
    m_startText = DateText(m_startDate);
    m_endDate = query->Field(1)->AsDate();
    m_endText = DateText(m_endDate);
    // Set even when no row was found, so a nonzero id alone does not prove that the year exists;
    // the dates are what tells.
    m_id = effective;
    query->Close();
}

// --- TpesAnnoFinanziario -----------------------------------------------------------------------

QString TpesAnnoFinanziario::SelectText() const {
    return QStringLiteral("SELECT DANFZERANINIZIO, DANFZERANFINE FROM TANF_ANNIFINANZ WHERE IANFID=:IDANNO");
}

// Strict, unlike the school year: a missing or unreadable parameter throws rather than loading
// some other year.
qint64 TpesAnnoFinanziario::IdFromParameters() const {
    const QVariant value = RequireParameters().GetParams(kAnfKey);
    if (!value.isValid())
        throw EEmError(QStringLiteral("Parametro %1 non impostato").arg(kAnfKey));
    bool ok = false;
    const qint64 id = value.toString().trimmed().toLongLong(&ok);
    if (!ok)
        throw EEmError(QStringLiteral("\"%1\" non è un numero intero valido (parametro %2)")
                           .arg(value.toString(), kAnfKey));
    return id;
}

// Ids count from 1970 as 1, so 2001 gives 32. A value below 1970 is taken to be an id already and
// comes back unchanged, which makes a second conversion harmless.
qint64 TpesAnnoFinanziario::YearToId(qint64 year) { return year < 1970 ? year : year - 1969; }

qint64 TpesAnnoFinanziario::YearTextToId(const QString& text) {
    bool ok = false;
    const qint64 year = text.trimmed().toLongLong(&ok);
    if (!ok)
        throw EEmError(QStringLiteral("\"%1\" non è un numero intero valido").arg(text));
    return YearToId(year);
}

// Reverses YearToId: 32 gives 2001, and a value from 1900 up is taken as a year already.
qint64 TpesAnnoFinanziario::IdToYear(qint64 id) { return id >= 1900 ? id : id + 1969; }

// "12/31/2001" gives "2001"; without an end date the result is empty.
QString TpesAnnoFinanziario::EndYearText() const { return EndText().right(4); }

// --- TpesAnnoScolastico ------------------------------------------------------------------------

QString TpesAnnoScolastico::SelectText() const {
    return QStringLiteral("SELECT DANSZERANINIZIO, DANSZERANFINE FROM TANS_ANNISCOLAST WHERE IANSID=:IDANNO");
}

// A missing or unreadable parameter gives 0 here, and Load then queries for id 0 instead of
// stopping.
qint64 TpesAnnoScolastico::IdFromParameters() const {
    const QVariant value = RequireParameters().GetParams(kAnsKey);
    if (!value.isValid())
        return 0;
    bool ok = false;
    const qint64 id = value.toString().trimmed().toLongLong(&ok);
    return ok ? id : 0;
}

// --- TdazAnnoFinanziario -----------------------------------------------------------------------

void TdazAnnoFinanziario::Load(qint64 id) {
    // The global manager is only a fallback: one set earlier by the caller is kept.
    if (!Parameters())
        SetParameters(TEmParamManager::Global());
    TpesAnnoFinanziario::Load(id);
}

// --- The current years -------------------------------------------------------------------------

TdazAnnoFinanziario& CurrentFinancialYear() {
    // Created on the first call and shared by all callers, so a Load through one reference is seen
    // through the others.
    static TdazAnnoFinanziario year;
    return year;
}

// Gets no manager by itself, so SetParameters must come before a Load with id 0, which otherwise
// ends in the assertion of RequireParameters.
TpesAnnoScolastico& CurrentSchoolYear() {
    static TpesAnnoScolastico year;
    return year;
}
