// The command line of velmora-cli, run as the program: the usage errors of every command (message,
// usage line, hint, exit status, nothing done), the help of each command and the list of commands.
#include "AppFixture.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace VelmoraTest;

namespace {

// The options each command's help lists, as "--name VALUE".
struct CommandOptions {
    const char* name;
    QStringList options;
};
// Read by the help test and by the command list test. The order of the options counts: the help
// test joins them with commas and compares the whole text, so a reordered, added or dropped option
// in the program's help needs the same change here.
const CommandOptions kCommands[] = {
    {"help", {"--help"}},
    {"version", {"--help"}},
    {"demo", {"--force", "--home DIR", "--help"}},
    {"verifica", {"--home DIR", "--help"}},
    {"init", {"--home DIR", "--help"}},
    {"marca-cartaceo", {"--home DIR", "--help"}},
    {"elimina", {"--home DIR", "--help"}},
    {"dichiarazioni", {"--tfr 1|2", "--json", "--home DIR", "--help"}},
    {"dichiarazione", {"--json", "--home DIR", "--help"}},
    {"importa-servizi",
     {"--tfr 1|2", "--anno AAAA", "--mese M", "--iana ID", "--no-personale", "--no-ultimo-invio", "--sovrascrivi si|no",
      "--giorni si|no", "--qualifica-proposta", "--home DIR", "--help"}},
    {"modifica-periodo", {"--campo NOME", "--valore V", "--home DIR", "--help"}},
};

// The terms of the "Opzioni:" section of a help text.
QStringList OptionTerms(const QString& help) {
    // Searching with the line breaks on both sides finds the heading only where it stands alone on
    // its line. A help text without the section gives an empty list.
    const qsizetype start = help.indexOf(QStringLiteral("\nOpzioni:\n"));
    if (start < 0)
        return {};
    QStringList terms;
    // 10 is the length of the heading searched above: two line breaks and the eight characters of
    // "Opzioni:".
    for (const QString& line : help.mid(start + 10).split(u'\n')) {
        // Only lines indented by exactly two blanks before "--" start an option, so deeper
        // continuation lines are skipped. The term ends at the first double blank: "  --home DIR
        // text" gives "--home DIR", whose single blank is kept.
        if (line.startsWith(QLatin1String("  --")))
            terms << line.mid(2).section(QStringLiteral("  "), 0, 0).trimmed();
    }
    return terms;
}

// The usage line(s) at the head of a command's help: what a usage error repeats.
QString UsageOf(const QString& command) {
    const QString help = RunCli({QStringLiteral("help"), command}).out;
    // The usage ends at the first blank line. Adding 1 keeps one line break, so the caller can
    // append the hint directly; with no blank line indexOf gives -1 and the result is empty.
    return help.left(help.indexOf(QStringLiteral("\n\n")) + 1);
}

// Gives each test its own empty folder as root, deleted with the fixture. The assertion in SetUp
// keeps a test body from running without it.
class CliCommandLine : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_root.isValid()); }
    QString Root() const { return m_root.path(); }

    QTemporaryDir m_root;
};

