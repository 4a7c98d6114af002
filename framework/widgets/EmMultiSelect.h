#pragma once
// TfmEmMultiSelect: a list dialog whose grid keeps a selection of many rows of a data set.
//
//  * The grid (grDati) shows the data set through TEmDataSetModel (read-only) with the given
//    columns; the selection is kept as bookmarks, so sorting or a reload keeps the selected rows
//    (rows that left the view drop out of it).
//  * A click on a column title sorts on that column (again: the other direction); the search box
//    (edSearch) finds, as the operator types, the first row whose sort-column value starts with the
//    text (case-insensitive; for columns that are not texts, the row equal to the typed value) and
//    moves the cursor there without changing the selection.
//  * The status panel (sbStatus) reads "Selezionati: <n> su <rows>" (StatusText, which descendants
//    may replace); RefreshStatus rewrites it.
//  * Above the grid a caption area (paCaption) holds the caption label (lbCaption, hidden while
//    empty); descendants may add widgets to its layout (CaptionLayout).
//  * A column may sort on a list of fields instead of its own (SetColumnSortFields).
//  * "OK" ends with 1; with RequireSelection an empty selection is refused with
//    "Selezionare almeno un elemento".
#include "EmDataSetModel.h"
#include "EmDialogs.h"
#include <QHash>
#include <QList>
#include <QSet>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

class TfmEmMultiSelect : public TfmEmOkCancDlg {
    Q_OBJECT
public:
    explicit TfmEmMultiSelect(QWidget* parent = nullptr);
    ~TfmEmMultiSelect() override;

    // The data set is not owned; columns empty = its visible fields.
    void SetDataSet(TEmClientDataSet* dataSet, const QVector<TEmGridColumn>& columns = {});
    TEmClientDataSet* DataSet() const { return m_model->DataSet(); }
    TEmDataSetModel* Model() const { return m_model; }
    QTableView* Grid() const { return m_grid; }
    QLineEdit* SearchEdit() const { return m_search; }
    QLabel* StatusPanel() const { return m_status; }
    QWidget* CaptionArea() const { return m_captionArea; }
    QHBoxLayout* CaptionLayout() const { return m_captionLayout; }
    QLabel* CaptionLabel() const { return m_caption; }
    QString FrameCaption() const;
    void SetFrameCaption(const QString& caption);

    // --- Selection --------------------------------------------------------------------------
    int SelectedCount() const { return int(m_selected.size()); }
    // Bookmarks of the selected rows in the data set's view order.
    QList<TEmBookmark> SelectedBookmarks() const;
    bool IsSelected(TEmBookmark bookmark) const { return m_selected.contains(bookmark); }
    void SetSelected(TEmBookmark bookmark, bool selected);
    void SelectAll();
    void SelectNone();

    // --- Sorting and incremental search -----------------------------------------------------
    virtual void SortOnColumn(int column);  // as a click on the column title
    // Clicking the title of the column showing `fieldName` sorts on `fields` (';'-separated, all
    // in the same direction; text fields case-insensitive). Empty `fields` = the column's own field.
    void SetColumnSortFields(const QString& fieldName, const QString& fields);
    // The grid column the rows are sorted on (-1 when none) and its direction.
    int SortColumn() const;
    Qt::SortOrder SortOrder() const;
    // Moves to the first row matching the text on the sort column (the first column when the grid
    // is not sorted; the first sort field of a column sorting on several); false when none
    // matches (the cursor stays).
    virtual bool IncrementalSearch(const QString& text);

    bool RequireSelection() const { return m_requireSelection; }
    void SetRequireSelection(bool require) { m_requireSelection = require; }
    virtual QString StatusText() const;
    void RefreshStatus() { UpdateStatus(); }

protected:
    void CheckData() override;
    void UpdateStatus();
    // The field a search on the column looks at: its first sort field (nullptr when none).
    TEmField* SearchField(int column) const;

private:
    void OnSelectionChanged();
    void OnAboutToReset();
    void OnReset();
    void ApplySelection();
    void UpdateSortIndicator(int column, Qt::SortOrder order);
    void SortOnFields(int column, const QString& fields, Qt::SortOrder order);

    TEmDataSetModel* m_model;
    QTableView* m_grid;
    QLineEdit* m_search;
    QLabel* m_status;
    QWidget* m_captionArea;
    QHBoxLayout* m_captionLayout;
    QLabel* m_caption;
    QHash<QString, QString> m_sortFields;  // upper-cased field name -> sort fields
    QString m_multiSortIndex;              // the index of a sort on several fields, while in use
    int m_multiSortColumn = -1;
    Qt::SortOrder m_multiSortOrder = Qt::AscendingOrder;
    int m_multiSortSerial = 0;
    QPushButton* m_all;
    QPushButton* m_none;
    QSet<TEmBookmark> m_selected;
    bool m_restoring = false;
    bool m_requireSelection = false;
};
