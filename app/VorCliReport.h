#pragma once
// The periods report in the batch program:
//
//   periodi ID --pdf FILE   writes the periods report of the declaration ("Stampa periodi" of the
//                           declaration list) as a PDF file and prints the file's path
//
// The file is written whole or not at all (a temporary file renamed at the end). The command only
// reads the database. Exit status: 0 done, 2 wrong usage or an unknown declaration (the reason
// printed), 1 the run failed (start-up, template, writing the file).
#include "VorCliFileTele.h"

namespace VorCli {
class TVorCliCommands;
}  // namespace VorCli

namespace VorCliReport {

// Adds the command to the program's table; `openSession` opens the program's batch session.
void AddCommands(VorCli::TVorCliCommands& commands, VorCliFileTele::TVorCliSessionOpener openSession);

}  // namespace VorCliReport
