/*
 * Routes messages, questions, modal dialogs, documents, links and program starts to whichever port
 * is current, so that callers need not know whether a desktop is present. The free functions ask
 * EmUserPort() for the port at each call; it gives the one installed by the innermost
 * TEmUserPortScope, or a console port when there is none. The console port asks nothing: it picks
 * an answer, records it in a TEmUserMessage and writes the line that Describe makes of it. Button
 * sets, captions and modal results are converted through one ordered table, which also settles the
 * fallback answer.
 */
#include "EmUserPort.h"
#include "EmExceptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>
#include <QStringList>
#include <QTextStream>
#include <cstdio>

namespace {

// The order matters beyond display: EmEffectiveDefault takes the first button present as its
// fallback, so moving an entry can change the answer given without a user. A button left out here
// would be missing from lists and could not be found from its modal result.
constexpr TEmMsgDlgBtn kButtonOrder[] = {mbYes,   mbNo,    mbOK,  mbCancel,  mbAbort,
                                         mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll};

// Not owned. Null means that no scope is active and the console port serves.
TEmUserPort* g_current = nullptr;

// QDialog::Accepted and QDialog::Rejected, without the widgets library.
constexpr int kDialogAccepted = 1;
constexpr int kDialogRejected = 0;

QTextStream& StdErr() {
    static QTextStream stream(stderr);
    return stream;
}

QString Bracketed(const QString& caption) {
    return caption.isEmpty() ? QString() : QStringLiteral("[%1] ").arg(caption);
}

// Applied to the printed line only; the recorded text keeps its own line ends. A lone carriage
// return stays.
QString Normalized(const QString& text) {
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return t;
}

QString ButtonsText(TEmMsgDlgButtons buttons) {
    QStringList captions;
    for (TEmMsgDlgBtn b : EmButtonList(buttons))
        captions << EmButtonCaption(b);
    return captions.join(u'/');
}

// Both 0 and mrCancel read as cancelled, since a dialog may close with either; other codes are
// shown as numbers.
QString DialogResultText(int result) {
    if (result == kDialogAccepted)
        return QStringLiteral("confermata");
    if (result == kDialogRejected || result == mrCancel)
        return QStringLiteral("annullata");
    return QStringLiteral("risultato %1").arg(result);
}

// One printable entry for a recorded message.
QString Describe(const TEmUserMessage& m) {
    switch (m.kind) {
    case TEmUserMessage::Box:
        return Bracketed(EmMessageBoxCaption(m.flags)) + Normalized(m.text);
    case TEmUserMessage::Dialog: {
        QString s = Bracketed(EmMsgDlgTypeCaption(m.type)) + Normalized(m.text);
        // A single button leaves no choice to report, so only real questions show the options and
        // the answer. A confirmation "Salvare?" with Yes and No, answered mrNo, gives "[Conferma]
        // Salvare? (Sì/No) -> No".
        if (EmButtonList(m.buttons).size() > 1)
            s += QStringLiteral(" (%1) -> %2").arg(ButtonsText(m.buttons), EmAnswerText(m.answer));
        return s;
    }
    case TEmUserMessage::Modal:
        return QStringLiteral("[Finestra] %1: %2").arg(m.text, DialogResultText(m.answer));
    }
    return m.text;
}

}  // namespace

// ---- button helpers ---------------------------------------------------------------------------

QList<TEmMsgDlgBtn> EmButtonList(TEmMsgDlgButtons buttons) {
    QList<TEmMsgDlgBtn> list;
    for (TEmMsgDlgBtn b : kButtonOrder)
        if (buttons.testFlag(b))
            list << b;
    return list;
}

// The switch has no default, so a compiler can warn when a new button lacks a case; a value
// outside the enumeration gives mrNone.
int EmModalResultOf(TEmMsgDlgBtn button) {
    switch (button) {
    case mbNone: return mrNone;
    case mbYes: return mrYes;
    case mbNo: return mrNo;
    case mbOK: return mrOk;
    case mbCancel: return mrCancel;
    case mbAbort: return mrAbort;
    case mbRetry: return mrRetry;
    case mbIgnore: return mrIgnore;
    case mbAll: return mrAll;
    case mbNoToAll: return mrNoToAll;
    case mbYesToAll: return mrYesToAll;
    }
    return mrNone;
}

// Inverse of EmModalResultOf, by search. mrNone and codes of no button give mbNone, which
// EmAnswerText then prints as a plain number.
TEmMsgDlgBtn EmButtonOfResult(int modalResult) {
    for (TEmMsgDlgBtn b : kButtonOrder)
        if (EmModalResultOf(b) == modalResult)
            return b;
    return mbNone;
}

