#pragma once
// velmora-cli crea-file and decodifica: the telematic file without windows.
//
// crea-file drives the desktop's own file-creation dialog (TfmvorFile2012) through the scripted
// user port: the declarations of the form --tfr that the dialog lists (those given with --id, all
// of them when none is given), the contact person --referente when given, then OK. It prints the
// path of the file created. Exit status: 0 created, 2 refused (the message, with the employee), 1
// the run itself failed (bad options, no database, an --id not in the list, a database error).
// With --prova every check runs on every picked declaration and every problem is listed; nothing
// is written or changed; 0 when the file could be created.
//
// decodifica PATH writes the field-by-field log of a produced file into the log folder and prints
// the log's path.
namespace VorCli {
class TVorCliCommands;
}

namespace VorCliFileCrea {

// Adds crea-file and decodifica to the batch program's commands.
void AddCommands(VorCli::TVorCliCommands& commands);

}  // namespace VorCliFileCrea
