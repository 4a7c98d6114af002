#pragma once
// What the batch commands that drive a declaration picker (crea-file, stampa) share: the form and
// the declarations of the command line, picking them in the dialog's list, and the exit status of
// the run the dialog made.
#include "VorCliCommands.h"
#include "vorFMultiSelect.h"

#include <QList>
#include <QString>

class QTextStream;

namespace VorCliPicker {

// --tfr 1|2 (required, once) and every --id (positive, repeats dropped); false after the usage error.
bool ParseFormAndIds(const VorCli::TVorCliCall& call, int& form, QList<qint64>& ids);

// Selects the declarations `ids` in the picker's list, or every row when `ids` is empty. Returns
// the ids the list does not hold (then nothing is selected).
QList<qint64> Pick(TfmvorMultiSelect& picker, const QList<qint64>& ids);

// The ids as "1, 2, 3".
QString IdList(const QList<qint64>& ids);

// The exit status of a run that did not commit, its message written on `err`: 2 for a refusal naming
// its employee, 1 for anything else (`notRun` when the run never started and said nothing).
int Failure(TfmvorMultiSelect::TOutcome outcome, const QString& employee, const QString& message,
            const QString& notRun, QTextStream& err);

}  // namespace VorCliPicker
