#pragma once
// The demo school: one fictional Istituto Comprensivo with about forty staff whose histories show
// the rules of the TFR computation (data/demo/README.md lists who shows what). The content is
// fixed: the same build gives the same rows, key for key.
#include <QChar>
#include <QDate>
#include <QString>

class TEmSQLConnection;

namespace VorDemo {

constexpr int kSchoolId = 1;            // IDWGID of the school
constexpr int kFinancialYearId = 56;    // 2025
constexpr int kSchoolYearId = 26;       // 2024/2025 (school years are numbered from 1999/2000 = 1)
constexpr int kFirstYear = 2000;
constexpr int kLastYear = 2025;

// --- Codes as a registry office or a bank computes them ----------------------------------------
// The personal fiscal code: surname and name letters, year, month letter, day (+40 for women),
// cadastral code of the place of birth and the control letter.
QString FiscalCode(const QString& surname, const QString& name, const QDate& birth, bool female,
                   const QString& placeCode);
// The control character of the first fifteen characters of a fiscal code.
QChar FiscalCodeControl(const QString& first15);
// The check digit of an 11-digit numeric fiscal code (bodies, schools) given its first ten digits.
QChar NumericCodeCheckDigit(const QString& first10);
// The Italian national check character (CIN) of ABI (5), CAB (5) and account (12 characters).
QChar NationalCin(const QString& abi, const QString& cab, const QString& account);
// The two ISO 13616 check digits of an IBAN of `country` with the basic account number `bban`.
QString IbanCheckDigits(const QString& country, const QString& bban);
// The whole Italian IBAN: IT, check digits, CIN, ABI, CAB, account.
QString ItalianIban(const QString& abi, const QString& cab, const QString& account);

// --- Building --------------------------------------------------------------------------------
// Fills a database that holds the schema and nothing else with the demo school, in one
// transaction: on failure nothing is written. The application parameters name the financial year
// 2025, the school year 2024/2025 and the school; the chart of accounts counts as converted; the
// TYGEN counters are past every key written.
void BuildDemoSchool(TEmSQLConnection& connection);

// The `demo` command: creates the database of the settings with the schema and the demo school.
// An existing database is replaced only with `force`: the embedded SQLite file is written beside
// the old one and renamed over it when complete; a PostgreSQL database must be a Velmora one and
// is emptied and filled in one transaction. Returns the name of the database written; EEmError
// with the reason otherwise (the old database is then as it was).
QString CreateDemoDatabase(bool force);

}  // namespace VorDemo
