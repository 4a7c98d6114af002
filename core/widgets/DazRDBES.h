#pragma once
// The editable grid frame: the base of every frame in which the operator browses and edits the rows
// of one table directly.
//
//  TfrDazDBES        one query collection xqcMain (on the main connection, statements derived from
//                    the provider flags), the data source dsMain over it, a navigation and editing
//                    toolbar, and write-on-post: every posted or deleted row is written at once.
//                    A row the database refuses becomes one framework error; a refused modification
//                    or insert keeps the operator on the row in edit state (leaving it repeats the
//                    message), a refused deletion brings the row back.
//  TfrDazDBRWGridES  the same with the grid grDati over dsMain on the whole client area.
//
// Derived frames change the behaviour through the virtual operations below and the protected
// handlers of xqcMain's events (call the base when overriding them).
#include "EmFrames.h"
#include "EmQueryCollection.h"

#include <QString>

class QAction;
class QTableView;
class TEmDataSetModel;

class TfrDazDBES : public TfrEmBase {
    Q_OBJECT
public:
    static constexpr const char* kUnit = "dazRDBES";

    explicit TfrDazDBES(QWidget* parent = nullptr);
    ~TfrDazDBES() override;

    TEmQueryCollection* xqcMain() const { return m_xqcMain; }
    // The data set the actions and the grid work on.
    TEmClientDataSet* dsMain() const { return m_xqcMain; }

    QAction* acFirst = nullptr;
    QAction* acPrior = nullptr;
    QAction* acNext = nullptr;
    QAction* acLast = nullptr;
    QAction* acInsert = nullptr;
    QAction* acDelete = nullptr;
    QAction* acEdit = nullptr;
    QAction* acPost = nullptr;
    QAction* acCancel = nullptr;
    QAction* acRefresh = nullptr;
    QAction* acDuplica = nullptr;
    // The separator in front of acDuplica (hidden with it).
    QAction* DuplicaSeparator() const { return m_duplicaSeparator; }

    // --- Virtual operations -------------------------------------------------------------------
    // True when the field is visible and written on update.
    virtual bool CanDuplicateField(TEmField& field);
    // Copies the visible, updatable values of the current row onto the next row (or a new one when
    // DuplicateIntoNewRow), left in edit or insert state for the operator to confirm.
    virtual void DuplicateRow();
    virtual bool DuplicateIntoNewRow() { return false; }
    virtual QString RelatedDataMessage();
    // Reopens xqcMain with the integer parameter set to the value; without force nothing happens
    // when the open, non-empty data set already stands on a row whose field of that name has it.
    virtual void OpenForKey(const QString& paramName, qint64 value, bool force);
    virtual void CloseData();

    // --- For derived frames -------------------------------------------------------------------
    // Writes the pending changes; a refused row raises EEmError (see above).
    void ApplyPending();
    // Clears the pending error and cancels every change not yet written.
    void DiscardPending();
    // For an insert, a new key from the collection's generator as the first field's new value.
    void AssignNewId(TEmUpdateKind kind, TEmUpdateRow& row);
    // Every field gets the flags (pfNone or pfInUpdate) and loses its required mark; the first field
    // then gets pfInUpdate | pfInWhere, so that it alone identifies a row.
    static void SetUpdateFlags(TEmClientDataSet& dataSet, int flags);

    // When true the frame does not write by itself after post, delete or cancel.
    bool ManualApply() const { return m_manualApply; }
    void SetManualApply(bool manual) { m_manualApply = manual; }

    QString PendingErrorText() const { return m_pendingError; }
    TEmUpdateKind PendingErrorKind() const { return m_pendingKind; }

    // Enables the actions for the state of xqcMain; runs after every change of it.
    virtual void UpdateActions();

protected:
    // Handlers of xqcMain's events.
    virtual void xqcMainAfterPost();
    virtual void xqcMainAfterDelete();
    virtual void xqcMainAfterCancel();
    // Asks the delete confirmation (No the default); any answer but Yes aborts silently.
    virtual void xqcMainBeforeDelete();
    // With a pending error, raises it again: the operator cannot leave the row.
    virtual void xqcMainBeforeScroll();
    virtual TEmReconcileAction xqcMainReconcileError(TEmReconcileError& error);

private:
    QAction* AddDataAction(const QString& name, const QString& caption, const QString& hint, int image,
                           const QKeySequence& key, std::function<void()> handler);
    void Refresh();

    TEmQueryCollection* m_xqcMain;
    QAction* m_duplicaSeparator = nullptr;
    QString m_pendingError;
    TEmUpdateKind m_pendingKind = TEmUpdateKind::Modify;
    bool m_manualApply = false;
};

class TfrDazDBRWGridES : public TfrDazDBES {
    Q_OBJECT
public:
    explicit TfrDazDBRWGridES(QWidget* parent = nullptr);
    ~TfrDazDBRWGridES() override;

    QTableView* grDati() const { return m_grDati; }
    TEmDataSetModel* Model() const { return m_model; }
    // Columns of grDati (empty = the visible fields); widths in characters.
    void SetColumns(const QVector<TEmGridColumn>& columns);

private:
    void ApplyColumnWidths();

    QTableView* m_grDati;
    TEmDataSetModel* m_model;
};
