/*
 * Helps commands that work through a picker of declarations: it reads the form and ids, selects
 * their rows and turns an uncommitted outcome into a message and an exit status. The ids from
 * ParseFormAndIds go to Pick, and those Pick gives back as missing can be worded with IdList.
 * Failure is for after the run. No state is kept between the calls.
 */
#include "VorCliPicker.h"

#include "EmExceptions.h"
#include "VorCliImport.h"

#include <QHash>
#include <QTextStream>

namespace VorCliPicker {

// `ids` is added to, not cleared, so pass an empty list. After false, `form` and `ids` may already
// have been changed.
bool ParseFormAndIds(const VorCli::TVorCliCall& call, int& form, QList<qint64>& ids) {
    if (!call.IsSet(QStringLiteral("tfr"))) {
        call.UsageError(QStringLiteral("Opzione mancante: --tfr"));
        return false;
    }
    const QStringList forms = call.Values(QStringLiteral("tfr"));
    if (forms.size() > 1) {
        call.UsageError(QStringLiteral("Opzione ripetuta: --tfr"));
        return false;
    }
    bool ok = false;
    form = forms.first().toInt(&ok);
    if (!ok || (form != 1 && form != 2)) {
        call.UsageError(QStringLiteral("Valore non valido per --tfr (1 o 2): %1").arg(forms.first()));
        return false;
    }
    for (const QString& value : call.Values(QStringLiteral("id"))) {
        const std::optional<qint64> id = VorCli::PositiveNumber(value);
        if (!id) {
            call.UsageError(QStringLiteral("Valore non valido per --id: %1").arg(value));
            return false;
        }
        if (!ids.contains(*id))
            ids << *id;
    }
    return true;
}

QList<qint64> Pick(TfmvorMultiSelect& picker, const QList<qint64>& ids) {
    TEmQueryCollection& list = picker.xqcMultiSelect;
    // Maps each ITFRID to its row's bookmark, so the selection below needs no second search.
    QHash<qint64, TEmBookmark> rows;
    for (list.First(); !list.Eof(); list.Next())
        rows.insert(list.FieldByName(QStringLiteral("ITFRID"))->AsInteger(), list.GetBookmark());
    QList<qint64> missing;
    for (qint64 id : ids)
        if (!rows.contains(id))
            missing << id;
    // Leaves before the first SetSelected, so the selection is untouched when even one id is
    // unknown.
    if (!missing.isEmpty())
        return missing;
    if (ids.isEmpty())
        picker.SelectAll();
    else
        for (qint64 id : ids)
            picker.SetSelected(rows.value(id), true);
    return {};
}

QString IdList(const QList<qint64>& ids) {
    QStringList texts;
    for (qint64 id : ids)
        texts << QString::number(id);
    return texts.join(QStringLiteral(", "));
}

// Meant for outcomes other than success: Committed is handled like NotRun and also gives 1.
int Failure(TfmvorMultiSelect::TOutcome outcome, const QString& employee, const QString& message,
            const QString& notRun, QTextStream& err) {
    const auto oneLine = [](const QString& text) { return VorCliImport::TVorCliImport::OneLine(text); };
    switch (outcome) {
    case TfmvorMultiSelect::TOutcome::Failed:
        // A refusal names its employee; a failure before the first declaration or of the finish none.
        if (!employee.trimmed().isEmpty()) {
            err << employee.trimmed() << ": " << oneLine(message) << "\n";
            return 2;
        }
        err << oneLine(message) << "\n";
        return 1;
    case TfmvorMultiSelect::TOutcome::Busy:
        err << EEmTransactionBusy::Text() << "\n";
        return 1;
    case TfmvorMultiSelect::TOutcome::Committed:
    case TfmvorMultiSelect::TOutcome::NotRun:
        break;
    }
    // A message from the dialog wins over `notRun`, which is printed as given, without being
    // joined into one line.
    err << (message.isEmpty() ? notRun : oneLine(message)) << "\n";
    return 1;
}

}  // namespace VorCliPicker
