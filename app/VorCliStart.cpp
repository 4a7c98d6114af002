/*
 * Opens the database for a batch command and turns a failed start into one line of text that the
 * command can print.
 */
#include "VorCliStart.h"

#include "DazMConnessione.h"
#include "EmScriptedUserPort.h"

namespace VorCli {

QString StartRefusal(TdmdazConnessione& connection, TEmScriptedUserPort& port) {
    const qsizetype before = port.Messages().size();
    if (connection.ConnectAndPrepare() && connection.xqoMain.Connected())
        return QString();
    const QList<TEmUserMessage>& messages = port.Messages();
    // The count taken before the start is also the index of the first new message: with 2 old
    // messages, the reason is at(2).
    return messages.size() > before ? messages.at(before).text : QStringLiteral("Avvio non riuscito");
}

}  // namespace VorCli
