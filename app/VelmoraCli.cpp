// The batch program: runs the system's operations without windows. Messages and questions go to
// the scripted user port, which prints them.
#include "DazCParametri.h"
#include "DazMConnessione.h"
#include "DazMParams.h"
#include "DazSchema.h"
#include "DazUUtil.h"
#include "EmExceptions.h"
#include "EmScriptedUserPort.h"
#include "PesCAnno.h"
#include "PesCQueryText.h"
#include "PesUExceptions.h"
#include "VorApplication.h"
#include "VorCliCommands.h"
#include "VorCliDichiarazioni.h"
#include "VorCliFileTele.h"
#include "VorCliFileCrea.h"
#include "VorCliImport.h"
#include "VorCliReport.h"
#include "VorCliRiscatti.h"
#include "VorCliPeriodo.h"
#include "VorCliStampa.h"
#include "VorDemoSchool.h"
#include "VorFMostraGiorni.h"
#include "VorMCalcolaTfr.h"
#include "VorUDichiarazioni.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTextStream>
#include <functional>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

using namespace VorCli;

// A step of the module creation: its error is reported and the start goes on.
void Reported(const std::function<void()>& step) {
    // Only exceptions derived from std::exception are stopped here; any other type would leave the
    // CliSession constructor and no session would exist.
    try {
        step();
    } catch (const std::exception& e) {
        DazReportError(e);
    }
}

// The modules of a batch run in their start-up order, with the scripted port that answers for the
// operator and echoes every message to the error stream. A read-only session opens the database
// without writing (the command table's readOnly).
struct CliSession {
    // Members are built in declaration order before this body runs, so the port is already in
    // scope when the two modules are constructed. The stream passed as err is kept by address as
    // the echo target and therefore has to outlive the session.
    explicit CliSession(QTextStream& err, bool readOnly = false) : scope(port) {
        // The echo is set before the modules are created, so that messages raised by their
        // creation already reach the error stream.
        port.SetEcho(&err);
        // The mode has to be chosen before DataModuleCreate and before a command calls
        // ConnectAndPrepare, so that no step runs on a connection still set for writing.
        connection.SetReadOnly(readOnly);
        // Each creation has its own Reported call, so a failure in the connection module does not
        // keep the parameters module from being created. The constructor therefore completes even
        // after an error, and commands have to judge the start by ConnectAndPrepare and not by the
        // existence of a session.
        Reported([this] { connection.DataModuleCreate(); });
        Reported([this] { params.DataModuleCreate(); });
    }
    // The order of these four members matters. The scope needs a constructed port, and the modules
    // come after both; destruction runs backwards, so params and connection go away while the port
    // is still in scope, and the port itself goes last. Moving the port below the scope would hand
    // the scope an object not yet constructed.
    TEmScriptedUserPort port;
    TEmUserPortScope scope;
    TdmdazConnessione connection;
    TdmDazParams params;
};

// Nothing is read from or created in a folder that is not an installation root: false after
// writing the refusal. Checked once the command line is known to be right.
bool RootUsable(const TVorCliCall& call) {
    // Only EEmError counts as a refusal and becomes false; another exception passes through to the
    // caller. The callers in this file answer false with exit status 1.
    try {
        TDazUtil::CheckInstallationRoot();
        return true;
    } catch (const EEmError& e) {
        // The refusal goes to the error stream, unlike the failures of demo and init, which are
        // printed on the normal output.
        call.Err() << e.Message() << "\n";
    }
    return false;
}

// The text of a choice of a parameter (the description the parameters dialog shows); empty when
// the parameter has no such choice.
QString ChoiceText(TEmParamManager& manager, const QString& key, qint64 id) {
    // Linear search by key, then by id within the choices of the matching definition. The first
    // match wins. For example, asking for the school year key with id 7 skips every definition
    // with another key and returns the text of the choice whose key is 7.
    for (const TEmParamDef& def : manager.Definitions()) {
        if (def.key != key)
            continue;
        for (const TEmEnumValue& choice : manager.Choices(def)) {
            if (choice.key == id)
                return choice.text;
        }
    }
    // An unknown key and an id that is not among the choices both end here, so a caller can't tell
    // them apart. Verifica falls back to the bare number for the school year, while for the school
    // it prints the number in front of the text anyway.
    return QString();
}

