#pragma once
// The telematic file commands of the batch program, run through the window "Gestione file"'s own
// register frame and dialog with the scripted port answering for the operator:
//
//   file [--json]                             the register: key, creation date, name, sending date,
//                                             protocol, layout version and number of declarations,
//                                             as an aligned table or a JSON array of objects
//   invio ID --data AAAA-MM-GG --protocollo P records the sending data of a file, as "Imposta dati
//                                             invio" does (a sent file's data can be corrected)
//   elimina-file ID                           deletes a file that was not sent; its declarations are
//                                             free again
//
// Exit status: 0 done, 2 wrong usage or a refused file (unknown, or already sent: the reason
// printed), 1 the run failed. Data goes to the output stream, messages to the error stream.
#include <QJsonArray>
#include <QString>
#include <functional>

class TEmClientDataSet;
class TEmScriptedUserPort;
class TdmdazConnessione;

namespace VorCli {
class TVorCliCall;
class TVorCliCommands;
}  // namespace VorCli

namespace VorCliFileTele {

// The work of a command on the program's started-up modules; its exit status.
using TVorCliSessionWork = std::function<int(TdmdazConnessione& connection, TEmScriptedUserPort& port)>;
// Opens the program's batch session for the call (the one every command uses) and runs the work.
using TVorCliSessionOpener = std::function<int(const VorCli::TVorCliCall& call, const TVorCliSessionWork& work)>;

// Adds the three commands to the program's table.
void AddCommands(VorCli::TVorCliCommands& commands, TVorCliSessionOpener openSession);

// The register as JSON: per file ITFRTID, DTFRTCREAZIONE, STFRTNOMEFILEEXP, DTFRTINVIO,
// STFRTPROTOCOLLO, STFRVERSIONE and NDICHIARAZIONI.
QJsonArray RegisterJson(TEmClientDataSet& files);
// The same columns as a table: a header line, then one line per file, dates as dd/mm/yyyy.
QString RegisterTable(TEmClientDataSet& files);

}  // namespace VorCliFileTele
