#pragma once
// Calendar-day helpers. The zero date, 30 December 1899, means "no date" in the system's records;
// it is an ordinary QDate here so that its arithmetic stays exact (the last day of its month is
// 31 December 1899). The database stores NULL for no date: conversions to and from SQL values
// live in the SQL layer, not here.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringView>

namespace EmDate {

QDate ZeroDate();                     // 30/12/1899
bool IsZeroDate(const QDate& d);      // true for the zero date and for an invalid (null) QDate

// Serial day numbers counted from the zero date (0 = 30/12/1899, 1 = 31/12/1899).
qint64 ToSerial(const QDate& d);
QDate FromSerial(qint64 serial);

QDate FirstDayOfMonth(int year, int month);
QDate LastDayOfMonth(int year, int month);
QDate FirstDayOfMonth(const QDate& d);
QDate LastDayOfMonth(const QDate& d);
bool IsLastDayOfMonth(const QDate& d);

// Database and packet texts: "2024-03-15", "2024-03-15 00:00:00", "2024-03-15T10:20:30[.zzz]".
// Returns an invalid QDate/QDateTime when the text is not one of these.
QDate ParseIsoDate(QStringView text);
QDateTime ParseIsoDateTime(QStringView text);
// Italian user input: "15/03/2024", "15/3/24" is refused (four-digit years only), "15-03-2024".
QDate ParseItalianDate(QStringView text);

// Fixed formats, never through the locale.
QString FormatItalian(const QDate& d);   // "15/03/2024"; empty for an invalid date
QString FormatIso(const QDate& d);       // "2024-03-15"
QString FormatYmd(const QDate& d);       // "20240315"
QString FormatIsoDateTime(const QDateTime& dt);  // "2024-03-15T10:20:30.000"

}  // namespace EmDate
