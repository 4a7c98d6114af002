#pragma once
// TfmdazMultiSelect: the staff list dialogs of the suite stand on the framework's multi-selection
// dialog over a query collection of their own, xqcMultiSelect, which fetches every row at once.
//
//  * Execute() first runs BeforeShow() under the wait cursor (descendants fill their pick lists
//    there), then shows the dialog through the user port. The cursor comes back also after an error.
//  * The grid's key presses and releases, moves of its current cell and of the list's current row
//    refresh the status panel (RefreshStatus), so that a counter shown there follows the operator.
//  * Every paint refreshes the frame caption (RefreshFrameCaption).
//  * Destroying the dialog closes the list.
#include "EmMultiSelect.h"
#include "EmQueryCollection.h"

class TfmdazMultiSelect : public TfmEmMultiSelect {
    Q_OBJECT
public:
    explicit TfmdazMultiSelect(QWidget* parent = nullptr);
    ~TfmdazMultiSelect() override;

    TEmQueryCollection xqcMultiSelect;

    // BeforeShow under the wait cursor, then the modal show (1 = OK).
    int Execute();
    int ShowModal() { return Execute(); }

    // Called by Execute before the dialog appears (and by the first show when the dialog is shown
    // some other way); the base does nothing.
    virtual void BeforeShow() {}
    // Brings the frame caption up to date; the base refreshes the status panel.
    virtual void RefreshFrameCaption();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void RunBeforeShow();
    bool m_prepared = false;
};

