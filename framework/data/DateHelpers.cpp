/*
 * Converts calendar days between QDate, serial numbers counted from the zero date, and fixed text
 * forms. The parsers check the layout first, then let QDate or QTime judge the values, and answer
 * with an invalid object instead of throwing. The formatters write digits straight into a string
 * of known length, and an invalid date gives an empty text.
 */
#include "DateHelpers.h"

#include <QRegularExpression>

namespace EmDate {

QDate ZeroDate() { return QDate(1899, 12, 30); }

bool IsZeroDate(const QDate& d) { return !d.isValid() || d == ZeroDate(); }

// Days before the zero date give negative numbers: 29/12/1899 is -1.
qint64 ToSerial(const QDate& d) { return ZeroDate().daysTo(d); }

QDate FromSerial(qint64 serial) { return ZeroDate().addDays(serial); }

QDate FirstDayOfMonth(int year, int month) { return QDate(year, month, 1); }

QDate LastDayOfMonth(int year, int month) {
    const QDate first(year, month, 1);
    // The first day is tested before daysInMonth is used, so a month such as 13 gives an invalid
    // date.
    return first.isValid() ? QDate(year, month, first.daysInMonth()) : QDate();
}

QDate FirstDayOfMonth(const QDate& d) { return d.isValid() ? QDate(d.year(), d.month(), 1) : QDate(); }

QDate LastDayOfMonth(const QDate& d) { return d.isValid() ? LastDayOfMonth(d.year(), d.month()) : QDate(); }

bool IsLastDayOfMonth(const QDate& d) { return d.isValid() && d.day() == d.daysInMonth(); }

namespace {

// Digits only, exactly `count` of them, from `pos`; -1 otherwise.
int Digits(QStringView t, qsizetype pos, int count) {
    // The length is tested before any character is read, so callers may pass a position near the
    // end of the text.
    if (pos + count > t.size())
        return -1;
    int v = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = t[pos + i];
        if (c < u'0' || c > u'9')
            return -1;
        v = v * 10 + (c.unicode() - '0');
    }
    return v;
}

}  // namespace

QDate ParseIsoDate(QStringView text) {
    text = text.trimmed();
    if (text.size() != 10 || text[4] != u'-' || text[7] != u'-')
        return QDate();
    const int y = Digits(text, 0, 4), m = Digits(text, 5, 2), d = Digits(text, 8, 2);
    if (y < 0 || m < 0 || d < 0)
        return QDate();
    return QDate(y, m, d);  // invalid for 2023-02-30 and the like
}

QDateTime ParseIsoDateTime(QStringView text) {
    text = text.trimmed();
    if (text.size() < 19 || (text[10] != u'T' && text[10] != u' '))
        return QDateTime();
    const QDate d = ParseIsoDate(text.left(10));
    if (!d.isValid() || text[13] != u':' || text[16] != u':')
        return QDateTime();
    const int h = Digits(text, 11, 2), mi = Digits(text, 14, 2), s = Digits(text, 17, 2);
    if (h < 0 || mi < 0 || s < 0)
        return QDateTime();
    int ms = 0;
    if (text.size() > 19) {
        // What follows the seconds must be a dot with one to six digits, so a lone dot or a
        // time-zone suffix is refused.
        if (text[19] != u'.' || text.size() < 21 || text.size() > 26)
            return QDateTime();
        const int n = static_cast<int>(text.size()) - 20;
        // All `n` digits are validated even when only the first three are used below. Shorter
        // fractions are scaled: ".5" gives 500 ms and ".05" gives 5 * 10 = 50 ms.
        const int frac = Digits(text, 20, n);
        if (frac < 0)
            return QDateTime();
        // Keep milliseconds; finer digits (PostgreSQL microseconds) are truncated.
        ms = n >= 3 ? Digits(text, 20, 3) : frac * (n == 1 ? 100 : 10);
    }
    const QTime t(h, mi, s, ms);
    if (!t.isValid())
        return QDateTime();
    return QDateTime(d, t);
}

QDate ParseItalianDate(QStringView text) {
    // Day and month may have one digit, the year needs four, and the two separators may differ.
    // The pattern does not test ranges: 31/02/2024 matches and then fails in QDate.
    static const QRegularExpression re(QStringLiteral("^(\\d{1,2})[/\\-.](\\d{1,2})[/\\-.](\\d{4})$"));
    const auto m = re.match(text.trimmed().toString());
    if (!m.hasMatch())
        return QDate();
    return QDate(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
}

namespace {

// Fixed-width digits written in place: the format-string path of QDate::toString parses its
// pattern and goes through the locale for every call, which shows when thousands of rows are written.
QChar* PutDigits(QChar* out, int value, int count) {
    // Filled from the right, so short values get leading zeros: 7 in two places gives "07". Digits
    // beyond `count` would be lost, which is why the formatters test the year first.
    for (int i = count - 1; i >= 0; --i) {
        out[i] = QChar(u'0' + value % 10);
        value /= 10;
    }
    return out + count;
}

// Years outside 0..9999 (never stored) keep Qt's own rendering of the pattern.
bool FourDigitYear(const QDate& d) { return d.year() >= 0 && d.year() <= 9999; }

}  // namespace

QString FormatItalian(const QDate& d) {
    if (!d.isValid())
        return QString();
    if (!FourDigitYear(d))
        return d.toString(QStringLiteral("dd/MM/yyyy"));
    // The string starts uninitialized, so the ten characters must all be written below: 2 + 1 + 2
    // + 1 + 4.
    QString text(10, Qt::Uninitialized);
    QChar* out = text.data();
    out = PutDigits(out, d.day(), 2);
    *out++ = u'/';
    out = PutDigits(out, d.month(), 2);
    *out++ = u'/';
    PutDigits(out, d.year(), 4);
    return text;
}

QString FormatIso(const QDate& d) {
    if (!d.isValid())
        return QString();
    if (!FourDigitYear(d))
        return d.toString(QStringLiteral("yyyy-MM-dd"));
    QString text(10, Qt::Uninitialized);
    QChar* out = text.data();
    out = PutDigits(out, d.year(), 4);
    *out++ = u'-';
    out = PutDigits(out, d.month(), 2);
    *out++ = u'-';
    PutDigits(out, d.day(), 2);
    return text;
}

QString FormatYmd(const QDate& d) {
    if (!d.isValid())
        return QString();
    if (!FourDigitYear(d))
        return d.toString(QStringLiteral("yyyyMMdd"));
    // Eight characters here, since this form has no separators.
    QString text(8, Qt::Uninitialized);
    QChar* out = text.data();
    out = PutDigits(out, d.year(), 4);
    out = PutDigits(out, d.month(), 2);
    PutDigits(out, d.day(), 2);
    return text;
}

QString FormatIsoDateTime(const QDateTime& dt) {
    return dt.isValid() ? dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) : QString();
}

}  // namespace EmDate