// Runs each faulty command line as a separate process and compares its complete error output. The
// expected status depends on the command: 1 for importa-servizi, crea-file and stampa, 2 for the
// others in the table.
TEST_F(CliCommandLine, EveryUsageErrorNamesItsFaultAndTheCommandsUsageAndDoesNothing) {
    // The one-argument spelling carries its own value, so it can stand anywhere in a case without
    // taking the word after it.
    const QString home = QStringLiteral("--home=") + Root();
    // A valid beginning that still lacks --mese; the cases built on it add the month themselves,
    // so the fault reported is the one they append.
    const QStringList import = {QStringLiteral("importa-servizi"), QStringLiteral("--tfr"), QStringLiteral("1"),
                                QStringLiteral("--anno"), QStringLiteral("2025")};
    struct Case {
        QStringList args;
        int exitCode;
        const char* message;
    };
    // The message names the exact word at fault. With "elimina 10 11" that is 11, since 10 is
    // accepted as the ID; with "version --home" it is --home, because version takes no root.
    const Case cases[] = {
        // Unknown options, values given to a switch, single-dash words, extra arguments.
        {{"demo", "--subito", home}, 2, "Argomento sconosciuto per demo: --subito"},
        {{"demo", "--force=si", home}, 2, "Argomento sconosciuto per demo: --force=si"},
        {{"verifica", home, "--json"}, 2, "Argomento sconosciuto per verifica: --json"},
        {{"init", "archivio", home}, 2, "Argomento sconosciuto per init: archivio"},
        {{"marca-cartaceo", "10", "-f", home}, 2, "Argomento sconosciuto per marca-cartaceo: -f"},
        {{"elimina", "10", "11", home}, 2, "Argomento sconosciuto per elimina: 11"},
        {{"dichiarazioni", "-json", home}, 2, "Argomento sconosciuto per dichiarazioni: -json"},
        {{"dichiarazione", "5", "6", "--json", home}, 2, "Argomento sconosciuto per dichiarazione: 6"},
        {import + QStringList{"--mese", "8", "agosto", home}, 1, "Argomento sconosciuto per importa-servizi: agosto"},
        {{"version", "--home", Root()}, 2, "Argomento sconosciuto per version: --home"},
        {{"help", "demo", "init"}, 2, "Argomento sconosciuto per help: init"},
        // Options without their value (the last argument, or an empty one).
        {{"demo", "--home"}, 2, "Opzione --home senza cartella"},
        {{"demo", "--home="}, 2, "Opzione --home senza cartella"},
        {{"verifica", "--home", ""}, 2, "Opzione --home senza cartella"},
        {{"dichiarazioni", home, "--tfr"}, 2, "Opzione --tfr senza modello"},
        {{"dichiarazioni", "--tfr=", home}, 2, "Opzione --tfr senza modello"},
        {import + QStringList{home, "--mese"}, 1, "Opzione --mese senza mese"},
        {import + QStringList{"--mese", "8", "--home"}, 1, "Opzione --home senza cartella"},
        // Missing arguments and values the commands refuse.
        {{"elimina", home}, 2, "Argomento mancante per elimina: ID"},
        {{"dichiarazione", "--json", home}, 2, "Argomento mancante per dichiarazione: ID"},
        {{"elimina", "dieci", home}, 2, "Numero di dichiarazione non valido: dieci"},
        {{"marca-cartaceo", "0", home}, 2, "Numero di dichiarazione non valido: 0"},
        {{"dichiarazione", "5", home}, 2, "Opzione --json mancante"},
        {{"dichiarazioni", "--tfr=3", home}, 2, "Modello TFR non valido: 3 (1 o 2)"},
        {import + QStringList{"--mese", "8", "--iana", "-3", home}, 1, "Valore non valido per --iana: -3"},
        {{"importa-servizi", "--tfr", "1", "--anno", "25x", "--mese", "8", home}, 1, "Valore non valido per --anno: 25x"},
        {import + QStringList{"--mese", "8", "--sovrascrivi", "si", "--sovrascrivi", "no", home},
         1,
         "Opzione ripetuta: --sovrascrivi"},
        {{"importa-servizi", "--tfr", "1", "--mese", "8", home}, 1, "Opzione mancante: --anno"},
        {import + QStringList{"--mese", "8", "--giorni", "forse", home}, 1, "Valore non valido per --giorni (si o no): forse"},
        {{"modifica-periodo", "primo", "--campo", "FTFRPIIS", "--valore", "1", home}, 2,
         "Numero di periodo non valido: primo"},
        {{"modifica-periodo", "5", "--valore", "1", home}, 2, "Opzione mancante: --campo"},
        {{"modifica-periodo", "5", "--campo", "FTFRPIIS", "--campo", "FTFRP13MA", "--valore", "1", home}, 2,
         "Opzione ripetuta: --campo"},
        // The commands that drive a declaration picker read --tfr and --id alike.
        {{"crea-file", "--tfr", "1", "--tfr", "2", home}, 1, "Opzione ripetuta: --tfr"},
        {{"stampa", "--tfr", "1", "--tfr", "2", home}, 1, "Opzione ripetuta: --tfr"},
        {{"crea-file", "--tfr", "3", home}, 1, "Valore non valido per --tfr (1 o 2): 3"},
        {{"stampa", "--tfr", "1", "--id", "0", home}, 1, "Valore non valido per --id: 0"},
        {{"crea-file", home}, 1, "Opzione mancante: --tfr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const CliResult r = RunCli(c.args);
        // The command is the first word even for help itself, so "help demo init" is expected to
        // repeat the usage of help, not of demo.
        const QString command = c.args.first();
        EXPECT_EQ(r.exitCode, c.exitCode);
        // Three parts in fixed order: the message, the usage taken from the program's own help,
        // and the hint. Taking the usage from the help means a reworded usage line needs no change
        // here, while a difference between the two outputs fails.
        const QString expected =
            QString::fromUtf8(c.message) + u'\n' + UsageOf(command) +
            QStringLiteral("Usare \"velmora-cli help %1\" per gli argomenti e le opzioni del comando\n").arg(command);
        // Compared as std::string so that a failure prints readable text.
        EXPECT_EQ(r.err.toStdString(), expected.toStdString());
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        // The root is shared by all cases of this test, so something created by one case makes the
        // later ones fail too; the first failing trace shows the culprit.
        EXPECT_TRUE(QDir(Root()).isEmpty()) << "nothing created in the root";
    }
}

TEST_F(CliCommandLine, AnUnknownCommandIsAnErrorAlsoInHelp) {
    for (const QStringList& args : {QStringList{"esporta"}, QStringList{"help", "esporta"}, QStringList{"--home"}}) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        const CliResult r = RunCli(args);
        EXPECT_EQ(r.exitCode, 2);
        // args.last() is the unknown word in all three lines: "esporta" with or without help
        // before it, and "--home", which in first place is read as a command name. Only the first
        // line of the error is fixed here.
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("Comando sconosciuto: %1\n").arg(args.last()))) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
}

