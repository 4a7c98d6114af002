#include "VorUDichiarazioni.h"

#include "EmExceptions.h"
#include "EmQueryCollection.h"
#include "EmTransaction.h"
#include "PesCQueryText.h"
#include "PesUExceptions.h"
#include "VorCDichiarazioni.h"
#include "VorMCalcolaTfr.h"

namespace VorDichiarazioni {

void OpenList(TEmQueryCollection& list, const QString& where) {
    list.Close();
    QueryStore().LoadCollection(QStringLiteral("QRY_TTFR_ANA"), list);
    TPesQueryText::FormatCommand(list, {where});
    list.Open();
}

bool OpenDeclaration(TEmQueryCollection& list, qint64 declarationId) {
    // The key is a number the program parsed: only it fills the placeholder.
    OpenList(list, QStringLiteral("WHERE TFR.ITFRID=%1").arg(declarationId));
    return !list.IsEmpty();
}

namespace {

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
    if (list.ApplyUpdates(0) != 0)
        throw EEmError(QStringLiteral("Eliminazione della dichiarazione %1 non riuscita").arg(declarationId));
    transaction.Commit();
}

void MarkOnPaper(qint64 declarationId) {
    TEmQueryCollection list;
    RequireDeclaration(list, declarationId);
    const TVorStatoTfr state = TVorDichiarazioni::State(list);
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
