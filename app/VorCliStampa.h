#pragma once
// velmora-cli stampa: the print dialog "Stampa TFR" without windows.
//
//   stampa --tfr 1|2 [--id ID]... [--cartaceo] [--cartella DIR]
//
// Drives the desktop's own print dialog (TfmVorPdf) through the scripted user port: the
// declarations of the form given with --id (all of them when none is given), "Segna inviato come
// cartaceo" with --cartaceo, then OK. Each declaration becomes one PDF file, in the print folder
// usr/StampaTfr/ or in DIR; the path of each file is printed, one a line. Exit status: 0 done,
// 2 a declaration refused (the reason printed with the employee), 1 the run failed (bad options,
// no database, an --id not in the list, a failure that names no employee).
#include "VorCliFileTele.h"

namespace VorCli {
class TVorCliCommands;
}  // namespace VorCli

namespace VorCliStampa {

// Adds the command to the program's table; `openSession` opens the program's batch session.
void AddCommands(VorCli::TVorCliCommands& commands, VorCliFileTele::TVorCliSessionOpener openSession);

}  // namespace VorCliStampa
