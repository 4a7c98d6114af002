#pragma once
// velmora-cli modifica-periodo ITFRPID --campo NOME --valore V: the manual correction of one amount
// of a period row without windows. It drives the declaration list and its "Modifica valori" dialog
// through the scripted user port, so the correction is written with the recomputed form totals and
// the activity-log row, all together or not at all.
//
// Exit status: 0 done, 2 refused (the reason printed: an unknown period, a declaration that cannot
// be corrected, a field that cannot be corrected, an unpaid absence, a value that is no valid
// amount), 1 the run itself failed (no database, a database error: nothing was written).
namespace VorCli {
class TVorCliCommands;
}

namespace VorCliPeriodo {

void AddCommands(VorCli::TVorCliCommands& commands);

}  // namespace VorCliPeriodo
