/*
 * Opens the declaration list, whole or filtered, and changes one stored declaration found by its
 * key. Both changing operations take the same path: open the list on the single row, refuse with
 * an EPesWarning when the rules of TVorDichiarazioni forbid the step, then write. The deletion
 * goes through the list itself, inside a transaction opened here; the paper mark is handed to the
 * computation module.
 */
#include "VorUDichiarazioni.h"

#include "EmExceptions.h"
#include "EmQueryCollection.h"
#include "EmTransaction.h"
#include "PesCQueryText.h"
#include "PesUExceptions.h"
#include "VorCDichiarazioni.h"
#include "VorMCalcolaTfr.h"

namespace VorDichiarazioni {

void OpenList(TEmQueryCollection& list, const QString& where, const QVariantMap& params) {
    list.Close();
    QueryStore().LoadCollection(QStringLiteral("QRY_TTFR_ANA"), list);
    // The clause goes in before the loop because it carries the parameters the loop looks up by
    // name, such as :ITFR1_2.
    TPesQueryText::FormatCommand(list, {where});
    for (auto it = params.constBegin(); it != params.constEnd(); ++it)
        list.ParamByName(it.key()).SetValue(it.value());
    list.Open();
}

void OpenListOfForm(TEmQueryCollection& list, int form) {
    if (form == 0) {
        OpenList(list);
        return;
    }
    OpenList(list, QStringLiteral("WHERE TFR.ITFR1_2=:ITFR1_2"), {{QStringLiteral("ITFR1_2"), form}});
}

bool OpenDeclaration(TEmQueryCollection& list, qint64 declarationId) {
    OpenList(list, QStringLiteral("WHERE TFR.ITFRID=:ITFRID"), {{QStringLiteral("ITFRID"), declarationId}});
    return !list.IsEmpty();
}

namespace {

// On return the list stands open with a row, so the callers can read its fields without another
// test for an empty list.
void RequireDeclaration(TEmQueryCollection& list, qint64 declarationId) {
    if (!OpenDeclaration(list, declarationId))
        throw EPesWarning(QStringLiteral("Dichiarazione %1 non trovata").arg(declarationId));
}

QString FileName(const TEmQueryCollection& list) {
    return list.FieldByName(QStringLiteral("STFRTNOMEFILEEXP"))->AsString();
}

}  // namespace

void DeleteDeclaration(qint64 declarationId) {
    TEmQueryCollection list;
    RequireDeclaration(list, declarationId);
    if (!TVorDichiarazioni::CanDelete(list.FieldByName(QStringLiteral("ITFRTID"))->Value()))
        throw EPesWarning(QStringLiteral("La dichiarazione %1 è nel file telematico %2 e non può essere eliminata")
                              .arg(declarationId)
                              .arg(FileName(list)));
    TEmTransaction transaction(list.Connection());
    list.Delete();
    // Delete acts on the list and ApplyUpdates sends it on; a result other than 0 throws, so
    // Commit is never reached.
    if (list.ApplyUpdates(0) != 0)
        throw EEmError(QStringLiteral("Eliminazione della dichiarazione %1 non riuscita").arg(declarationId));
    transaction.Commit();
}

void MarkOnPaper(qint64 declarationId) {
    TEmQueryCollection list;
    RequireDeclaration(list, declarationId);
    const TVorStatoTfr state = TVorDichiarazioni::State(list);
    // Tested ahead of the general rule so that a declaration already on paper gets its own
    // message, not the one below that names a telematic file.
    if (state == TVorStatoTfr::OnPaper)
        throw EPesWarning(QStringLiteral("La dichiarazione %1 è già segnata come inviata cartacea").arg(declarationId));
    if (!TVorDichiarazioni::CanMarkOnPaper(state))
        throw EPesWarning(QStringLiteral("La dichiarazione %1 è nel file telematico %2 e non può essere segnata "
                                         "come inviata cartacea")
                              .arg(declarationId)
                              .arg(FileName(list)));
    if (!TdmVorCalcolaTfr::Required().MarkSentOnPaper(declarationId))
        throw EEmError(QStringLiteral("La dichiarazione %1 non è stata segnata come inviata cartacea").arg(declarationId));
}

}  // namespace VorDichiarazioni
