#pragma once
// The document window base of the program's list and tool windows. It answers the framework's
// three questions about unsaved data from the data sources it finds on itself:
//
//  * A data source is what ties a data set to the window's controls: the data set of a frame
//    (TfrEmDBRW, TfrDazDBES), of a grid model or of a field binding. The list is built by walking
//    the window's objects and, recursively, those of its frames; a separate window it owns (a
//    dialog) answers for itself and is not entered. A data set used by several controls is listed
//    once, through its frame when it has one.
//  * IsModified rebuilds the list: true as soon as one data set is editing (Edit or Insert), or the
//    window was marked modified by hand.
//  * SaveChanges posts every data source that is editing: a frame's own through the frame (which
//    may write the row at once), the others through their data set. A refused write stops here and
//    reaches the caller, the row still editing: closing then keeps the window open.
//  * CancelChanges cancels them in the same way.
//
// Shown modally (ShowModal) the window sits in a dialog of its own, so that closing it in any way
// (its own buttons through EndModal, Esc, the title bar, a script) asks the same questions as
// closing a document of the main window does.
#include "EmMDIMain.h"

#include <QList>
#include <QPointer>

class TEmClientDataSet;
class TfmEmDialog;
class TfrEmDBRW;

// One data source of a window.
struct TEmWindowDataSource {
    QPointer<TEmClientDataSet> dataSet;
    QPointer<TfrEmDBRW> frame;  // the frame whose data source it is; null for the others

    bool Editing() const;
    void Post() const;
    void Cancel() const;
};

class TfmEmChildDBDA : public TfmEmChildDoc {
    Q_OBJECT
public:
    explicit TfmEmChildDBDA(QWidget* parent = nullptr);
    ~TfmEmChildDBDA() override;

    bool IsModified() override;
    void SaveChanges() override;
    void CancelChanges() override;

    // Builds the list of data sources again (see above).
    void RefreshDataSources();
    const QList<TEmWindowDataSource>& DataSources() const { return m_dataSources; }

    // Shows the window modally through the user port, in a dialog that takes its caption and size
    // and is named after the window's class (scripts answer it by that name). Returns the result
    // the show ended with: the one given to EndModal, 1 when a script accepts it, 0 otherwise.
    int ShowModal();
    // Ends the modal show with the result, after the questions about unsaved data; a window that is
    // not shown modally closes as a document. False when it stays open.
    bool EndModal(int result);
    bool ShownModal() const { return !m_host.isNull(); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QList<TEmWindowDataSource> m_dataSources;
    QPointer<TfmEmDialog> m_host;
};
