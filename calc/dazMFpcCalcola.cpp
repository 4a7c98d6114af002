#include "dazMFpcCalcola.h"

#include "DateHelpers.h"
#include "EmClientDataSet.h"
#include "EmSQLQuery.h"
#include "PesCQueryText.h"
#include "PesUUtil.h"

namespace {

bool HasRow(const TEmClientDataSet* membership) {
    return membership && membership->Active() && !membership->IsEmpty();
}

// A date column of the row; NULL and the zero date give the zero date.
QDate DateOf(const TEmClientDataSet& membership, const char* column) {
    const QDate d = membership.FieldByName(QLatin1String(column))->AsDate();
    return EmDate::IsZeroDate(d) ? EmDate::ZeroDate() : d;
}

bool IsSet(const QDate& d) {
    return !EmDate::IsZeroDate(d);
}

}  // namespace

bool TdmDazFpcCalcola::OpenMembership(TEmSQLQuery& query, qint64 paymentRecordId) {
    query.Close();
    QueryStore().LoadQuery(QStringLiteral("QRY_ANAFPC"), query, 0, QStringLiteral("SELECT"));
    query.ParamByName(QStringLiteral("IACOMID")).SetAsInteger(paymentRecordId);
    query.Open();
    return !query.IsEmpty();
}

QDate TdmDazFpcCalcola::FundStartDate(const TEmClientDataSet* membership) {
    if (!HasRow(membership))
        return EmDate::ZeroDate();
    const QDate joined = DateOf(*membership, "DAFPADESIONE");
    if (!IsSet(joined))
        return EmDate::ZeroDate();
    // Memberships of the first rules (before April 2008) take the relationship's start as known
    // to the fund; later ones start two whole months after the membership month.
    if (joined < QDate(2008, 4, 1))
        return DateOf(*membership, "DAFPINIZIORAPP");
    const QDate third = joined.addDays(1 - joined.day()).addMonths(3);
    return TPesDate::FirstDayOfMonth(third.year(), third.month());
}

bool TdmDazFpcCalcola::InPensionFundAt(const TEmClientDataSet* membership, const QDate& date) {
    const QDate start = FundStartDate(membership);
    if (!IsSet(start) || start > date)
        return false;
    QDate end = DateOf(*membership, "DAFPCESSAZIONE");
    if (!IsSet(end))
        end = DateOf(*membership, "DAFPSOSPENSIONE");
    const QDate reactivated = DateOf(*membership, "DAFPRIATTIVAZIONE");
    if (IsSet(end) && IsSet(reactivated) && end < reactivated && date > reactivated)
        end = EmDate::ZeroDate();  // active again
    if (IsSet(end))
        return date < end;
    return true;
}