// A default that is not among the buttons is ignored. With No and Cancel offered and mbYes as
// default, the list is No, Cancel and the result is mbNo; an empty set gives mbOK.
TEmMsgDlgBtn EmEffectiveDefault(TEmMsgDlgButtons buttons, TEmMsgDlgBtn defaultButton) {
    if (defaultButton != mbNone && buttons.testFlag(defaultButton))
        return defaultButton;
    const QList<TEmMsgDlgBtn> list = EmButtonList(buttons);
    return list.isEmpty() ? mbOK : list.first();
}

QString EmButtonCaption(TEmMsgDlgBtn button) {
    switch (button) {
    case mbNone: return QString();
    case mbYes: return QStringLiteral("Sì");
    case mbNo: return QStringLiteral("No");
    case mbOK: return QStringLiteral("OK");
    case mbCancel: return QStringLiteral("Annulla");
    case mbAbort: return QStringLiteral("Interrompi");
    case mbRetry: return QStringLiteral("Riprova");
    case mbIgnore: return QStringLiteral("Ignora");
    case mbAll: return QStringLiteral("Tutti");
    case mbNoToAll: return QStringLiteral("No a tutti");
    case mbYesToAll: return QStringLiteral("Sì a tutti");
    }
    return QString();
}

QString EmAnswerText(int modalResult) {
    const TEmMsgDlgBtn b = EmButtonOfResult(modalResult);
    return b == mbNone ? QString::number(modalResult) : EmButtonCaption(b);
}

QString EmMsgDlgTypeCaption(TEmMsgDlgType type) {
    switch (type) {
    case TEmMsgDlgType::mtWarning: return QStringLiteral("Attenzione");
    case TEmMsgDlgType::mtError: return QStringLiteral("Errore");
    case TEmMsgDlgType::mtInformation: return QStringLiteral("Informazione");
    case TEmMsgDlgType::mtConfirmation: return QStringLiteral("Conferma");
    case TEmMsgDlgType::mtCustom: return QString();
    }
    return QString();
}

QString EmMessageBoxCaption(int flags) {
    // Only these four bits choose the caption; other flags may be combined with the icon without
    // changing it.
    switch (flags & 0xF0) {
    case mbIconError: return QStringLiteral("Errore");
    case mbIconWarning: return QStringLiteral("Attenzione");
    case mbIconInformation: return QStringLiteral("Informazione");
    default: return QString();
    }
}

// ---- the port and its free functions ----------------------------------------------------------

void TEmUserPort::ShowError(const std::exception& error) {
    // An abort ends an operation silently, so nothing is shown.
    if (dynamic_cast<const EEmAbort*>(&error))
        return;
    // Tested before EEmError, so that an exception matching both types gets the warning icon.
    if (const auto* warning = dynamic_cast<const EEmWarning*>(&error)) {
        MessageBox(warning->Message(), mbIconWarning);
        return;
    }
    if (const auto* e = dynamic_cast<const EEmError*>(&error)) {
        MessageBox(e->Message(), mbIconError);
        return;
    }
    MessageBox(QString::fromUtf8(error.what()), mbIconError);
}

TEmUserPort& EmUserPort() {
    if (g_current)
        return *g_current;
    // Built at the first call that finds no current port, then kept until the program ends.
    static TEmConsoleUserPort console;
    return console;
}

// The previous port is saved before the new one replaces it, so scopes nest. They must end in
// reverse order of creation, and the port must outlive its scope.
TEmUserPortScope::TEmUserPortScope(TEmUserPort& port) : m_previous(g_current) { g_current = &port; }

TEmUserPortScope::~TEmUserPortScope() { g_current = m_previous; }

int EmMessageBox(const QString& text, int flags) { return EmUserPort().MessageBox(text, flags); }

int EmMessageDlg(const QString& text, TEmMsgDlgType type, TEmMsgDlgButtons buttons,
                 TEmMsgDlgBtn defaultButton) {
    return EmUserPort().MessageDlg(text, type, buttons, defaultButton);
}

int EmShowModal(QDialog& dialog) { return EmUserPort().ShowModal(dialog); }

void EmShowError(const std::exception& error) { EmUserPort().ShowError(error); }

void EmOpenDocument(const QString& path) { EmUserPort().OpenDocument(path); }

void EmOpenUrl(const QString& url) { EmUserPort().OpenUrl(url); }

QString EmDescribeMessage(const TEmUserMessage& message) { return Describe(message); }

void EmStartProgram(const QString& program, const QStringList& arguments) {
    EmUserPort().StartProgram(program, arguments);
}

