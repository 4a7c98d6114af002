#pragma once
// The supplementary pension fund module: when an employee's TFR passes to a complementary fund.
// The TFR computation asks two questions of one membership row of QRY_ANAFPC (columns
// DAFPADESIONE, DAFPINIZIORAPP, DAFPCESSAZIONE, DAFPSOSPENSIONE, DAFPRIATTIVAZIONE, SFPCDESC).
// A NULL date and the zero date (30/12/1899) both mean none.
#include <QDate>
#include <QObject>

class TEmClientDataSet;
class TEmSQLQuery;

class TdmDazFpcCalcola : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kUnit = "dazMFpcCalcola";

    explicit TdmDazFpcCalcola(QObject* parent = nullptr) : QObject(parent) {}

    // Closes the query, loads QRY_ANAFPC (kind SELECT) with IACOMID = the employment record and
    // opens it: the memberships of that record's person, the earliest membership first (rows
    // without a membership date last). True when there is a row.
    static bool OpenMembership(TEmSQLQuery& query, qint64 paymentRecordId);

    // The date from which the TFR goes to the fund, from the current row of `membership`; the
    // zero date when there is none (no data set, closed or empty, no membership date). A
    // membership before 1 April 2008 counts from DAFPINIZIORAPP; a later one from the first day of
    // the third month after the membership month (15/03/2010 -> 01/06/2010).
    static QDate FundStartDate(const TEmClientDataSet* membership);

    // Whether the TFR goes to the fund on `date`: the fund has started by then and the membership
    // is not ended (DAFPCESSAZIONE, else DAFPSOSPENSIONE) on or before it, unless a reactivation
    // later than the end lies before the date.
    static bool InPensionFundAt(const TEmClientDataSet* membership, const QDate& date);
};
