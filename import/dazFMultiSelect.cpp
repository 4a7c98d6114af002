/*
 * Keeps the status panel of a staff list dialog in step with the operator and prepares the dialog
 * before it appears. Row changes, grid moves and key events lead to RefreshStatus, as does each
 * paint unless RefreshFrameCaption is overridden. Execute and showEvent share m_prepared, so that
 * BeforeShow runs however the dialog is shown.
 */
#include "dazFMultiSelect.h"

#include "EmWaitCursor.h"

#include <QEvent>
#include <QItemSelectionModel>
#include <QTableView>

TfmdazMultiSelect::TfmdazMultiSelect(QWidget* parent) : TfmEmMultiSelect(parent) {
    setObjectName(QStringLiteral("fmdazMultiSelect"));
    xqcMultiSelect.setObjectName(QStringLiteral("xqcMultiSelect"));
    xqcMultiSelect.SetPacketRecords(-1);
    Grid()->installEventFilter(this);
    connect(&xqcMultiSelect, &TEmClientDataSet::currentChanged, this, [this](int) { RefreshStatus(); });
    connect(Grid()->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex&, const QModelIndex&) { RefreshStatus(); });
}

TfmdazMultiSelect::~TfmdazMultiSelect() {
    // The grid must not read rows while the list goes away.
    SetDataSet(nullptr);
    xqcMultiSelect.Close();
}

int TfmdazMultiSelect::Execute() {
    RunBeforeShow();
    return TfmEmMultiSelect::Execute();
}

void TfmdazMultiSelect::RunBeforeShow() {
    // Set before the show, so that showEvent does not run BeforeShow a second time during Execute.
    m_prepared = true;
    TEmWaitCursor wait;
    BeforeShow();
}

void TfmdazMultiSelect::RefreshFrameCaption() {
    RefreshStatus();
}

bool TfmdazMultiSelect::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Grid() && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease))
        RefreshStatus();
    // Only observed here: whether the key goes on to the grid is the base's answer.
    return TfmEmMultiSelect::eventFilter(watched, event);
}

void TfmdazMultiSelect::paintEvent(QPaintEvent* event) {
    RefreshFrameCaption();
    TfmEmMultiSelect::paintEvent(event);
}

void TfmdazMultiSelect::showEvent(QShowEvent* event) {
    if (!m_prepared)
        RunBeforeShow();
    TfmEmMultiSelect::showEvent(event);
}
