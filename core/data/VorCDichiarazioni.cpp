/*
 * Classifies a declaration by its raw column values and maps the result to labels, colours and
 * image numbers. The row overload of State reads three columns and hands them to the value
 * overload, which tests the paper mark first, then the file key, then the sending date. Legend and
 * StatusImage each switch on the resulting enum, so a new state needs a branch in both. Nothing is
 * kept between calls.
 */
#include "VorCDichiarazioni.h"

#include "DateHelpers.h"
#include "EmClientDataSet.h"

namespace {

bool IsEmpty(const QVariant& value) { return !value.isValid() || value.isNull(); }

// An integer column read as whatever the driver delivers (number, text); nullopt when it holds no
// integer.
std::optional<qint64> IntegerOf(const QVariant& value) {
    if (IsEmpty(value))
        return std::nullopt;
    bool ok = false;
    // The text form is tried first, so " 12 " gives 12. A boolean true has the text "true", fails
    // here and becomes 1 through the numeric conversion below.
    const qint64 n = value.toString().trimmed().toLongLong(&ok);
    if (ok)
        return n;
    const qint64 m = value.toLongLong(&ok);
    return ok ? std::optional<qint64>(m) : std::nullopt;
}

// A NULL field comes back as an invalid QVariant, the form that IsEmpty treats as no value.
QVariant ValueOf(const TEmClientDataSet& row, const char* name) {
    const TEmField* field = row.FieldByName(QString::fromLatin1(name));
    return field->IsNull() ? QVariant() : field->Value();
}

constexpr TVorRgb kLime = 0x00FF00;
constexpr TVorRgb kYellow = 0xFFFF00;
constexpr TVorRgb kRed = 0xFF0000;
constexpr TVorRgb kWhite = 0xFFFFFF;

}  // namespace

bool TVorDichiarazioni::InFile(const QVariant& fileId) {
    const std::optional<qint64> id = IntegerOf(fileId);
    // Text that holds no integer counts as no file, just like NULL and 0.
    return id.has_value() && *id != 0;
}

bool TVorDichiarazioni::IsSent(const QVariant& sendDate) {
    if (IsEmpty(sendDate))
        return false;
    QDate date;
    // Real date types are used directly; whatever else the driver delivers is read through its
    // text, first as a date, then as a date with time.
    switch (sendDate.typeId()) {
    case QMetaType::QDate:
        date = sendDate.toDate();
        break;
    case QMetaType::QDateTime:
        date = sendDate.toDateTime().date();
        break;
    default: {
        const QString text = sendDate.toString().trimmed();
        date = EmDate::ParseIsoDate(text);
        if (!date.isValid())
            date = EmDate::ParseIsoDateTime(text).date();
        break;
    }
    }
    // Text that parses as neither form leaves the date invalid, so it counts as not sent.
    return date.isValid() && !EmDate::IsZeroDate(date);
}

TVorStatoTfr TVorDichiarazioni::State(const QVariant& cartaceo, const QVariant& fileId, const QVariant& sendDate) {
    // On paper wins: such a declaration never goes into a (further) file, whatever it was before.
    if (IntegerOf(cartaceo) == 1)
        return TVorStatoTfr::OnPaper;
    if (!InFile(fileId))
        return TVorStatoTfr::Editable;
    // Reached only with a file key present: a sending date without a file leaves the declaration
    // editable.
    return IsSent(sendDate) ? TVorStatoTfr::Sent : TVorStatoTfr::Exported;
}

TVorStatoTfr TVorDichiarazioni::State(const TEmClientDataSet& row) {
    return State(ValueOf(row, "LTFRCARTACEO"), ValueOf(row, "ITFRTID"), ValueOf(row, "DTFRTINVIO"));
}

TVorVoceLegenda TVorDichiarazioni::Legend(TVorStatoTfr state) {
    switch (state) {
    case TVorStatoTfr::Editable:
        return {QStringLiteral("  Modificabile  "), kLime};
    case TVorStatoTfr::Exported:
        return {QStringLiteral("  Esportato  "), kYellow};
    case TVorStatoTfr::Sent:
        return {QStringLiteral("  Inviato  "), kRed};
    // Paper shares the return after the switch, which also gives a defined result for a value
    // outside the enum.
    case TVorStatoTfr::OnPaper:
        break;
    }
    return {QStringLiteral("  Cartaceo   "), kWhite};
}

int TVorDichiarazioni::StatusImage(TVorStatoTfr state) {
    switch (state) {
    case TVorStatoTfr::Editable:
        return kImageGreen;
    case TVorStatoTfr::Exported:
        return kImageYellow;
    case TVorStatoTfr::Sent:
        return kImageRed;
    case TVorStatoTfr::OnPaper:
        break;
    }
    return kNoImage;
}

std::array<TVorVoceLegenda, 4> TVorDichiarazioni::DeclarationsLegend() {
    return {Legend(TVorStatoTfr::Editable), Legend(TVorStatoTfr::Exported), Legend(TVorStatoTfr::Sent),
            Legend(TVorStatoTfr::OnPaper)};
}

std::array<TVorVoceLegenda, 4> TVorDichiarazioni::PeriodsLegend() {
    // The fourth entry has no caption but must stay, since both legends fill the same four labels.
    return {TVorVoceLegenda{QStringLiteral("  Presenza  "), kLime},
            TVorVoceLegenda{QStringLiteral("  Assenza retribuita  "), kYellow},
            TVorVoceLegenda{QStringLiteral("  Assenza non retribuita  "), kRed}, TVorVoceLegenda{QString(), kWhite}};
}

TVorRgb TVorDichiarazioni::LegendTextColour() { return 0x000080; }

int TVorDichiarazioni::PeriodImage(const QString& assPres, const QString& absenceType) {
    if (assPres == QLatin1String("P"))
        return kImageGreen;
    // Only an exact "P" avoids this line, so "p" is treated as an absence. The type is not
    // trimmed: a single blank already gives red.
    return absenceType.isEmpty() ? kImageYellow : kImageRed;
}
