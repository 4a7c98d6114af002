/*
 * Adds a command that writes the periods report of one declaration to a PDF file. The command's
 * handler passes the session opener to Periods, which checks the arguments before a session is
 * opened and does the rest in a callback. WritePeriods loads the declaration and its periods and
 * exports them. The file path and the errors met inside the session go to the same output, so the
 * exit status is what tells them apart.
 */
#include "VorCliReport.h"

#include "DazMConnessione.h"
#include "EmExceptions.h"
#include "EmQueryCollection.h"
#include "EmScriptedUserPort.h"
#include "PesCQueryText.h"
#include "PesUExceptions.h"
#include "PesUUtil.h"
#include "VorCliCommands.h"
#include "VorCliStart.h"
#include "VorDMReport.h"
#include "VorUDichiarazioni.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>

namespace VorCliReport {

namespace {

using VorCli::TVorCliCall;

// The report of the declaration into the file: its list row and its period rows, as the
// declaration list gives them to "Stampa periodi".
void WritePeriods(qint64 declarationId, const QString& fileName) {
    TEmQueryCollection list;
    // Thrown as EPesWarning because Periods turns that type into status 2.
    if (!VorDichiarazioni::OpenDeclaration(list, declarationId))
        throw EPesWarning(QStringLiteral("Dichiarazione %1 non trovata").arg(declarationId));
    TEmQueryCollection periods;
    QueryStore().LoadCollection(QStringLiteral("QRY_TTFR_PERIODI"), periods);
    TPesDataSet::ReopenWithKey(periods, QStringLiteral("ITFRID"), true, declarationId);
    TdmVorReport report;
    report.ExportPeriodsReport(list, periods, fileName);
    // Closed only after the export, which is handed both data sets.
    periods.Close();
    list.Close();
}

int Periods(const TVorCliCall& call, const VorCliFileTele::TVorCliSessionOpener& openSession) {
    const std::optional<qint64> id = VorCli::PositiveNumber(call.Argument(0));
    if (!id)
        return call.UsageError(QStringLiteral("Numero di dichiarazione non valido: %1").arg(call.Argument(0)));
    if (!call.IsSet(QStringLiteral("pdf")))
        return call.UsageError(QStringLiteral("Opzione mancante: --pdf"));
    // Made absolute before the session opens, so a relative name refers to the directory the
    // command was started in: "r.pdf" started in /tmp gives /tmp/r.pdf.
    const QString fileName = QFileInfo(call.Value(QStringLiteral("pdf"))).absoluteFilePath();

    // The callback refers to local variables, so the opener has to run it before returning; its
    // result becomes the exit status.
    return openSession(call, [&](TdmdazConnessione& connection, TEmScriptedUserPort& port) {
        QTextStream& out = call.Out();
        try {
            if (const QString refusal = VorCli::StartRefusal(connection, port); !refusal.isEmpty()) {
                out << refusal << "\n";
                return 1;
            }
            WritePeriods(*id, fileName);
            out << QDir::toNativeSeparators(fileName) << "\n";
            return 0;
        } catch (const EPesWarning& e) {
            // Any EPesWarning ends here with 2, whether from the search for the declaration or
            // from the export.
            out << e.Message() << "\n";
            return 2;
        } catch (const EEmError& e) {
            // No return here: this handler and the next one fall through to the common status 1.
            out << e.Message() << "\n";
        } catch (const std::exception& e) {
            out << QString::fromUtf8(e.what()) << "\n";
        }
        return 1;
    });
}

}  // namespace

// The handler keeps its own copy of the opener, because it is called after this function has
// returned.
void AddCommands(VorCli::TVorCliCommands& commands, VorCliFileTele::TVorCliSessionOpener openSession) {
    VorCli::TVorCliOption pdf{QStringLiteral("pdf"), QStringLiteral("FILE"), QStringLiteral("file"),
                              QStringLiteral("il file PDF da scrivere (uno esistente viene sostituito)")};
    pdf.required = true;
    commands.Add({.name = QStringLiteral("periodi"),
                  .summary = QStringLiteral("scrive il report dei periodi di una dichiarazione in PDF"),
                  .description = QStringLiteral("Il report di \"Stampa periodi\": la dichiarazione con i suoi periodi "
                                                "e le qualifiche ulteriori; si stampa il percorso del file. Il database "
                                                "viene solo letto. Stato di uscita: 0 fatto, 2 dichiarazione "
                                                "sconosciuta (il motivo è stampato), 1 esecuzione non riuscita."),
                  .arguments = {{QStringLiteral("ID"), QStringLiteral("numero della dichiarazione (ITFRID)")}},
                  .options = {pdf},
                  // Laying out the report needs the fonts of the graphical application.
                  .widgets = true,
                  .readOnly = true,
                  .handler = [openSession](const TVorCliCall& call) { return Periods(call, openSession); }});
}

}  // namespace VorCliReport
