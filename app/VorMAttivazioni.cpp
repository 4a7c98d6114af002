/*
 * Declares the pages and commands of the navigation bar and runs the work behind them. Most
 * handlers follow one pattern: they cancel the framework's default action, refuse to go on while a
 * document window is open, obtain the shared computation object and hand over to a wizard or
 * selection dialog. The imports pass their choices along in that object's cdsParametri record,
 * which is reset for the form before each run. Start-up also passes through here, as
 * OpenAndPrepare links the parameters command before it connects.
 */
#include "VorMAttivazioni.h"

#include "PesFTag.h"
#include "VorFImpComMultiSelect.h"
#include "VorFImpPerMultiSelect.h"
#include "DazRQuadro.h"  // completes the grid frame the wizard header only names
#include "VorFWizCompensi.h"
#include "VorFFile2012.h"
#include "VorFPdf.h"
#include "VorFTag.h"
#include "VorFWizServizi.h"
#include "VorMCalcolaTfr.h"

#include "DazMConnessione.h"
#include "DazMParams.h"
#include "DazUUtil.h"
#include "EmExceptions.h"
#include "EmMDIMain.h"
#include "EmUserPort.h"
#include "vorMPdf.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QPointer>

namespace {

// The guarded pointer turns null by itself when the registry is destroyed, so Instance() cannot
// return a dangling address. A newer registry replaces an older one, and destroying the newer one
// does not bring the older back.
QPointer<TdmVorAttivazioni> g_instance;

QString Text(const char* text) { return QString::fromUtf8(text); }

}  // namespace

