#pragma once
// The start of a batch command's session: the connection and the preparation of the database.
#include <QString>

class TdmdazConnessione;
class TEmScriptedUserPort;

namespace VorCli {

// Connects and prepares the database. Empty when the start succeeded; otherwise its reason: the
// first message the start showed through the port, or "Avvio non riuscito" when it showed none.
// Errors of the preparation propagate, as from ConnectAndPrepare.
QString StartRefusal(TdmdazConnessione& connection, TEmScriptedUserPort& port);

}  // namespace VorCli
