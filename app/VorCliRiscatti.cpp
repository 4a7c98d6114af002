/*
 * Lists the redemptions of one declaration as a text table or as JSON. AddCommands registers Run
 * as the handler. Run refuses a bad number before it touches the database, then connects, checks
 * that the declaration exists and reads its rows through the frame TfrVorTfrRiscatti. While it
 * runs, a scripted user port stands in for the operator and echoes its messages to the error
 * stream.
 */
#include "VorCliRiscatti.h"

#include "DazMConnessione.h"
#include "DazMParams.h"
#include "DazUUtil.h"
#include "EmDataSetModel.h"
#include "EmExceptions.h"
#include "EmSQLQuery.h"
#include "EmScriptedUserPort.h"
#include "VorCliCommands.h"
#include "VorCliDichiarazioni.h"
#include "VorRTfrRiscatti.h"

#include <QJsonDocument>
#include <QTextStream>
#include <algorithm>

namespace VorCliRiscatti {

namespace {

using VorCli::TVorCliCall;

using VorCli::ErrorText;

// Looks for the header row by its key, so that an unknown declaration (status 2) can be told from
// one without redemptions, whose list is just as empty but ends with status 0.
bool DeclarationExists(qint64 id) {
    TEmSQLQuery header;
    TDazUtil::LoadCommand(QStringLiteral("QRY_TTFR_DIC"), header, QStringLiteral("EXECUTE"));
    header.ParamByName(QStringLiteral("ITFRID")).SetAsInteger(id);
    header.Open();
    const bool found = !header.IsEmpty();
    header.Close();
    return found;
}

// The list of the frame as text: its column titles, then its rows as the grid shows them, each
// column as wide as its widest cell, without trailing blanks.
QString Table(const TEmDataSetModel& model) {
    const int columns = model.columnCount();
    QList<QStringList> lines;
    QStringList titles;
    for (int c = 0; c < columns; ++c)
        titles << model.headerData(c, Qt::Horizontal).toString();
    // The titles go in as the first line, so the list passed to TextTable has one entry even when
    // the model has no rows.
    lines << titles;
    for (int r = 0; r < model.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < columns; ++c)
            cells << model.data(model.index(r, c)).toString();
        lines << cells;
    }
    return VorCliDichiarazioni::TextTable(lines, QList<bool>(columns, false));
}

int Run(const TVorCliCall& call) {
    const std::optional<qint64> id = VorCli::PositiveNumber(call.Argument(0));
    if (!id)
        return call.UsageError(QStringLiteral("Numero di dichiarazione non valido: %1").arg(call.Argument(0)));
    QTextStream& out = call.Out();
    QTextStream& err = call.Err();
    // Declared before the data modules and therefore destroyed after them, so the port is still in
    // scope while the modules are torn down.
    TEmScriptedUserPort port;
    TEmUserPortScope scope(port);
    port.SetEcho(&err);
    TdmdazConnessione connection;
    TdmDazParams params;
    // The flag comes from the command's own entry, where AddCommands sets readOnly to true, and it
    // is set before the connection is opened.
    connection.SetReadOnly(call.Command().readOnly);
    try {
        TDazUtil::CheckInstallationRoot();
        connection.DataModuleCreate();
        params.DataModuleCreate();
        // The number of messages before the start. If it has not grown after a failed start, no
        // reason was echoed and the fixed text is printed instead.
        const qsizetype before = port.Messages().size();
        if (!connection.ConnectAndPrepare() || !connection.xqoMain.Connected()) {
            // The reason was echoed with the other messages; a start without one still says so.
            if (port.Messages().size() == before)
                err << "Avvio non riuscito\n";
            return 1;
        }
        if (!DeclarationExists(*id)) {
            err << QStringLiteral("Dichiarazione %1 non trovata").arg(*id) << "\n";
            return 2;
        }
        TfrVorTfrRiscatti frame;
        // The read-only mode and the declaration key are set before the list is opened.
        frame.SetReadOnly(true);
        frame.SetDeclarationKey(*id);
        frame.OpenRedemptionList(QStringLiteral("ITFRID"), *id);
        if (call.IsSet(QStringLiteral("json")))
            out << QJsonDocument(VorCliDichiarazioni::RowsJson(*frame.xqcMain())).toJson(QJsonDocument::Indented);
        else
            out << Table(*frame.Model());
        frame.xqcMain()->Close();
        return 0;
    } catch (const std::exception& e) {
        err << ErrorText(e) << "\n";
        return 1;
    }
}

}  // namespace

void AddCommands(VorCli::TVorCliCommands& commands) {
    commands.Add({.name = QStringLiteral("riscatti"),
                  .summary = QStringLiteral("elenca i riscatti di una dichiarazione"),
                  .description = QStringLiteral(
                      "Come tabella con le colonne dell'elenco di \"Gestione riscatti\", oppure come JSON con "
                      "tutte le colonne con --json; non modifica nulla. Stato di uscita: 0 fatto, 2 "
                      "dichiarazione sconosciuta, 1 esecuzione non riuscita."),
                  .arguments = {{QStringLiteral("ID"), QStringLiteral("numero della dichiarazione (ITFRID)")}},
                  .options = {{QStringLiteral("json"), QString(), QString(),
                               QStringLiteral("scrive i riscatti come JSON invece che come tabella")}},
                  .widgets = true,
                  .readOnly = true,
                  .handler = Run});
}

}  // namespace VorCliRiscatti