int EmRunProgram(const QString& program, const QStringList& arguments) {
    return EmUserPort().RunProgram(program, arguments);
}

// ---- opening documents and starting programs (the desktop's behaviour) ------------------------

void TEmUserPort::OpenDocument(const QString& path) {
    // This base version opens nothing and ends in an exception either way; a missing path is told
    // apart from a missing desktop so that the message names the real cause.
    const QString shown = QDir::toNativeSeparators(path);
    if (path.isEmpty() || !QFileInfo::exists(path))
        throw EEmError(QStringLiteral("Impossibile aprire \"%1\": file o cartella inesistente").arg(shown));
    throw EEmError(QStringLiteral("Impossibile aprire \"%1\": nessun ambiente grafico disponibile").arg(shown));
}

void TEmUserPort::OpenUrl(const QString& url) {
    const QUrl parsed(url, QUrl::StrictMode);
    // The scheme is checked separately because a bare host name parses as a valid relative URL.
    if (url.trimmed().isEmpty() || !parsed.isValid() || parsed.scheme().isEmpty())
        throw EEmError(QStringLiteral("Impossibile aprire l'indirizzo \"%1\": indirizzo non valido").arg(url));
    throw EEmError(QStringLiteral("Impossibile aprire l'indirizzo \"%1\": nessun ambiente grafico disponibile").arg(url));
}

void TEmUserPort::StartProgram(const QString& program, const QStringList& arguments) {
    if (program.isEmpty())
        throw EEmError(QStringLiteral("Impossibile avviare il programma: nessun programma indicato"));
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // The detached program outlives this QProcess object. Success means only that it started; its
    // exit code is not available.
    if (!process.startDetached())
        throw EEmError(QStringLiteral("Impossibile avviare il programma \"%1\": %2")
                           .arg(QDir::toNativeSeparators(program), process.errorString()));
}

int TEmUserPort::RunProgram(const QString& program, const QStringList& arguments) {
    if (program.isEmpty())
        throw EEmError(QStringLiteral("Impossibile avviare il programma: nessun programma indicato"));
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.start();
    // The arguments go as a list, so spaces in them need no quoting. Both waits have no time limit
    // and block the calling thread until the program ends.
    if (!process.waitForStarted(-1))
        throw EEmError(QStringLiteral("Impossibile avviare il programma \"%1\": %2")
                           .arg(QDir::toNativeSeparators(program), process.errorString()));
    process.waitForFinished(-1);
    // Only an abnormal end throws; a non-zero exit code is returned for the caller to judge.
    if (process.exitStatus() != QProcess::NormalExit)
        throw EEmError(QStringLiteral("Il programma \"%1\" è terminato in modo anomalo")
                           .arg(QDir::toNativeSeparators(program)));
    return process.exitCode();
}

// ---- console port -----------------------------------------------------------------------------

TEmConsoleUserPort::TEmConsoleUserPort(QTextStream* out) : m_out(out) {}

void TEmConsoleUserPort::Write(const QString& line) {
    QTextStream& s = m_out ? *m_out : StdErr();
    s << line << '\n';
    // Flushed at each line, so that a message is visible at once even if the program stops soon
    // after.
    s.flush();
}

int TEmConsoleUserPort::MessageBox(const QString& text, int flags) {
    TEmUserMessage m;
    m.kind = TEmUserMessage::Box;
    m.text = text;
    m.flags = flags;
    // The answer is mrOk whatever the flags say.
    m.answer = mrOk;
    Write(Describe(m));
    return mrOk;
}

int TEmConsoleUserPort::MessageDlg(const QString& text, TEmMsgDlgType type, TEmMsgDlgButtons buttons,
                                   TEmMsgDlgBtn defaultButton) {
    TEmUserMessage m;
    m.kind = TEmUserMessage::Dialog;
    m.text = text;
    m.type = type;
    m.buttons = buttons;
    m.defaultButton = defaultButton;
    // Stands in for the user's click: Yes and No with no default give mrYes, with mbNo as default
    // mrNo. Callers should pass the harmless choice as default.
    m.answer = EmModalResultOf(EmEffectiveDefault(buttons, defaultButton));
    Write(Describe(m));
    return m.answer;
}

// The dialog is never run. Returning the rejected code makes the caller take the cancel path, and
// the line reads "[Finestra] non mostrata: annullata".
int TEmConsoleUserPort::ShowModal(QDialog&) {
    TEmUserMessage m;
    m.kind = TEmUserMessage::Modal;
    m.text = QStringLiteral("non mostrata");
    m.answer = kDialogRejected;
    Write(Describe(m));
    return m.answer;
}
