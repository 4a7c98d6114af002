#pragma once
// The scripted user port, for tests and the batch program: answers questions from a script,
// accepts or cancels dialogs by name, records every message and every shell request.
#include "EmUserPort.h"

#include <QDialog>

// A document, folder or program the scripted port was asked to open or start.
struct TEmShellRequest {
    enum Kind { OpenDocument, StartProgram, OpenUrl };
    Kind kind = OpenDocument;
    QString target;         // the path or address opened, or the program started
    QStringList arguments;  // StartProgram only
    bool wait = false;      // StartProgram through RunProgram: the caller waited for its end
};

// Answers from a script, for tests and the batch program.
//
// Questions (MessageDlg with two or more buttons) are answered, in this order, by the next queued
// answer, by the first matching rule (substring or regular expression of the text; a rule may be
// limited to a number of uses), by the fallback answer, or by the default button. A queued or rule
// answer that is not one of the offered buttons throws EEmError: the script is out of step with the
// program. In strict mode a question that neither the queue nor a rule answers throws EEmError
// naming it. A MessageDlg with one button and every MessageBox is a notice: it is answered with its
// button and never consumes the queue.
//
// Dialogs are answered by the first rule whose name is the dialog's objectName, its class name or
// the name of one of its base classes (QObject::metaObject()). Accepting calls the dialog's accept(),
// cancelling its reject(), and a callback can fill the dialog and return the result (1 accept,
// 0 reject, anything else through done()). The port returns the dialog's result() afterwards, as
// exec() would. A dialog that no rule answers is cancelled, or in strict mode throws EEmError.
//
// Documents, folders and programs are never opened or started: each request is recorded (apart
// from the messages) and, when a failure is scripted, refused with EEmError after being recorded.
class TEmScriptedUserPort : public TEmUserPort {
public:
    using DialogCallback = std::function<int(QDialog&)>;

    int MessageBox(const QString& text, int flags) override;
    int MessageDlg(const QString& text, TEmMsgDlgType type, TEmMsgDlgButtons buttons,
                   TEmMsgDlgBtn defaultButton) override;
    int ShowModal(QDialog& dialog) override;
    void OpenDocument(const QString& path) override;
    void OpenUrl(const QString& url) override;
    void StartProgram(const QString& program, const QStringList& arguments) override;
    int RunProgram(const QString& program, const QStringList& arguments) override;

    // Script of questions.
    void QueueAnswer(int modalResult);
    int QueuedAnswers() const { return static_cast<int>(m_queue.size()); }
    void AddRule(const QString& substring, int modalResult, int times = -1);  // case-sensitive
    void AddRule(const QRegularExpression& pattern, int modalResult, int times = -1);
    void SetFallbackAnswer(int modalResult);  // mrNone = the default button (the initial setting)
    void SetStrict(bool strict) { m_strict = strict; }
    bool Strict() const { return m_strict; }

    // Script of dialogs.
    void AcceptDialog(const QString& name, DialogCallback callback = {}, int times = -1);
    void CancelDialog(const QString& name, int times = -1);

    // Script of shell requests: a non-empty reason makes every later request fail with it.
    void SetShellFailure(const QString& reason) { m_shellFailure = reason; }
    // What a program run with RunProgram does instead of starting it (a test's stand-in for an
    // outside tool); its result is the exit code. Without one the exit code is 0.
    using ProgramHandler = std::function<int(const QString& program, const QStringList& arguments)>;
    void SetProgramHandler(ProgramHandler handler) { m_programHandler = std::move(handler); }

    // Drops queued answers, every rule, the shell failure and the program handler; the record stays.
    void ClearScript();

    // Record.
    const QList<TEmUserMessage>& Messages() const { return m_messages; }
    TEmUserMessage LastMessage() const;  // a default-constructed one when nothing was recorded
    QStringList Texts() const;           // the texts of every Box and Dialog, in order
    const QList<TEmShellRequest>& ShellRequests() const { return m_shellRequests; }
    void Clear() {
        m_messages.clear();
        m_shellRequests.clear();
    }

    // Every message is also written to this stream, one entry per message (nullptr stops it).
    void SetEcho(QTextStream* stream) { m_echo = stream; }

private:
    struct TextRule {
        QString substring;
        QRegularExpression pattern;
        bool isPattern = false;
        int answer = mrNone;
        int remaining = -1;
    };
    struct DialogRule {
        QString name;
        bool accept = true;
        DialogCallback callback;
        int remaining = -1;
    };

    int Record(TEmUserMessage message);
    void Echo(const TEmUserMessage& message);
    void RecordShell(TEmShellRequest request);
    static int CheckOffered(int answer, const TEmUserMessage& message);

    QList<int> m_queue;
    QList<TextRule> m_rules;
    QList<DialogRule> m_dialogRules;
    int m_fallback = mrNone;
    bool m_strict = false;
    QList<TEmUserMessage> m_messages;
    QList<TEmShellRequest> m_shellRequests;
    QString m_shellFailure;
    ProgramHandler m_programHandler;
    QTextStream* m_echo = nullptr;
};
