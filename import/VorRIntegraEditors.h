#pragma once
// Cell editors of the data integration frames and the checks they share.
//
//  * A date column edits in place and has a "..." button that opens the date picker.
//  * A lookup column shows a description and is chosen from a list: the choice sets the key
//    field, whose change handler fills the description.
//  * A pick-list column is a text chosen from a fixed list.
#include <QDate>
#include <QHash>
#include <QStringList>
#include <QStyledItemDelegate>
#include <functional>

class QTableView;
class TEmClientDataSet;
class TEmDataSetModel;

class TVorIntegraDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    struct Choice {
        QVariant key;
        QString text;
    };
    TVorIntegraDelegate(QTableView* grid, TEmDataSetModel* model);

    // The column of `field` gets a "..." button opening the picker (default date: today).
    void AddDateColumn(const QString& field);
    // The column of `textField` is chosen from `choices` (read when the editor opens) and the
    // choice is written to `keyField`; `rows` visible rows in the drop-down.
    void AddLookupColumn(const QString& textField, const QString& keyField, std::function<QList<Choice>()> choices,
                         int rows = 10);
    // The column of `field` is chosen from the texts (read when the editor opens).
    void AddPickListColumn(const QString& field, std::function<QStringList()> values);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

private:
    struct Lookup {
        QString keyField;
        std::function<QList<Choice>()> choices;
        int rows = 10;
    };
    QString FieldOf(const QModelIndex& index) const;
    void OpenPicker(const QModelIndex& index) const;

    QTableView* m_grid;
    TEmDataSetModel* m_model;
    QStringList m_dateFields;
    QHash<QString, Lookup> m_lookups;
    QHash<QString, std::function<QStringList()>> m_pickLists;
};

class TEmField;

// The start and end of a row as the operator types them: a date that puts the end before the
// start is refused at once and goes back to the value last accepted (the framework has no field
// validation event, so the frames call this from the fields' change handlers).
class TVorDatePair {
public:
    TVorDatePair(QString startField, QString endField)
        : m_startField(std::move(startField)), m_endField(std::move(endField)) {}
    // Both dates of the current row, as accepted.
    void Snapshot(const TEmClientDataSet& ds);
    // The field's value as accepted.
    void Accept(const TEmField& field);
    // True while a refused date is being put back (its change handler must do nothing then).
    bool Reverting() const { return m_reverting; }
    // Accepts the changed `field` (true), or puts it back and returns false when the end of `ds`
    // lies before its start.
    bool Check(TEmField& field, const TEmClientDataSet& ds);

private:
    QString m_startField, m_endField;
    QHash<QString, QVariant> m_accepted;
    bool m_reverting = false;
};

namespace VorIntegra {

// "dd/mm/yyyy" whatever the locale; "(in corso)" for no date.
QString DateText(const QDate& date);

// Asks whether to store a period of the employee that overlaps others, listing them: the rows of
// `queryName` (ORIGINE 2 entered by hand, 1 from the staff register; DINIZIO, DFINE) for IANAID,
// the period and the row's own key in `idParam` (0 for a new row). `subject` opens the message
// ("Il servizio", "L'assenza"). Nothing is asked when there is no overlap. The operator may
// store it anyway; any other answer than Yes aborts the post silently (EEmAbort).
void ConfirmOverlaps(const QString& queryName, const QString& idParam, qint64 person, qint64 id, const QDate& start,
                     const QDate& end, const QString& subject);

}  // namespace VorIntegra
