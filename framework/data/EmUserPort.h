#pragma once
// The user-interaction port: the one object through which every message box, question and modal
// show of a dialog passes. The desktop installs a port that shows real windows; tests and the batch
// program install TEmScriptedUserPort, which answers from a script and records every message.
// With nothing installed a console port writes messages to stderr and answers the default button.
// Documents, folders and programs are opened and started through the port as well, so that the
// scripted port can record them instead.
#include <QFlags>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>

class QDialog;
class QTextStream;
struct TEmUserMessage;

// Classic modal-result codes, as returned by message dialogs and modal dialogs.
enum TEmModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrAll = 8,
    mrNoToAll = 9,
    mrYesToAll = 10
};

// EmMessageBox flags: the icon.
enum TEmMessageBoxIcon : int { mbIconNone = 0, mbIconError = 16, mbIconWarning = 48, mbIconInformation = 64 };

enum class TEmMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Buttons of a message dialog; the declaration order is the order in which they are laid out and in
// which the first offered one is taken when no valid default is given.
enum TEmMsgDlgBtn : int {
    mbNone = 0,
    mbYes = 0x001,
    mbNo = 0x002,
    mbOK = 0x004,
    mbCancel = 0x008,
    mbAbort = 0x010,
    mbRetry = 0x020,
    mbIgnore = 0x040,
    mbAll = 0x080,
    mbNoToAll = 0x100,
    mbYesToAll = 0x200
};
Q_DECLARE_FLAGS(TEmMsgDlgButtons, TEmMsgDlgBtn)
Q_DECLARE_OPERATORS_FOR_FLAGS(TEmMsgDlgButtons)

// Button helpers shared by every port.
QList<TEmMsgDlgBtn> EmButtonList(TEmMsgDlgButtons buttons);  // in layout order
int EmModalResultOf(TEmMsgDlgBtn button);                    // mbYes -> mrYes; mbNone -> mrNone
TEmMsgDlgBtn EmButtonOfResult(int modalResult);              // mrYes -> mbYes; unknown -> mbNone
// `defaultButton` when it is offered, otherwise the first offered button (mbOK when none is).
TEmMsgDlgBtn EmEffectiveDefault(TEmMsgDlgButtons buttons, TEmMsgDlgBtn defaultButton);
QString EmButtonCaption(TEmMsgDlgBtn button);                // Italian: "Sì", "No", "OK", "Annulla", ...
QString EmAnswerText(int modalResult);                        // the button's caption, else the number
QString EmMsgDlgTypeCaption(TEmMsgDlgType type);             // "Attenzione", "Errore", ...; empty for mtCustom
QString EmMessageBoxCaption(int flags);                      // by icon; empty for none

class TEmUserPort {
public:
    virtual ~TEmUserPort() = default;

    // An OK-only message; flags choose the icon (16 error, 48 warning, 64 information, 0 none).
    // Returns mrOk.
    virtual int MessageBox(const QString& text, int flags) = 0;
    // A message or question; returns the modal result of the button chosen.
    virtual int MessageDlg(const QString& text, TEmMsgDlgType type, TEmMsgDlgButtons buttons,
                           TEmMsgDlgBtn defaultButton) = 0;
    // Shows the dialog modally and returns its result (1 = accepted by OK).
    virtual int ShowModal(QDialog& dialog) = 0;

    // Opens a document or a folder with the desktop's default program, without waiting.
    // EEmError with the reason when the path does not exist or nothing could open it. Only a
    // port with a desktop (the Qt port) can open anything: this one refuses with the reason.
    virtual void OpenDocument(const QString& path);
    // Opens an address (a web page, a mail address) with the desktop's default program; the same
    // rules as OpenDocument. EEmError for an empty or malformed address.
    virtual void OpenUrl(const QString& url);
    // Starts a program with its arguments, without waiting and never through a shell (the
    // arguments reach the program as they are). EEmError with the reason when it cannot start.
    virtual void StartProgram(const QString& program, const QStringList& arguments);
    // Runs a program with its arguments (never through a shell) and waits for its end, keeping the
    // event loop of the caller blocked; returns its exit code. EEmError when it cannot start or
    // when it crashes.
    virtual int RunProgram(const QString& program, const QStringList& arguments);

    // Reports an exception the way the user interface does: a warning is shown unchanged with the
    // warning icon, an abort not at all, any other error with the error icon.
    void ShowError(const std::exception& error);
};

// The port every free function below uses: the innermost installed one, else the console port.
TEmUserPort& EmUserPort();

// Installs a port for the lifetime of the scope and restores the previous one at its end.
class TEmUserPortScope {
public:
    explicit TEmUserPortScope(TEmUserPort& port);
    ~TEmUserPortScope();
    TEmUserPortScope(const TEmUserPortScope&) = delete;
    TEmUserPortScope& operator=(const TEmUserPortScope&) = delete;

private:
    TEmUserPort* m_previous;
};

int EmMessageBox(const QString& text, int flags = mbIconNone);
int EmMessageDlg(const QString& text, TEmMsgDlgType type, TEmMsgDlgButtons buttons,
                 TEmMsgDlgBtn defaultButton = mbNone);
int EmShowModal(QDialog& dialog);
void EmShowError(const std::exception& error);
void EmOpenDocument(const QString& path);
void EmOpenUrl(const QString& url);
void EmStartProgram(const QString& program, const QStringList& arguments = QStringList());
int EmRunProgram(const QString& program, const QStringList& arguments = QStringList());

// The port used when none is installed: messages go to stderr (or the given stream), every
// question gets its default button, and dialogs are not shown: the caller gets "rejected" (there
// is no one to fill them in, and without the widgets library the dialog is not touched).
class TEmConsoleUserPort : public TEmUserPort {
public:
    explicit TEmConsoleUserPort(QTextStream* out = nullptr);  // nullptr = stderr
    int MessageBox(const QString& text, int flags) override;
    int MessageDlg(const QString& text, TEmMsgDlgType type, TEmMsgDlgButtons buttons,
                   TEmMsgDlgBtn defaultButton) override;
    int ShowModal(QDialog& dialog) override;

private:
    void Write(const QString& line);
    QTextStream* m_out;
};

// One message seen by the scripted port.
struct TEmUserMessage {
    enum Kind { Box, Dialog, Modal };
    Kind kind = Box;
    QString text;              // the message; for Modal the dialog's class name
    QString objectName;        // Modal only
    int flags = 0;             // Box only
    TEmMsgDlgType type = TEmMsgDlgType::mtCustom;  // Dialog only
    TEmMsgDlgButtons buttons;  // Dialog only
    TEmMsgDlgBtn defaultButton = mbNone;  // Dialog only
    int answer = mrNone;       // what the port returned (mrNone when it threw)
};


// One printable line for a recorded message, as the console and the scripted port's echo write it.
QString EmDescribeMessage(const TEmUserMessage& message);
