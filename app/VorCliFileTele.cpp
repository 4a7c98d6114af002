/*
 * Lists the register of telematic files, records their sending data and deletes them, as batch
 * commands. Arguments are checked first; the work then goes as a function to the session opener,
 * which supplies a connection and a scripted port. The two changing commands share one runner that
 * opens the register, performs the operation on a located file and turns exceptions into an exit
 * status. They work through the desktop's register frame, so its questions and dialog must have
 * their answers registered on the port before the frame is asked to act. The listing reads the
 * same register through one column table for both JSON and text.
 */
#include "VorCliFileTele.h"

#include "DateHelpers.h"
#include "DazMConnessione.h"
#include "EmExceptions.h"
#include "EmScriptedUserPort.h"
#include "PesUExceptions.h"
#include "VorCliCommands.h"
#include "VorCliDichiarazioni.h"
#include "VorCliStart.h"
#include "VorRFileTele.h"
#include "vorFDataInvio.h"

#include <QDateEdit>
#include <QJsonDocument>
#include <QLineEdit>
#include <QTextStream>
#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace VorCliFileTele {

namespace {

using VorCli::TVorCliCall;

// One column of the register: the dataset field it reads, the heading for the text table and the
// alignment. JSON uses the field name as key and ignores the other two.
struct TRegisterColumn {
    const char* field;
    const char* title;
    bool right;  // numbers
};
// Both output forms walk this array, so a column added here appears in both, and the array size
// must be changed with it. The order shows in the text table; a QJsonObject keeps its keys sorted
// by name instead.
constexpr std::array<TRegisterColumn, 7> kColumns = {{
    {"ITFRTID", "ID", true},
    {"DTFRTCREAZIONE", "Creazione", false},
    {"STFRTNOMEFILEEXP", "Nome file", false},
    {"DTFRTINVIO", "Data invio", false},
    {"STFRTPROTOCOLLO", "Protocollo", false},
    {"STFRVERSIONE", "Versione", false},
    {"NDICHIARAZIONI", "Dichiarazioni", true},
}};

using VorCliDichiarazioni::CellText;

QString Day(const QDate& date) {
    return date.toString(QStringLiteral("dd/MM/yyyy"));
}

// The file named by the call's first argument, in the open register; EPesWarning when there is none.
void RequireFile(TfrVorFileTele& frame, qint64 fileId) {
    // On success the frame stands on the file, and the callers rely on that when they read its
    // name and change it. The exception type matters: OnRegister turns EPesWarning into status 2,
    // a refusal, and not into 1.
    if (!frame.LocateFile(fileId))
        throw EPesWarning(QStringLiteral("File telematico %1 non trovato").arg(fileId));
}

// Starts the modules and runs the operation on the opened register: 0 when done, 2 when the file
// was refused (the reason printed), 1 when the run failed.
int OnRegister(const TVorCliCall& call, TdmdazConnessione& connection, TEmScriptedUserPort& port,
               const std::function<QString(TfrVorFileTele&)>& operation) {
    QTextStream& out = call.Out();
    try {
        // A failed start returns 1 before the frame exists, so the operation is not called.
        if (const QString refusal = VorCli::StartRefusal(connection, port); !refusal.isEmpty()) {
            out << refusal << "\n";
            return 1;
        }
        TfrVorFileTele frame;
        frame.OpenFiles();
        // The operation returns its success message and signals failure by throwing, so reaching
        // the return below means that the work was done.
        out << operation(frame) << "\n";
        return 0;
    } catch (const EPesWarning& e) {
        // Caught ahead of the general errors so that a refusal, such as an unknown file number,
        // gives 2. The handlers after this one print their message and fall through to the shared
        // return of 1.
        out << e.Message() << "\n";
        return 2;
    } catch (const EEmError& e) {
        out << e.Message() << "\n";
    } catch (const std::exception& e) {
        out << QString::fromUtf8(e.what()) << "\n";
    }
    return 1;
}

int Register(const TVorCliCall& call, TdmdazConnessione& connection) {
    QTextStream& out = call.Out();
    QTextStream& err = call.Err();
    const bool json = call.IsSet(QStringLiteral("json"));
    try {
        // Both conditions are needed to go on: the preparation must report success and the main
        // connection must actually be open before the frame reads from it.
        if (!connection.ConnectAndPrepare() || !connection.xqoMain.Connected()) {
            // The reason was shown through the port, which writes it to the error stream.
            err << "Avvio non riuscito\n";
            return 1;
        }
        TfrVorFileTele frame;
        frame.OpenFiles();
        TEmClientDataSet& files = *frame.dsMain();
        // With an empty register the JSON form is still a valid document, an empty array, and the
        // table consists of its heading line. toJson gives UTF-8 bytes, which QTextStream decodes
        // before writing.
        if (json)
            out << QJsonDocument(RegisterJson(files)).toJson(QJsonDocument::Indented);
        else
            out << RegisterTable(files);
        frame.CloseData();
        return 0;
    } catch (const EEmError& e) {
        err << e.Message() << "\n";
    } catch (const std::exception& e) {
        err << QString::fromUtf8(e.what()) << "\n";
    }
    return 1;
}

// Writes the usage error itself, so a caller that gets no value has just to return the command's
// usage status. Both callers do this before opening a session.
std::optional<qint64> FileId(const TVorCliCall& call) {
    const std::optional<qint64> id = VorCli::PositiveNumber(call.Argument(0));
    if (!id)
        call.UsageError(QStringLiteral("Numero di file non valido: %1").arg(call.Argument(0)));
    return id;
}

// The whole command line is checked before openSession, so a wrong date or protocol costs no
// connection and changes nothing. Each refusal returns the status that UsageError gives.
int Sending(const TVorCliCall& call, const TVorCliSessionOpener& openSession) {
    const std::optional<qint64> id = FileId(call);
    if (!id)
        return call.Command().usageStatus;
    for (const char* name : {"data", "protocollo"}) {
        if (!call.IsSet(QString::fromLatin1(name)))
            return call.UsageError(QStringLiteral("Opzione mancante: --%1").arg(QString::fromLatin1(name)));
    }
    const QString dateText = call.Value(QStringLiteral("data"));
    const QDate date = QDate::fromString(dateText, QStringLiteral("yyyy-MM-dd"));
    // The fixed format refuses "30/06/2025", and "2025-02-30" fails because there is no such day.
    // A date that parses but is not after the zero date is refused too, since that value stands
    // for no date in the register.
    if (!date.isValid() || date <= EmDate::ZeroDate())
        return call.UsageError(QStringLiteral("Data di invio non valida (AAAA-MM-GG): %1").arg(dateText));
    // Trimmed before both tests: a protocol made of blanks counts as empty, and surrounding blanks
    // do not use up the permitted length. A text of exactly kProtocolLength characters passes.
    const QString protocol = call.Value(QStringLiteral("protocollo")).trimmed();
    if (protocol.isEmpty())
        return call.UsageError(QStringLiteral("Protocollo di invio vuoto"));
    if (protocol.size() > TfmVorDataInvio::kProtocolLength)
        return call.UsageError(QStringLiteral("Protocollo di invio troppo lungo: al massimo %1 caratteri")
                                   .arg(TfmVorDataInvio::kProtocolLength));

    // The lambdas capture id, date and protocol by reference, so the work has to run before
    // openSession returns; its result is the exit status, which fits that. A stored or delayed
    // call would read variables that no longer exist.
    return openSession(call, [&](TdmdazConnessione& connection, TEmScriptedUserPort& port) {
        // The dialog filled as the operator would, then confirmed.
        port.AcceptDialog(QStringLiteral("TfmVorDataInvio"), [&](QDialog& dialog) {
            // A dialog of another class is answered with 0, which does not confirm it; 1 confirms
            // the dialog after both fields are filled.
            auto* ask = qobject_cast<TfmVorDataInvio*>(&dialog);
            if (!ask)
                return 0;
            ask->deInvio()->setDate(date);
            ask->edProto()->setText(protocol);
            return 1;
        });
        return OnRegister(call, connection, port, [&](TfrVorFileTele& frame) {
            RequireFile(frame, *id);
            // The name is read while the frame stands on the located file and is kept for both the
            // failure and the success message.
            const QString name = frame.CurrentFileName();
            // A false result means the data were not recorded. EEmError makes that status 1, a
            // failed run, whereas a refusal raised as EPesWarning inside the call gives 2.
            if (!frame.SetSendingData())
                throw EEmError(QStringLiteral("Dati di invio del file %1 non registrati").arg(name));
            // The three texts are passed in one arg call, which replaces the markers in a single
            // pass; with chained calls a "%2" inside the file name would itself be replaced.
            return QStringLiteral("File %1: inviato il %2 con protocollo %3").arg(name, Day(date), protocol);
        });
    });
}

int Deletion(const TVorCliCall& call, const TVorCliSessionOpener& openSession) {
    const std::optional<qint64> id = FileId(call);
    if (!id)
        return call.Command().usageStatus;
    return openSession(call, [&](TdmdazConnessione& connection, TEmScriptedUserPort& port) {
        return OnRegister(call, connection, port, [&](TfrVorFileTele& frame) {
            RequireFile(frame, *id);
            // Name and number of declarations must be read before Delete, because afterwards the
            // row they come from is gone and the final message still needs them.
            const QString name = frame.CurrentFileName();
            const qint64 declarations = frame.dsMain()->FieldByName(QStringLiteral("NDICHIARAZIONI"))->AsInteger();
            // The operator's confirmation, for this file only; a sent file is refused before it.
            port.AddRule(TfrVorFileTele::DeleteQuestion(), mrYes, 1);
            frame.dsMain()->Delete();
            // The file is looked up again after Delete, so a deletion that ended without an
            // exception but left the row in place is reported with status 1 and not as done.
            if (frame.LocateFile(*id))
                throw EEmError(QStringLiteral("Eliminazione del file %1 non riuscita").arg(name));
            return QStringLiteral("File %1 eliminato: %2 dichiarazioni di nuovo disponibili per un nuovo file")
                .arg(name)
                .arg(declarations);
        });
    });
}

}  // namespace

