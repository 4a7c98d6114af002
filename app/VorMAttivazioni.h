#pragma once
// The command registry of Velmora: the pages and commands of the main window's navigation bar and
// menu, and the handlers of the commands that do more than open a window.
//
//  * Commands that start work (print, imports, file creation, parameters) refuse to run while the
//    main window has a document window open (RequireNoDocuments).
//  * A command whose window or operation is not part of the program yet stays on the bar, disabled,
//    with the hint kNotAvailableHint. A form command becomes available as soon as its window class
//    is registered in the form registry (UpdateAvailability runs at creation and before the main
//    window builds its bar); the print, import and file-creation commands wait for their handlers.
//  * The shell command "Istruzioni" opens its document from the "Velmora" folder of the
//    configuration folder and is declared disabled; the two "Stampa in bianco" open a copy of the
//    form's blank template (PrintBlank).
#include "EmAttivazioni.h"

#include <QString>
#include <QStringList>

class TdmVorAttivazioni : public TdmEmAttivazioni {
    Q_OBJECT
public:
    static constexpr const char* kRequireNoDocumentsMessage =
        "Chiudere tutte le finestre prima di eseguire l'operazione";
    static constexpr const char* kNotAvailableHint = "Funzione non ancora disponibile";

    explicit TdmVorAttivazioni(QObject* parent = nullptr);
    ~TdmVorAttivazioni() override;

    // The process-wide registry (the last one created and still alive).
    static TdmVorAttivazioni* Instance();

    // The folder of the shell commands' documents: EtcPath()/Velmora/.
    static QString DocumentsFolder();

    // --- Components ---------------------------------------------------------------------------
    TEmApgPage* xpgDati1 = nullptr;   // "TFR1"
    TEmApgPage* xpgDati2 = nullptr;   // "TFR2"
    TEmApgPage* xpgFile = nullptr;    // "File telematico"
    TEmApgPage* xpStrumen = nullptr;  // "Strumenti"

    TEmAttForm* emfTfr = nullptr;
    TEmAttForm* emfStpTfr = nullptr;
    TEmAttForm* emfImpTfr1Com = nullptr;
    TEmAttForm* emfImpTfr1Ser = nullptr;
    TEmAttShell* xasTfr1 = nullptr;
    TEmAttForm* emfTfr2 = nullptr;
    TEmAttForm* emfStpTfr2 = nullptr;
    TEmAttForm* emfImpTfr2Com = nullptr;
    TEmAttForm* emfImpTfr2Ser = nullptr;
    TEmAttShell* xasTfr2 = nullptr;
    TEmAttForm* emFCreaFile = nullptr;
    TEmAttForm* emfFileGes = nullptr;
    TEmAttForm* xafIntegra = nullptr;
    TEmAttComponent* xacCodAss = nullptr;
    TEmAttShell* xasIstruzioni = nullptr;
    TEmAttForm* xafParams = nullptr;  // hidden, on no page

    // --- Operations ---------------------------------------------------------------------------
    // EEmError kRequireNoDocumentsMessage when the main window has a document window open.
    void RequireNoDocuments() const;
    // The start-up of the first activation: installs the Parameters command as the one the
    // parameters module runs when the parameters are missing, then ConnectAndPrepare.
    bool OpenAndPrepare();
    // Enables each command whose window classes are registered and whose handler exists; the others
    // are disabled with the hint kNotAvailableHint.
    void UpdateAvailability();
    // "Import da servizi" for form 1 (TFR1) or 2 (TFR2): refused while a document window is open;
    // the computation's parameter record recreated with TFR1_2 = form, the parameter dialog, then
    // the staff selection on the record unless the dialog was cancelled.
    void ImportFromServices(int form);
    // "Import da compensi" for form 1 (TFR1) or 2 (TFR2): refused while a document window is open;
    // the parameter record recreated with TFR1_2 = form and ICOTFONDAMENTALE = 1, the fee and month
    // wizard, then the staff selection on the record unless the wizard was cancelled.
    void ImportFromFees(int form);
    // "Crea file": refused while a document window is open; the file-creation dialog on the
    // declarations of the kind (0 both forms, as the command opens it), shown only when there are
    // declarations to put in a file.
    void CreateTelematicFile(int kind = 0);
    // "Stampa" of the TFR1 and TFR2 pages: refused while a document window is open; the print
    // dialog on the declarations of the form, shown only when the form has any.
    void PrintForms(int form);
    // "Stampa in bianco": a copy of the form's blank template, written in the print folder under
    // the command's document name, opened through the user port. The template itself is never
    // handed to a viewer, so nothing done in the viewer reaches the forms printed later.
    // EEmError naming the template when it is missing or the copy cannot be written.
    void PrintBlank(int form);
    // The path of the copy PrintBlank writes for the form.
    static QString BlankCopyPath(int form);

    // --- Handlers -----------------------------------------------------------------------------
    void xacCodAssExecute(TEmAttCommand& sender);
    void emfImpTfr1SerBeforeExecute(TEmAttCommand& sender, bool& doDefault);
    void emfImpTfr2SerBeforeExecute(TEmAttCommand& sender, bool& doDefault);
    void emfImpTfr1ComBeforeExecute(TEmAttCommand& sender, bool& doDefault);
    void emfImpTfr2ComBeforeExecute(TEmAttCommand& sender, bool& doDefault);
    void emFCreaFileBeforeExecute(TEmAttCommand& sender, bool& doDefault);
    void emfStpTfrBeforeExecute(TEmAttCommand& sender, bool& doDefault);
    void emfStpTfr2BeforeExecute(TEmAttCommand& sender, bool& doDefault);
    void xafParamsBeforeExecute(TEmAttCommand& sender, bool& doDefault);
    void xafParamsAfterExecute(TEmAttCommand& sender);

private:
    struct Availability {
        TEmAttCommand* command;
        QStringList formClasses;  // every one must be registered
        bool handlerBuilt;
    };
    QList<Availability> m_availability;
};
