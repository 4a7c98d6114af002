#pragma once
// Operations on one stored declaration by its key, with the rules of the declaration list, for the
// callers that have no list window (the batch program): deleting one that is in no telematic file
// and marking an editable one as sent on paper. Refusals are EPesWarning with the reason.
#include <QString>
#include <QVariantMap>
#include <QtGlobal>

class TEmQueryCollection;

namespace VorDichiarazioni {

// Opens the list statement "QRY_TTFR_ANA" with the WHERE clause in its placeholder (empty: every
// declaration) and the values of the clause's parameters. The clause is the program's own text:
// values are bound, never written into it.
void OpenList(TEmQueryCollection& list, const QString& where = QString(), const QVariantMap& params = {});
// The list restricted to one form (1 or 2); 0 lists every declaration.
void OpenListOfForm(TEmQueryCollection& list, int form);
// Opens the list statement "QRY_TTFR_ANA" restricted to the declaration; false when there is none.
bool OpenDeclaration(TEmQueryCollection& list, qint64 declarationId);

// Deletes the declaration with its periods, qualifications and redemptions (the delete statements
// of "QRY_TTFR_ANA"), in one transaction.
void DeleteDeclaration(qint64 declarationId);

// Marks the declaration as sent on paper through the computation module.
void MarkOnPaper(qint64 declarationId);

}  // namespace VorDichiarazioni