// Rows keep the dataset's own order. The loop moves the shared cursor from the first row to past
// the last, so a caller that needs a current row must locate it again.
QJsonArray RegisterJson(TEmClientDataSet& files) {
    QJsonArray array;
    for (files.First(); !files.Eof(); files.Next()) {
        QJsonObject object;
        for (const TRegisterColumn& column : kColumns) {
            const QString name = QString::fromLatin1(column.field);
            object.insert(name, VorCliDichiarazioni::FieldJson(*files.FieldByName(name)));
        }
        array.append(object);
    }
    return array;
}

// The headings go in as the first line, so they count towards the column widths like the other
// cells. The alignment list is filled in the same pass as the titles and thus matches the cells by
// position. The cursor ends past the last row here as well.
QString RegisterTable(TEmClientDataSet& files) {
    QList<QStringList> lines;
    QStringList titles;
    QList<bool> right;
    for (const TRegisterColumn& column : kColumns) {
        titles << QString::fromUtf8(column.title);
        right << column.right;
    }
    lines << titles;
    for (files.First(); !files.Eof(); files.Next()) {
        QStringList cells;
        for (const TRegisterColumn& column : kColumns)
            cells << CellText(*files.FieldByName(QString::fromLatin1(column.field)));
        lines << cells;
    }
    return VorCliDichiarazioni::TextTable(lines, right);
}