// Creates the database of the settings with the demo school; an existing one only with --force.
int Demo(const TVorCliCall& call) {
    QTextStream& out = call.Out();
    // Without the option this is false and CreateDemoDatabase decides what to do about an existing
    // database; its refusal arrives as an exception and is printed below.
    const bool force = call.IsSet(QStringLiteral("force"));
    if (!RootUsable(call))
        return 1;
    try {
        const QString database = VorDemo::CreateDemoDatabase(force);
        out << "Scuola dimostrativa creata nel database \"" << database << "\"\n";
        return 0;
    } catch (const EEmError& e) {
        // Both handlers fall through to the common status 1. EEmError carries its text as a
        // QString, while what() gives bytes that are read as UTF-8 to keep accented letters.
        out << e.Message() << "\n";
    } catch (const std::exception& e) {
        out << QString::fromUtf8(e.what()) << "\n";
    }
    return 1;
}

// Performs the complete start-up and reports on it: OK followed by year, school year and school
// with status 0, or a single line with the reason and status 1. The normal output carries just
// this result, while the messages shown on the way are echoed to the error stream by the session.
int Verifica(const TVorCliCall& call) {
    QTextStream& out = call.Out();
    QTextStream& err = call.Err();
    if (!RootUsable(call))
        return 1;
    CliSession session(err);
    TEmScriptedUserPort& port = session.port;
    TdmdazConnessione& connection = session.connection;
    TdmDazParams& params = session.params;

    // The reason of a failed start is the first message the connection step showed (the messages
    // of the module creation come before it and are echoed like every other).
    const qsizetype before = port.Messages().size();
    // Stays false when ConnectAndPrepare throws, so an exception and a plain refusal go through
    // the same check below.
    bool started = false;
    try {
        started = connection.ConnectAndPrepare();
    } catch (const std::exception& e) {
        DazReportError(e);
    }
    // Picks the line to print and gives status 1. With two messages from the module creation,
    // before is 2, so the message at index 2, the first one the connection step added, is printed.
    // If that step added none, the last creation message is used, and with no messages at all the
    // fixed text remains.
    const auto failed = [&]() {
        const QList<TEmUserMessage>& messages = port.Messages();
        QString text = QStringLiteral("Avvio non riuscito");
        if (messages.size() > before)
            text = messages.at(before).text;
        else if (!messages.isEmpty())
            text = messages.last().text;
        out << text << "\n";
        return 1;
    };
    // The order of the tests matters: the current financial year is consulted only after the start
    // succeeded and the connection is open. An id of 0 counts as no current year, so a start that
    // connects but leaves no year selected is still reported as failed.
    if (!started || !connection.xqoMain.Connected() || CurrentFinancialYear().Id() == 0)
        return failed();

    // Reading the parameters can still throw after a successful start; such an error is reported
    // and turns the result into a failure.
    try {
        TEmParamManager& manager = params.xpmEmuParams;
        const TdazAnnoFinanziario& anf = CurrentFinancialYear();
        const TpesAnnoScolastico& ans = CurrentSchoolYear();
        // The parameter is read as text and then converted; toLongLong gives 0 for empty or
        // non-numeric text, so the school line would show 0 instead of stopping the command.
        const qint64 school = manager.GetParams(QString::fromLatin1(TdmDazParams::kDwgKey)).toString().toLongLong();
        QString schoolYear = ChoiceText(manager, QString::fromLatin1(TdmDazParams::kAnsKey), ans.Id());
        // The year has no description among the choices, so its id is shown to keep the line from
        // being blank after the label.
        if (schoolYear.isEmpty())
            schoolYear = QString::number(ans.Id());
        // The locale is named explicitly, which keeps the printed dates independent of the
        // machine's settings. The fixed pattern gives, for example, 01/09/2024 for the first of
        // September 2024.
        const QLocale it(QLocale::Italian, QLocale::Italy);
        out << "OK\n"
            << "Esercizio finanziario: " << anf.Year() << " (" << it.toString(anf.StartDate(), QStringLiteral("dd/MM/yyyy"))
            << " - " << it.toString(anf.EndDate(), QStringLiteral("dd/MM/yyyy")) << ")\n"
            << "Anno scolastico: " << schoolYear << " (" << it.toString(ans.StartDate(), QStringLiteral("dd/MM/yyyy"))
            << " - " << it.toString(ans.EndDate(), QStringLiteral("dd/MM/yyyy")) << ")\n"
            << "Istituto: " << school << " " << ChoiceText(manager, QString::fromLatin1(TdmDazParams::kDwgKey), school)
            << "\n";
    } catch (const std::exception& e) {
        DazReportError(e);
        return failed();
    }
    return 0;
}