TdmVorAttivazioni::TdmVorAttivazioni(QObject* parent) : TdmEmAttivazioni(parent) {
    setObjectName(QStringLiteral("dmVorAttivazioni"));
    g_instance = this;

    xpgDati1 = AddPage(QStringLiteral("xpgDati1"), QStringLiteral("TFR1"), 0);
    xpgDati2 = AddPage(QStringLiteral("xpgDati2"), QStringLiteral("TFR2"), 10);
    xpgFile = AddPage(QStringLiteral("xpgFile"), QStringLiteral("File telematico"), 20);
    xpStrumen = AddPage(QStringLiteral("xpStrumen"), QStringLiteral("Strumenti"), 20);

    // The window is named by its class name as text and looked up in the form registry, so a
    // misspelt name shows only as a command that stays disabled.
    const auto form = [this](TEmApgPage* page, const char* name, const char* caption, const char* formClass,
                             int order, int image) {
        TEmAttForm* command =
            AddForm(page, QLatin1String(name), Text(caption), QLatin1String(formClass), order);
        command->SetImageIndex(image);
        return command;
    };
    // Shell commands are missing from the availability table, so UpdateAvailability never enables
    // them. Those meant to be usable must be enabled explicitly, as happens for the two blank
    // prints below.
    const auto shell = [this](TEmApgPage* page, const char* name, const char* caption, const char* document,
                              int order, int image) {
        TEmAttShell* command = AddShell(page, QLatin1String(name), Text(caption), QLatin1String(document), order);
        command->SetImageIndex(image);
        command->SetFolder(DocumentsFolder());
        command->SetEnabled(false);  // declared disabled
        return command;
    };

    emfTfr = form(xpgDati1, "emfTfr", "TFR1", "TfmVorTfr1", 10, 1);
    emfStpTfr = form(xpgDati1, "emfStpTfr", "Stampa ", "TfmVorPdf", 20, 3);
    emfImpTfr1Com = form(xpgDati1, "emfImpTfr1Com", "Import da compensi", "TfmVorWizCompensi", 80, 2);
    emfImpTfr1Ser = form(xpgDati1, "emfImpTfr1Ser", "Import da servizi", "TfmVorWizServizi", 100, 2);
    xasTfr1 = shell(xpgDati1, "xasTfr1", "Stampa in bianco", "tfr1.pdf", 300, 4);

    emfTfr2 = form(xpgDati2, "emfTfr2", "TFR2", "TfmVorTfr2", 0, 6);
    emfStpTfr2 = form(xpgDati2, "emfStpTfr2", "Stampa", "TfmVorPdf", 20, 3);
    emfImpTfr2Com = form(xpgDati2, "emfImpTfr2Com", "Import da compensi", "TfmVorWizCompensi", 80, 2);
    emfImpTfr2Ser = form(xpgDati2, "emfImpTfr2Ser", "Import da servizi", "TfmVorWizServizi", 100, 2);
    xasTfr2 = shell(xpgDati2, "xasTfr2", "Stampa in bianco", "tfr2.pdf", 300, 4);

    // The print commands open the print dialog on its list, and not at all when the list is empty.
    emfStpTfr->BeforeExecute = [this](TEmAttCommand& sender, bool& doDefault) {
        emfStpTfrBeforeExecute(sender, doDefault);
    };
    emfStpTfr2->BeforeExecute = [this](TEmAttCommand& sender, bool& doDefault) {
        emfStpTfr2BeforeExecute(sender, doDefault);
    };
    // Both blank-print commands share one handler that differs only in the form number. The number
    // is copied into the lambda because the loop variable is gone by the time the command runs.
    for (const auto& [command, form] : {std::pair{xasTfr1, 1}, std::pair{xasTfr2, 2}}) {
        command->SetEnabled(true);
        command->BeforeExecute = [this, form = form](TEmAttCommand&, bool& doDefault) {
            // Without this the shell command would go on to open its own document from the
            // documents folder instead of the copy.
            doDefault = false;
            PrintBlank(form);
        };
    }

    // The imports from services do their own work instead of opening the parameter dialog.
    emfImpTfr1Ser->BeforeExecute = [this](TEmAttCommand& sender, bool& doDefault) {
        emfImpTfr1SerBeforeExecute(sender, doDefault);
    };
    emfImpTfr2Ser->BeforeExecute = [this](TEmAttCommand& sender, bool& doDefault) {
        emfImpTfr2SerBeforeExecute(sender, doDefault);
    };

    emfImpTfr1Com->BeforeExecute = [this](TEmAttCommand& sender, bool& doDefault) {
        emfImpTfr1ComBeforeExecute(sender, doDefault);
    };
    emfImpTfr2Com->BeforeExecute = [this](TEmAttCommand& sender, bool& doDefault) {
        emfImpTfr2ComBeforeExecute(sender, doDefault);
    };

    emFCreaFile = form(xpgFile, "emFCreaFile", "Crea file", "TfmvorFile2012", 10, 9);
    emFCreaFile->SetModal(true);
    // The dialog opens on its list, and not at all when the list is empty.
    emFCreaFile->BeforeExecute = [this](TEmAttCommand& sender, bool& doDefault) {
        emFCreaFileBeforeExecute(sender, doDefault);
    };
    emfFileGes = form(xpgFile, "emfFileGes", "Gestione file", "TfmVorFileTele", 20, 3);

    xafIntegra = form(xpStrumen, "xafIntegra", "Integrazione dati", "TfmVorIntegra", 10, 1);
    xacCodAss = AddComponent(xpStrumen, QStringLiteral("xacCodAss"), QStringLiteral("Codici assenze"), 100,
                             [this](TEmAttCommand& sender) { xacCodAssExecute(sender); });
    xacCodAss->SetImageIndex(8);
    xasIstruzioni = shell(xpStrumen, "xasIstruzioni", "Istruzioni", "istruzioni.pdf", 200, 4);

    // With no page and no form class, this command does not appear on the bar and has no window to
    // open. OpenAndPrepare reaches it by the name "xafParams", so the name must stay the same in
    // both places.
    xafParams = AddForm(nullptr, QStringLiteral("xafParams"), QStringLiteral("Parametri"), QString(), 10);
    xafParams->SetImageIndex(4);
    xafParams->SetVisible(false);
    xafParams->BeforeExecute = [this](TEmAttCommand& sender, bool& doDefault) {
        xafParamsBeforeExecute(sender, doDefault);
    };

    // The print, import and file-creation handlers come with their windows.
    m_availability = {
        {emfTfr, {QStringLiteral("TfmVorTfr1")}, true},
        {emfStpTfr, {QStringLiteral("TfmVorPdf")}, true},
        {emfImpTfr1Com, {QStringLiteral("TfmVorWizCompensi"), QStringLiteral("TfmVorImpComMultiSelect")}, true},
        {emfImpTfr1Ser, {QStringLiteral("TfmVorWizServizi"), QStringLiteral("TfmVorImpPerMultiSelect")}, true},
        {emfTfr2, {QStringLiteral("TfmVorTfr2")}, true},
        {emfStpTfr2, {QStringLiteral("TfmVorPdf")}, true},
        {emfImpTfr2Com, {QStringLiteral("TfmVorWizCompensi"), QStringLiteral("TfmVorImpComMultiSelect")}, true},
        {emfImpTfr2Ser, {QStringLiteral("TfmVorWizServizi"), QStringLiteral("TfmVorImpPerMultiSelect")}, true},
        {emFCreaFile, {QStringLiteral("TfmvorFile2012")}, true},
        {emfFileGes, {QStringLiteral("TfmVorFileTele")}, true},
        {xafIntegra, {QStringLiteral("TfmVorIntegra")}, true},
        {xacCodAss, {QStringLiteral("TfmVorTag")}, true},
        {xafParams, {}, true},
    };
    // The table has to be filled before this call, because the loop visits only the commands
    // listed in it. The main window calls it again before building the bar, which picks up window
    // classes registered in the meantime.
    UpdateAvailability();
}