// The opener is taken by value and copied into the handlers, because they are called after this
// function has returned and a reference to the parameter would no longer be valid.
void AddCommands(VorCli::TVorCliCommands& commands, TVorCliSessionOpener openSession) {
    const VorCli::TVorCliArgument file{QStringLiteral("ID"), QStringLiteral("numero del file telematico (ITFRTID)")};
    // Builds the mandatory options of "invio", marking them as required. The --json option of
    // "file" is written out directly instead, because it may be left out.
    const auto option = [](const char* name, const char* valueName, const char* valueNoun, const char* description) {
        VorCli::TVorCliOption o{QString::fromUtf8(name), QString::fromUtf8(valueName), QString::fromUtf8(valueNoun),
                                QString::fromUtf8(description)};
        o.required = true;
        return o;
    };
    commands.Add({.name = QStringLiteral("file"),
                  .summary = QStringLiteral("elenca i file telematici prodotti"),
                  .description = QStringLiteral("Per ogni file: numero, data di creazione, nome, data e protocollo di "
                                                "invio, versione del tracciato e numero di dichiarazioni contenute. "
                                                "Come tabella, oppure come JSON con --json."),
                  .options = {{QStringLiteral("json"), QString(), QString(),
                               QStringLiteral("scrive l'elenco come JSON invece che come tabella")}},
                  .widgets = true,
                  .readOnly = true,
                  .handler = [openSession](const TVorCliCall& call) {
                      // The listing asks the operator nothing, so the port is not named and no
                      // answers are registered on it.
                      return openSession(call, [&call](TdmdazConnessione& connection, TEmScriptedUserPort&) {
                          return Register(call, connection);
                      });
                  }});
    commands.Add({.name = QStringLiteral("invio"),
                  .summary = QStringLiteral("registra la data e il protocollo di invio di un file telematico"),
                  .description = QStringLiteral("Come \"Imposta dati invio\" di \"Gestione file\": da quel momento il "
                                                "file non può più essere eliminato; i dati di un file già inviato "
                                                "vengono corretti. Stato di uscita: 0 fatto, 2 uso errato o file "
                                                "rifiutato (il motivo è stampato), 1 esecuzione non riuscita."),
                  .arguments = {file},
                  .options = {option("data", "AAAA-MM-GG", "data", "data di invio del file"),
                              option("protocollo", "P", "protocollo", "protocollo dell'invio (al massimo 30 caratteri)")},
                  .widgets = true,
                  .handler = [openSession](const TVorCliCall& call) { return Sending(call, openSession); }});
    commands.Add({.name = QStringLiteral("elimina-file"),
                  .summary = QStringLiteral("elimina un file telematico non inviato"),
                  .description = QStringLiteral("Le sue dichiarazioni tornano disponibili per un nuovo file. Un file "
                                                "con la data di invio non viene eliminato. Stato di uscita: 0 fatto, "
                                                "2 file rifiutato (il motivo è stampato), 1 esecuzione non riuscita."),
                  .arguments = {file},
                  .widgets = true,
                  .handler = [openSession](const TVorCliCall& call) { return Deletion(call, openSession); }});
}

}  // namespace VorCliFileTele