// Creates the database the settings name with the schema; a Velmora database is left as it is, and
// anything else is refused without writing to it.
int Init(const TVorCliCall& call) {
    QTextStream& out = call.Out();
    if (!RootUsable(call))
        return 1;
    try {
        const TEmConnectionParams params = DazParametri().ConnectionParams();
        // With SQLite the database is a file path and is shown with the platform's separators. For
        // another driver it is printed unchanged, since replacing slashes could alter a name that
        // is not a path.
        const QString name =
            params.driver == TEmDriverKind::SQLite ? QDir::toNativeSeparators(params.database) : params.database;
        // Both results end with status 0, so a script can run init again on a database that is
        // already prepared. A refusal comes as an exception and ends with 1.
        if (DazSchema::InitDatabase(params) == DazSchema::InitResult::AlreadyVelmora)
            out << "Il database \"" << name << "\" è già un database di Velmora: non viene modificato\n";
        else
            out << "Database di Velmora creato: " << name << "\n";
        return 0;
    } catch (const EEmError& e) {
        out << e.Message() << "\n";
    } catch (const std::exception& e) {
        out << QString::fromUtf8(e.what()) << "\n";
    }
    return 1;
}

// Runs an operation on one declaration after the start-up (connection, parameters, computation
// module): 0 when done, 2 when the declaration was refused (the reason printed), 1 when the run
// itself failed.
int OnDeclaration(const TVorCliCall& call, const std::function<QString(qint64)>& operation) {
    QTextStream& out = call.Out();
    QTextStream& err = call.Err();
    // The number is checked before the installation root and before the session, so a mistyped
    // argument is answered without opening anything. From here on the optional is known to hold a
    // value, which is what allows *id below.
    const std::optional<qint64> id = PositiveNumber(call.Argument(0));
    if (!id)
        return call.UsageError(QStringLiteral("Numero di dichiarazione non valido: %1").arg(call.Argument(0)));
    if (!RootUsable(call))
        return 1;
    CliSession session(err);
    TEmScriptedUserPort& port = session.port;
    TdmdazConnessione& connection = session.connection;
    // Declared after the session so that it is destroyed before it: the computation module goes
    // first, and the connection and port are still there while it is released. It stays empty
    // until the connection is open.
    std::unique_ptr<TdmVorCalcolaTfr> module;
    try {
        // A start can fail with or without a message. The last message is printed here when there
        // is one, otherwise the fixed text; this is status 1, because the declaration was not even
        // looked at.
        if (!connection.ConnectAndPrepare() || !connection.xqoMain.Connected()) {
            out << (port.Messages().isEmpty() ? QStringLiteral("Avvio non riuscito") : port.Messages().last().text)
                << "\n";
            return 1;
        }
        // Must exist before the operation is called, and must come after the connection check
        // because it is created for a connected session.
        module = std::make_unique<TdmVorCalcolaTfr>();
        // The operation does its work and returns the line to print. It signals a refusal by
        // throwing, so the confirmation is written only when it returned normally.
        out << operation(*id) << "\n";
        return 0;
    } catch (const EPesWarning& e) {
        out << e.Message() << "\n";
        return 2;
    } catch (const EEmError& e) {
        out << e.Message() << "\n";
    } catch (const std::exception& e) {
        out << QString::fromUtf8(e.what()) << "\n";
    }
    return 1;
}