TdmVorAttivazioni::~TdmVorAttivazioni() = default;

TdmVorAttivazioni* TdmVorAttivazioni::Instance() { return g_instance; }

// The result ends in a slash, and callers append a file name directly: adding "Check.txt" gives
// .../Velmora/Check.txt.
QString TdmVorAttivazioni::DocumentsFolder() { return TDazUtil::EtcPath() + QStringLiteral("Velmora/"); }

void TdmVorAttivazioni::UpdateAvailability() {
    for (const Availability& a : std::as_const(m_availability)) {
        // One unregistered class is enough to disable the command: an import needs both its wizard
        // and its selection window. An empty class list, as for xafParams, leaves handlerBuilt
        // alone to decide.
        bool available = a.handlerBuilt;
        for (const QString& formClass : a.formClasses)
            available = available && TEmFormRegistry::IsRegistered(formClass);
        a.command->SetEnabled(available);
        // An available command gets an empty hint, which removes the notice left by an earlier
        // pass.
        a.command->SetHint(available ? QString() : Text(kNotAvailableHint));
    }
}

void TdmVorAttivazioni::RequireNoDocuments() const {
    const TfmEmMDIMain* main = MainWindow();
    // Without a main window there are no documents to close, so the check passes.
    if (main && main->DocumentCount() > 0)
        throw EEmError(Text(kRequireNoDocumentsMessage));
}

bool TdmVorAttivazioni::OpenAndPrepare() {
    TdmdazConnessione* connection = TdmdazConnessione::Instance();
    if (!connection)
        throw EEmAssertion(QStringLiteral("Assertion failure"), QStringLiteral("VorMAttivazioni"));
    if (TdmDazParams* params = TdmDazParams::Instance()) {
        // The callback is stored in the parameters module, which may outlive this registry. The
        // guarded pointer makes a late call do nothing instead of using a destroyed object.
        QPointer<TdmVorAttivazioni> self(this);
        params->ParametersCommand = [self]() {
            if (self)
                self->Execute(QStringLiteral("xafParams"));
        };
    }
    // Runs last, because connecting and preparing may already need the parameters command
    // installed above. A false result or an exception goes to the caller, which decides whether
    // the program ends.
    return connection->ConnectAndPrepare();
}

void TdmVorAttivazioni::xacCodAssExecute(TEmAttCommand&) {
    // The tag window is modal and is not shown at all when the suite has no tags.
    TfmPesTag::ShowTags<TfmVorTag>();
}

void TdmVorAttivazioni::ImportFromServices(int form) {
    RequireNoDocuments();
    TdmVorCalcolaTfr& computation = TdmVorCalcolaTfr::Required();
    // The record is reset before the wizard opens, so values entered for one form do not carry
    // over into an import for the other.
    computation.ResetParameters(form);
    // A cancelled parameter dialog closes the record: the import was abandoned.
    if (ShowServicesWizard(computation.cdsParametri) && computation.cdsParametri.Active())
        ExecuteImport<TfmVorImpPerMultiSelect>(computation.cdsParametri);
}

void TdmVorAttivazioni::emfImpTfr1SerBeforeExecute(TEmAttCommand&, bool& doDefault) {
    // Set before the import starts: if an open document makes it throw, the default action is
    // already cancelled. The other handlers keep the same order.
    doDefault = false;
    ImportFromServices(1);
}

void TdmVorAttivazioni::emfImpTfr2SerBeforeExecute(TEmAttCommand&, bool& doDefault) {
    doDefault = false;
    ImportFromServices(2);
}

void TdmVorAttivazioni::ImportFromFees(int form) {
    RequireNoDocuments();
    TdmVorCalcolaTfr& computation = TdmVorCalcolaTfr::Required();
    computation.ResetParameters(form);
    TEmClientDataSet& parameters = computation.cdsParametri;
    // This edit must come after ResetParameters, which recreates the record and would lose the
    // value. Posting it before the wizard opens means the wizard starts from a record that already
    // holds 1.
    parameters.Edit();
    parameters.FieldByName(QStringLiteral("ICOTFONDAMENTALE"))->SetAsInteger(1);
    parameters.Post();
    // An empty caption: the operator cancelled the wizard.
    if (ExecuteWizard<TfmVorWizCompensi>(parameters).isEmpty())
        return;
    ExecuteImport<TfmVorImpComMultiSelect>(parameters);
}

