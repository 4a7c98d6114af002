#pragma once
// velmora-cli riscatti ID [--json]: the redemptions of one declaration, read through the frame of
// the dialog "Gestione riscatti" (the same statement and columns). It only reads.
//
// Without --json a table with the columns of the dialog's list ("Periodo dal", "al",
// "Posizione num.", "Delib. num.", "del", "Num. Rate") as the list shows them; with --json an array
// with every column of each redemption (the value rules of "dichiarazioni --json"). Exit status:
// 0 done (also with no redemptions), 2 unknown declaration or wrong usage, 1 the run itself failed.
namespace VorCli {
class TVorCliCommands;
}

namespace VorCliRiscatti {

void AddCommands(VorCli::TVorCliCommands& commands);

}  // namespace VorCliRiscatti