// The program's commands, in the order the list of commands shows them. A usage error ends with 2,
// except where a command's scripts already rely on another status.
void AddCommands(TVorCliCommands& commands) {
    // These small builders keep the table below readable. Texts are converted with fromUtf8
    // because the Italian descriptions contain accented letters.
    const auto option = [](const char* name, const char* valueName, const char* valueNoun, const char* description) {
        return TVorCliOption{QString::fromUtf8(name), QString::fromUtf8(valueName), QString::fromUtf8(valueNoun),
                             QString::fromUtf8(description)};
    };
    // Leaves the value name and its noun empty, which is how an option without a value is
    // described, such as force, which Demo only asks about with IsSet.
    const auto flag = [](const char* name, const char* description) {
        return TVorCliOption{QString::fromUtf8(name), QString(), QString(), QString::fromUtf8(description)};
    };
    // Takes the option by value and returns the changed copy, so the builders can be nested:
    // required(option(...)) first describes the option and then marks it. The repeatable builder
    // works in the same way.
    const auto required = [](TVorCliOption o) {
        o.required = true;
        return o;
    };
    const auto repeatable = [](TVorCliOption o) {
        o.repeatable = true;
        return o;
    };
    const TVorCliArgument declaration{QStringLiteral("ID"), QStringLiteral("numero della dichiarazione (ITFRID)")};

    // The handler holds the table by reference, so the table must outlive its use; in main it is a
    // local that lives until the program ends. The list is composed when the command runs, and so
    // also includes the commands added after this one.
    commands.Add({.name = QStringLiteral("help"),
                  .summary = QStringLiteral("mostra l'elenco dei comandi o l'aiuto di un comando"),
                  .arguments = {{QStringLiteral("COMANDO"), QStringLiteral("il comando di cui mostrare l'aiuto"), true}},
                  .onRoot = false,
                  .handler = [&commands](const TVorCliCall& call) {
                      const QString name = call.Argument(0);
                      // The argument may be left out, and an empty name asks for the whole list. A
                      // name that is not found returns the status chosen by UnknownCommand.
                      if (name.isEmpty()) {
                          call.Out() << commands.Overview();
                          return 0;
                      }
                      const TVorCliCommand* command = commands.Find(name);
                      if (!command)
                          return commands.UnknownCommand(name, call.Err());
                      call.Out() << commands.Help(*command);
                      return 0;
                  }});
    commands.Add({.name = QStringLiteral("version"),
                  .summary = QStringLiteral("mostra la versione del programma"),
                  .onRoot = false,
                  .handler = [](const TVorCliCall& call) {
                      call.Out() << VELMORA_VERSION << "\n";
                      return 0;
                  }});
    commands.Add({.name = QStringLiteral("demo"),
                  .summary = QStringLiteral("crea il database con la scuola dimostrativa"),
                  .description = QStringLiteral("Il database è quello indicato dalle impostazioni, altrimenti "
                                                "usr/daz/velmora.sqlite; uno esistente viene sostituito solo con --force, e mai mentre "
                                                "un altro programma lo usa."),
                  .options = {flag("force", "sostituisce il database esistente, se è un database di Velmora")},
                  .handler = Demo});
    commands.Add({.name = QStringLiteral("verifica"),
                  .summary = QStringLiteral("esegue i controlli e la preparazione dell'avvio"),
                  .description = QStringLiteral("Mostra poi l'esercizio finanziario, l'anno scolastico e l'istituto "
                                                "correnti; lo stato di uscita è 0 solo se l'avvio riesce."),
                  .handler = Verifica});
    commands.Add({.name = QStringLiteral("init"),
                  .summary = QStringLiteral("crea il database vuoto con lo schema di Velmora"),
                  .description = QStringLiteral("Il database è quello indicato dalle impostazioni, altrimenti "
                                                "usr/daz/velmora.sqlite. Un database di Velmora esistente non viene "
                                                "modificato; un file o un database di altro tipo viene rifiutato senza "
                                                "scriverci."),
                  .handler = Init});
    commands.Add({.name = QStringLiteral("marca-cartaceo"),
                  .summary = QStringLiteral("segna una dichiarazione come inviata cartacea"),
                  .description = QStringLiteral("Solo una dichiarazione modificabile (in nessun file telematico e non "
                                                "già segnata). Stato di uscita: 0 fatto, 2 dichiarazione rifiutata (il "
                                                "motivo è stampato), 1 esecuzione non riuscita."),
                  .arguments = {declaration},
                  .handler = [](const TVorCliCall& call) {
                      // Two nested functions: the outer one receives the call, and the inner one
                      // receives the number that OnDeclaration has already checked. The sentence
                      // is built after MarkOnPaper returns, so a thrown refusal replaces it. The
                      // elimina command follows the same pattern.
                      return OnDeclaration(call, [](qint64 id) {
                          VorDichiarazioni::MarkOnPaper(id);
                          return QStringLiteral("Dichiarazione %1 segnata come inviata cartacea").arg(id);
                      });
                  }});
    commands.Add({.name = QStringLiteral("elimina"),
                  .summary = QStringLiteral("elimina una dichiarazione con i suoi periodi"),
                  .description = QStringLiteral("Solo una dichiarazione che non è in un file telematico. Stato di "
                                                "uscita: 0 fatto, 2 dichiarazione rifiutata (il motivo è stampato), 1 "
                                                "esecuzione non riuscita."),
                  .arguments = {declaration},
                  .handler = [](const TVorCliCall& call) {
                      return OnDeclaration(call, [](qint64 id) {
                          VorDichiarazioni::DeleteDeclaration(id);
                          return QStringLiteral("Dichiarazione %1 eliminata").arg(id);
                      });
                  }});
    // Shared by dichiarazioni and dichiarazione; Parse gets the call, from which the command can
    // be told. The options are parsed before the root is checked and the session opened, so a
    // usage error touches no database. Both commands are marked readOnly, and that mark is what
    // reaches the connection through the session.
    const auto listing = [](const TVorCliCall& call) {
        VorCliDichiarazioni::TVorCliListing listing;
        if (!listing.Parse(call))
            return call.Command().usageStatus;
        if (!RootUsable(call))
            return 1;
        CliSession session(call.Err(), call.Command().readOnly);
        return listing.Run(session.connection, call.Out(), call.Err());
    };
    commands.Add({.name = QStringLiteral("dichiarazioni"),
                  .summary = QStringLiteral("elenca le dichiarazioni memorizzate"),
                  .description = QStringLiteral("Come tabella, oppure come JSON con --json; con --tfr solo quelle di "
                                                "un modello. Legge soltanto: funziona anche mentre un altro programma "
                                                "scrive."),
                  .options = {option("tfr", "1|2", "modello", "solo le dichiarazioni del modello TFR1 o TFR2"),
                              flag("json", "scrive l'elenco come JSON invece che come tabella")},
                  .readOnly = true,
                  .handler = listing});
    // The json flag is mandatory although it carries no value: required only sets a mark on the
    // option and can be applied to a flag as well.
    commands.Add({.name = QStringLiteral("dichiarazione"),
                  .summary = QStringLiteral("scrive una dichiarazione come JSON"),
                  .description = QStringLiteral("Un oggetto con testata, dettaglio, periodi e qualifiche."),
                  .arguments = {declaration},
                  .options = {required(flag("json", "scrive la dichiarazione come JSON (obbligatoria)"))},
                  .readOnly = true,
                  .handler = listing});
    // Here 2 already means that some employee was refused, so usageStatus is set to 1 to keep a
    // wrong option distinct from a partial import. The widgets mark is read by main before the
    // command runs, and without it the dialogs would have no widget application.
    commands.Add(
        {.name = QStringLiteral("importa-servizi"),
         .summary = QStringLiteral("crea le dichiarazioni dai servizi finiti entro un mese"),
         .description = QStringLiteral("Si importano i dipendenti indicati con --iana, altrimenti tutto l'elenco; "
                                       "si stampa una riga per dipendente. Stato di uscita: 0 tutti importati, "
                                       "2 qualcuno rifiutato, 1 esecuzione non riuscita (anche per opzioni errate)."),
         .options = {required(option("tfr", "1|2", "modello", "modello delle dichiarazioni da creare")),
                     required(option("anno", "AAAA", "anno", "anno di fine dei servizi")),
                     required(option("mese", "M", "mese", "mese di fine dei servizi, da 1 a 12")),
                     repeatable(option("iana", "ID", "dipendente", "importa il dipendente ID (IANAID) dell'elenco; "
                                                                   "ripetibile")),
                     flag("no-personale", "toglie la scelta \"Da personale\" dei parametri dell'import"),
                     flag("no-ultimo-invio", "toglie la scelta \"Fino a data ultimo invio\" dei parametri dell'import"),
                     option("sovrascrivi", "si|no", "risposta",
                            "risposta alla richiesta di sovrascrivere le dichiarazioni esistenti (predefinita no)"),
                     option("giorni", "si|no", "risposta",
                            "conferma (si, predefinita) o annulla (no) i giorni di un mese portato a 30 giorni "
                            "quando ha più periodi"),
                     flag("qualifica-proposta",
                          "accetta la qualifica principale proposta per i periodi con più qualifiche (senza, il "
                          "dipendente viene rifiutato)")},
         .widgets = true,
         .usageStatus = 1,
         .handler = [](const TVorCliCall& call) {
             // A new object for each call, so no option is carried over from an earlier one. Parse
             // fills it and Run uses what it holds; Run must therefore come after a successful
             // Parse.
             VorCliImport::TVorCliImport import;
             if (!import.Parse(call))
                 return call.Command().usageStatus;
             if (!RootUsable(call))
                 return 1;
             CliSession session(call.Err());
             // The port is passed along with the connection because the import's questions are
             // answered by the scripted port and not by an operator.
             return import.Run(session.connection, session.port, call.Out(), call.Err());
         }});
    commands.Add(
        {.name = QStringLiteral("importa-compensi"),
         .summary = QStringLiteral("crea le dichiarazioni dai compensi pagati in un mese dell'anno finanziario corrente"),
         .description = QStringLiteral("Si importano i dipendenti pagati con il compenso nel mese (quelli indicati con "
                                       "--iana, altrimenti tutto l'elenco); si stampa una riga per dipendente. Stato di "
                                       "uscita: 0 tutti importati, 2 qualcuno rifiutato, 1 esecuzione non riuscita "
                                       "(anche per opzioni errate)."),
         .options = {required(option("tfr", "1|2", "modello", "modello delle dichiarazioni da creare")),
                     required(option("compenso", "ICOTID", "compenso", "tipo di compenso pagato (ICOTID)")),
                     required(option("mese", "M", "mese", "mese di pagamento, da 1 a 12")),
                     repeatable(option("iana", "ID", "dipendente", "importa il dipendente ID (IANAID) dell'elenco; "
                                                                   "ripetibile")),
                     option("sovrascrivi", "si|no", "risposta",
                            "risposta alla richiesta di sovrascrivere le dichiarazioni esistenti (predefinita no)"),
                     flag("qualifica-proposta",
                          "accetta la qualifica principale proposta per i periodi con più qualifiche (senza, il "
                          "dipendente viene rifiutato)"),
                     option("giorni", "si|no", "risposta",
                            "conferma (si, predefinita) o annulla (no) i giorni di un mese portato a 30 giorni "
                            "quando ha più periodi")},
         .widgets = true,
         .usageStatus = 1,
         .handler = [](const TVorCliCall& call) {
             // The constructor argument is the only difference from the handler of
             // importa-servizi; parsing, root check, session and run follow the same steps, so a
             // change to one handler usually belongs in the other too.
             VorCliImport::TVorCliImport import(true);
             if (!import.Parse(call))
                 return call.Command().usageStatus;
             if (!RootUsable(call))
                 return 1;
             CliSession session(call.Err());
             return import.Run(session.connection, session.port, call.Out(), call.Err());
         }});
    // The session of the register and report commands: on a checked root, read-only where the
    // command only reads.
    const auto openSession = [](const TVorCliCall& call, const VorCliFileTele::TVorCliSessionWork& work) {
        // On a refused root the work is not called at all, and the command ends with 1.
        if (!RootUsable(call))
            return 1;
        CliSession session(call.Err(), call.Command().readOnly);
        // The session is a local of this function, so the work must finish with the connection and
        // port before it returns and must not keep references to them. Its result becomes the
        // status of the command.
        return work(session.connection, session.port);
    };
    // These calls continue the order of the displayed list. The groups that receive openSession
    // share the root check and session above; the others are given the table alone.
    VorCliFileTele::AddCommands(commands, openSession);
    VorCliFileCrea::AddCommands(commands);
    VorCliReport::AddCommands(commands, openSession);
    VorCliRiscatti::AddCommands(commands);
    VorCliPeriodo::AddCommands(commands);
    VorCliStampa::AddCommands(commands, openSession);
}

}  // namespace