void TdmVorAttivazioni::emfImpTfr1ComBeforeExecute(TEmAttCommand&, bool& doDefault) {
    doDefault = false;
    ImportFromFees(1);
}

void TdmVorAttivazioni::emfImpTfr2ComBeforeExecute(TEmAttCommand&, bool& doDefault) {
    doDefault = false;
    ImportFromFees(2);
}

void TdmVorAttivazioni::CreateTelematicFile(int kind) {
    RequireNoDocuments();
    // The returned reference is not used here; the call is made only so that the computation
    // object is required before the dialog opens.
    TdmVorCalcolaTfr::Required();
    TfmvorMultiSelect::ExecuteSelection<TfmvorFile2012>(kind);
}

void TdmVorAttivazioni::emFCreaFileBeforeExecute(TEmAttCommand&, bool& doDefault) {
    doDefault = false;
    CreateTelematicFile();
}

void TdmVorAttivazioni::PrintForms(int form) {
    RequireNoDocuments();
    TdmVorCalcolaTfr::Required();
    // The same selection routine serves file creation and printing; the template argument picks
    // the dialog and the number picks the declarations, here 1 for TFR1 or 2 for TFR2.
    TfmvorMultiSelect::ExecuteSelection<TfmVorPdf>(form);
}

void TdmVorAttivazioni::emfStpTfrBeforeExecute(TEmAttCommand&, bool& doDefault) {
    doDefault = false;
    PrintForms(1);
}

void TdmVorAttivazioni::emfStpTfr2BeforeExecute(TEmAttCommand&, bool& doDefault) {
    doDefault = false;
    PrintForms(2);
}

QString TdmVorAttivazioni::BlankCopyPath(int form) {
    // Form 2 gives tfr2.pdf in the print folder. The name is fixed, so each blank print replaces
    // the previous copy for that form.
    return TdmVorPdf::PrintFolder() + QStringLiteral("tfr%1.pdf").arg(form);
}

void TdmVorAttivazioni::PrintBlank(int form) {
    const QString source = TDazUtil::EtcPath() + QStringLiteral("Velmora/Tfr%1.pdf").arg(form);
    // The template starts with a capital T, unlike the copy's tfr1.pdf, which matters on file
    // systems that distinguish case.
    QFile in(source);
    // The whole template is read before the target is touched, so a missing or unreadable one
    // leaves an earlier copy as it was.
    if (!QFileInfo(source).isFile() || !in.open(QIODevice::ReadOnly))
        throw EEmError(QStringLiteral("Modello in bianco del TFR%1 non trovato: %2")
                           .arg(form)
                           .arg(QDir::toNativeSeparators(source)));
    const QByteArray bytes = in.readAll();
    const QString target = BlankCopyPath(form);
    // mkpath also creates missing parent folders and succeeds when the folder is already there, so
    // only a real failure raises the error.
    if (!QDir().mkpath(QFileInfo(target).path()))
        throw EEmError(QStringLiteral("Impossibile creare la cartella di stampa %1")
                           .arg(QDir::toNativeSeparators(QFileInfo(target).path())));
    // A copy still open in a viewer is left as it is and reported; never half a file.
    QSaveFile out(target);
    // QSaveFile writes to a temporary file, and only commit() puts it in place of the target. The
    // conditions run left to right, so a failed open or a short write never reaches commit(), and
    // the previous copy survives.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw EEmError(QStringLiteral("Impossibile scrivere la copia del modello in bianco %1: %2")
                           .arg(QDir::toNativeSeparators(target), out.errorString()));
    EmOpenDocument(target);
}

void TdmVorAttivazioni::xafParamsBeforeExecute(TEmAttCommand& sender, bool& doDefault) {
    // The framework has no standard action for this command, also when a step fails.
    doDefault = false;
    RequireNoDocuments();
    TdmDazParams* params = TdmDazParams::Instance();
    if (!params)
        throw EEmAssertion(QStringLiteral("Assertion failure"), QStringLiteral("VorMAttivazioni"));
    // The steps below do not depend on what the dialog returns, so they run even if nothing was
    // changed. An exception here skips them.
    params->xpmEmuParams.Execute();
    params->qquPaco.Close();  // the school may have changed
    xafParamsAfterExecute(sender);
}

void TdmVorAttivazioni::xafParamsAfterExecute(TEmAttCommand&) {
    // The years are reloaded before the panels are refreshed, because the panels read the current
    // years; in the opposite order they would still show the old ones. Each step is skipped on its
    // own when its object does not exist.
    if (TdmDazParams* params = TdmDazParams::Instance())
        params->ReloadYears();  // links both years first
    if (TfmEmMDIMain* main = MainWindow())
        main->RefreshPanels();
}
