#pragma once
// The command line of the batch program: a table of commands, each with its positional arguments
// and options, parsed with QCommandLineParser and described in Italian from the same table (the
// parser's own English texts never reach the user).
//
// Usage errors are one of three messages, each followed by the command's usage line and the hint to
// its help:
//   "Argomento sconosciuto per <comando>: <argomento>"   an option the command lacks, a value given to
//                                                        a switch (--force=1), an extra argument
//   "Opzione --<nome> senza <cosa>"                      an option without its value, or with an
//                                                        empty one (--home=)
//   "Argomento mancante per <comando>: <NOME>"           a positional argument not given
// A command's own checks of the values (a number, si|no, ...) go through TVorCliCall::UsageError and
// so read the same way.
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <optional>

class QTextStream;

namespace VorCli {

struct TVorCliOption {
    QString name;         // without the dashes: "tfr" is --tfr and --tfr=VALUE
    QString valueName;    // as the usage shows the value ("1|2"); empty for a switch
    QString valueNoun;    // what "Opzione --tfr senza ..." says is missing ("modello")
    QString description;  // Italian, one sentence without the final stop
    bool required = false;    // shown without brackets; the command checks it with its own message
    bool repeatable = false;  // shown with "..."
};

struct TVorCliArgument {
    QString name;  // as the usage shows it ("ID")
    QString description;
    bool optional = false;
};

class TVorCliCall;
class TVorCliCommands;

struct TVorCliCommand {
    QString name{};
    QString summary{};      // one line for the list of commands
    QString description{};  // further sentences for the command's help; may be empty
    QList<TVorCliArgument> arguments{};
    QList<TVorCliOption> options{};
    bool onRoot = true;    // takes --home DIR, which names the installation root
    bool widgets = false;  // needs the widget application (drives the desktop's dialogs)
    // Only reads the database: the command's session opens it without writing (no repairs, no
    // report registration, SQLite read-only, a PostgreSQL read-only session), so that it works
    // while another program writes.
    bool readOnly = false;
    int usageStatus = 2;   // exit status of a usage error
    std::function<int(const TVorCliCall&)> handler{};
};

// A command line of one command, parsed: the values of its options and its positional arguments.
class TVorCliCall {
public:
    TVorCliCall(const TVorCliCommands& commands, const TVorCliCommand& command, const QCommandLineParser& parser,
                QTextStream& out, QTextStream& err)
        : m_commands(commands), m_command(command), m_parser(parser), m_out(out), m_err(err) {}

    const TVorCliCommand& Command() const { return m_command; }
    QTextStream& Out() const { return m_out; }
    QTextStream& Err() const { return m_err; }

    bool IsSet(const QString& option) const { return m_parser.isSet(option); }
    // The last value given (empty when none); Values gives each in the order given.
    QString Value(const QString& option) const { return m_parser.value(option); }
    QStringList Values(const QString& option) const { return m_parser.values(option); }
    // The positional argument at `index` (empty beyond those given).
    QString Argument(int index) const { return m_parser.positionalArguments().value(index); }

    // Writes `reason`, the usage line and the hint to the help on the error stream; the command's
    // usage status.
    int UsageError(const QString& reason) const;

private:
    const TVorCliCommands& m_commands;
    const TVorCliCommand& m_command;
    const QCommandLineParser& m_parser;
    QTextStream& m_out;
    QTextStream& m_err;
};

// The key a positional argument or option names, when it is a whole positive number.
std::optional<qint64> PositiveNumber(const QString& text);
// The message of an error as the program shows it (an EEmError's own text, else what() as UTF-8).
QString ErrorText(const std::exception& e);

class TVorCliCommands {
public:
    // `program` is the program's name in usage lines, `title` the first line of the list of commands.
    TVorCliCommands(QString program, QString title) : m_program(std::move(program)), m_title(std::move(title)) {}

    void Add(TVorCliCommand command) { m_commands.append(std::move(command)); }
    const TVorCliCommand* Find(const QString& name) const;
    const QList<TVorCliCommand>& Commands() const { return m_commands; }

    // Runs a command line without the program name; its first argument is the command. With no
    // argument the list of commands is shown. The exit status.
    int Run(const QStringList& args, QTextStream& out, QTextStream& err) const;

    // The list of commands, the help of one command, its usage line ("Uso: ...").
    QString Overview() const;
    QString Help(const TVorCliCommand& command) const;
    QString Usage(const TVorCliCommand& command) const;
    // The line that points to a command's help.
    QString Hint(const TVorCliCommand& command) const;

    // "Comando sconosciuto: <nome>" and the list of commands on the error stream; the status 2.
    int UnknownCommand(const QString& name, QTextStream& err) const;

private:
    int Run(const TVorCliCommand& command, const QStringList& args, QTextStream& out, QTextStream& err) const;
    QList<TVorCliOption> AllOptions(const TVorCliCommand& command) const;

    QString m_program;
    QString m_title;
    QList<TVorCliCommand> m_commands;
};

}  // namespace VorCli