// The table is built before any application object exists, because the entry of the requested
// command decides which kind of application is created.
int main(int argc, char** argv) {
    TVorCliCommands commands(QStringLiteral("velmora-cli"),
                             QStringLiteral("Velmora %1 - dichiarazioni TFR1/TFR2").arg(QStringLiteral(VELMORA_VERSION)));
    AddCommands(commands);

    // The import drives the desktop's own dialogs, which are never shown: widgets need the widget
    // application, here on the platform that needs no display. The other commands stay without.
    const TVorCliCommand* command = argc > 1 ? commands.Find(QString::fromLocal8Bit(argv[1])) : nullptr;
    std::unique_ptr<QCoreApplication> application;
    if (command && command->widgets) {
        // Has to be set before QApplication is constructed, since the platform plugin is loaded
        // there. It replaces a value already present in the environment, so the dialogs stay
        // without a display even when the command is started from a desktop.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // True for a variable that is missing as well as for one that is set but empty; a value
        // provided by a desktop session is left alone.
        if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
            // Outside a desktop session Qt would warn on stderr, which carries only the program's
            // messages, and fall back to a folder of its own: name that folder here instead (Qt
            // still checks that it belongs to the user with no access for others).
            const QString runtime = QDir::tempPath() + QStringLiteral("/runtime-velmora-%1").arg(getuid());
            // mkpath also succeeds when the folder is already there from an earlier run, so the
            // permissions are set every time. For user 1000 with /tmp as temporary folder this is
            // /tmp/runtime-velmora-1000, open to the owner only. If either step fails the variable
            // stays unset and Qt applies its own fallback.
            if (QDir().mkpath(runtime) &&
                QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ExeOwner))
                qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        }
        application = std::make_unique<QApplication>(argc, argv);
    } else {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication& app = *application;
    // Makes Italian the locale of every QLocale built without arguments from here on, so the
    // output does not vary with the language of the machine.
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    QCoreApplication::setApplicationName(QStringLiteral("velmora-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));
    VorSetProgramIcon();
    // The computations of the imports ask the days dialog through the scripted port.
    TfmVorMostraGiorni::Install();

    // Both streams buffer their text and write what is left when they are destroyed at the end of
    // main. Lines sent to the two streams may therefore appear in a different order from the one
    // in which they were produced, and ending the process abruptly could lose text.
    QTextStream out(stdout);
    QTextStream err(stderr);
    // Drops the program name, so the first element is the command.
    QStringList args = app.arguments().mid(1);
    // The usual spellings of the two commands that concern the program itself.
    if (!args.isEmpty() && (args.first() == QLatin1String("--help") || args.first() == QLatin1String("--version")))
        args.first() = args.first().mid(2);
    // The status returned by the command becomes the exit status of the process, the value that
    // scripts rely on.
    return commands.Run(args, out, err);
}
