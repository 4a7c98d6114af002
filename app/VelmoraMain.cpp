// The desktop program: creates the modules in their start-up order, shows the main window, whose
// first activation connects and prepares the database, and runs until the main window closes.
// A start-up that cannot open the connection (a missing database among others: only velmora-cli
// init and demo create one) ends the program with status 1 and no window left.
#include "DazMConnessione.h"
#include "DazMParams.h"
#include "DazUUtil.h"
#include "EmExceptions.h"
#include "EmAttivazioni.h"
#include "EmParamsDialog.h"
#include "EmQtUserPort.h"
#include "EmUserPort.h"
#include "VorFFileTele.h"
#include "VorFFile2012.h"
#include "VorFImpComMultiSelect.h"
#include "DazRQuadro.h"  // completes the grid frame the wizard header only names
#include "VorFWizCompensi.h"
#include "VorFImpPerMultiSelect.h"
#include "VorFMostraGiorni.h"
#include "VorFPdf.h"
#include "VorFIntegra.h"
#include "VorApplication.h"
#include "VorFMain.h"
#include "VorFTfr.h"
#include "VorFTfrDic.h"
#include "VorFTag.h"
#include "VorFWizServizi.h"
#include "VorMAttivazioni.h"
#include "VorMCalcolaTfr.h"
#include "VorDMReport.h"

#include <QApplication>
#include <QLocale>
#include <QTimer>
#include <functional>
#include <memory>

namespace {

// A step of the module creation: its error is reported and the start goes on (the connection step
// of the first activation then refuses what cannot work).
void Reported(const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception& e) {
        DazReportError(e);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));
    VorSetProgramIcon();

    TEmQtUserPort port;
    TEmUserPortScope portScope(port);
    EmInstallParamsDialog();
    // Asked by the computation of every import: no window is open then to install it.
    TfmVorMostraGiorni::Install();
    // The windows the commands open by class name.
    EmRegisterFormClass<TfmVorTag>(QStringLiteral("TfmVorTag"));
    EmRegisterFormClass<TfmVorTfr1>(QStringLiteral("TfmVorTfr1"));
    EmRegisterFormClass<TfmVorTfr2>(QStringLiteral("TfmVorTfr2"));
    EmRegisterFormClass<TfmVorWizServizi>(QStringLiteral("TfmVorWizServizi"));
    EmRegisterFormClass<TfmVorIntegra>(QStringLiteral("TfmVorIntegra"));
    EmRegisterFormClass<TfmVorImpPerMultiSelect>(QStringLiteral("TfmVorImpPerMultiSelect"));
    EmRegisterFormClass<TfmVorImpComMultiSelect>(QStringLiteral("TfmVorImpComMultiSelect"));
    EmRegisterFormClass<TfmVorWizCompensi>(QStringLiteral("TfmVorWizCompensi"));
    EmRegisterFormClass<TfmVorFileTele>(QStringLiteral("TfmVorFileTele"));
    EmRegisterFormClass<TfmvorFile2012>(QStringLiteral("TfmvorFile2012"));
    EmRegisterFormClass<TfmVorPdf>(QStringLiteral("TfmVorPdf"));

    // A folder that is not an installation root is refused before anything reads or creates there.
    try {
        TDazUtil::CheckInstallationRoot();
    } catch (const EEmError& e) {
        EmMessageBox(e.Message(), mbIconError);
        return 1;
    }

    TdmdazConnessione connection;
    Reported([&] { connection.DataModuleCreate(); });
    TdmVorAttivazioni registry;
    TdmDazParams params;
    Reported([&] { params.DataModuleCreate(); });

    TfmVorMain main;
    // The computation module lives for the whole run; it needs the query file loaded above.
    std::unique_ptr<TdmVorCalcolaTfr> calcolaTfr;
    Reported([&] { calcolaTfr = std::make_unique<TdmVorCalcolaTfr>(); });
    // The report module ("Stampa periodi") too.
    TdmVorReport report;
    // "Gestione modello" is created once and reused by every declaration list.
    std::unique_ptr<TfmVorTfrDic> fmVorTfrDic;
    Reported([&] { fmVorTfrDic = std::make_unique<TfmVorTfrDic>(&main); });
    int exitCode = 0;
    QObject::connect(&main, &TfmVorMain::terminateRequested, &app, [&exitCode](int code) {
        exitCode = code;
        // Queued: the request may come before the event loop runs.
        QTimer::singleShot(0, qApp, [code]() { QCoreApplication::exit(code); });
    });
    main.show();
    main.activateWindow();
    const int loopResult = app.exec();
    return main.Terminated() ? (exitCode != 0 ? exitCode : main.ExitCode()) : loopResult;
}