TEST_F(CliCommandLine, TheHelpOfEachCommandShowsItsUsageAndOptionsInItalian) {
    for (const CommandOptions& c : kCommands) {
        const QString name = QString::fromLatin1(c.name);
        SCOPED_TRACE(c.name);
        const CliResult help = RunCli({QStringLiteral("help"), name});
        // An assertion, not an expectation: without a help text the checks below mean nothing, so
        // the test stops at this command.
        ASSERT_EQ(help.exitCode, 0);
        EXPECT_TRUE(help.err.isEmpty()) << help.err.toStdString();
        EXPECT_TRUE(help.out.startsWith(QStringLiteral("Uso: velmora-cli %1").arg(name))) << help.out.toStdString();
        EXPECT_EQ(OptionTerms(help.out).join(u','), c.options.join(u',')) << help.out.toStdString();
        // Catches headings and phrases left in English. The search is case-sensitive.
        for (const char* english : {"Usage", "Options", "Arguments", "Displays", "help information"})
            EXPECT_FALSE(help.out.contains(QString::fromLatin1(english))) << help.out.toStdString();

        // The option gives the same text, whatever else the line holds.
        const CliResult option = RunCli({name, QStringLiteral("--help")});
        EXPECT_EQ(option.exitCode, 0);
        EXPECT_EQ(option.out.toStdString(), help.out.toStdString());
        // An unknown option alone would be a usage error; with --help on the same line the help
        // wins and the status is 0.
        const CliResult amid = RunCli({name, QStringLiteral("--sconosciuta"), QStringLiteral("--help")});
        EXPECT_EQ(amid.exitCode, 0);
        EXPECT_EQ(amid.out.toStdString(), help.out.toStdString());
    }
    // The positional arguments are described too.
    EXPECT_TRUE(RunCli({QStringLiteral("help"), QStringLiteral("elimina")})
                    .out.contains(QStringLiteral("\nArgomenti:\n  ID ")));
}

TEST_F(CliCommandLine, TheListOfCommandsNamesEachWithItsDescription) {
    const CliResult list = RunCli({QStringLiteral("help")});
    ASSERT_EQ(list.exitCode, 0);
    EXPECT_TRUE(list.out.contains(QStringLiteral("\nComandi:\n"))) << list.out.toStdString();
    for (const CommandOptions& c : kCommands) {
        SCOPED_TRACE(c.name);
        // The pattern wants the name at the two-blank indent, then blanks, then some text on the
        // same line. The blank required after the name keeps "dichiarazione" from being satisfied
        // by a longer name that begins with it.
        EXPECT_TRUE(list.out.contains(QRegularExpression(QStringLiteral("\n  %1 +\\S").arg(QString::fromLatin1(c.name)))));
    }
    EXPECT_TRUE(list.out.contains(QStringLiteral("\"velmora-cli help COMANDO\"")));
    // No arguments, "--help" and "help" must all print the same list.
    EXPECT_EQ(RunCli({}).out, list.out);
    EXPECT_EQ(RunCli({QStringLiteral("--help")}).out, list.out);
}

TEST_F(CliCommandLine, TheRootIsNamedWithEitherSpellingOfTheOption) {
    // Here the command has to succeed, so the root first gets the query file and the schema; the
    // usr/daz folder is not there yet.
    InstallQueryFileAndSchema(Root());
    const QString database = Root() + QStringLiteral("/usr/daz/velmora.sqlite");
    // The option before or after the value it replaces; the last one given counts.
    const CliResult r =
        RunCli({QStringLiteral("init"), QStringLiteral("--home"), QStringLiteral("/nonexistent/altra"),
                QStringLiteral("--home=") + Root()});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    // The whole output is compared, so the path proves which root was used: had the first --home
    // counted, it could not name the database under Root().
    EXPECT_EQ(r.out, QStringLiteral("Database di Velmora creato: %1\n").arg(QDir::toNativeSeparators(database)));
}

}  // namespace
