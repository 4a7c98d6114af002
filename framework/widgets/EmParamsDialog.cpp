/*
 * Builds a form from a parameter manager's definitions and writes the edited values back through
 * that manager. The constructor turns each definition into a Row with one editor, and the later
 * steps work on those rows. Confirming runs in a fixed order: CheckRows over all rows, then
 * StoreRows, then QDialog::accept, so nothing is written before every value has passed.
 */
#include "EmParamsDialog.h"

#include "EmExceptions.h"
#include "EmSQLQuery.h"
#include "EmTransaction.h"
#include "EmUserPort.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>

// The definitions are copied into the rows here, so later changes in the manager do not reach an
// open dialog. The editors are children of the dialog, which keeps the Row pointers valid while it
// lives.
TfmEmParamsDialog::TfmEmParamsDialog(TEmParamManager& manager, QWidget* parent)
    : QDialog(parent), m_manager(manager) {
    setObjectName(QStringLiteral("fmEmParams"));
    setWindowTitle(QStringLiteral("Parametri"));
    auto* layout = new QVBoxLayout(this);

    QString currentGroup;
    QFormLayout* form = nullptr;
    for (const TEmParamDef& def : manager.Definitions()) {
        // A box starts whenever the group differs from the previous definition's: A, A, B gives
        // two boxes, but A, B, A gives three. The test on form opens a box for a first row whose
        // group is empty, as currentGroup starts empty too.
        if (!form || def.group != currentGroup) {
            currentGroup = def.group;
            auto* box = new QGroupBox(def.group, this);
            box->setObjectName(QStringLiteral("gb") + def.group);
            form = new QFormLayout(box);
            layout->addWidget(box);
        }
        Row row;
        row.def = def;
        const QString valueText = TEmParamManager::ValueText(def.value);
        QWidget* editor = nullptr;
        if (!def.choicesSql.trimmed().isEmpty()) {
            row.combo = new QComboBox(this);
            for (const TEmEnumValue& choice : manager.Choices(def))
                row.combo->addItem(choice.text, QVariant::fromValue<qlonglong>(choice.key));
            bool isKey = false;
            const qlonglong key = valueText.toLongLong(&isKey);
            // Qt selects the first item added to an empty combo box, so the index is set in every
            // case: a value that is no number, or a key findData does not find, gives -1 and shows
            // no choice.
            row.combo->setCurrentIndex(isKey ? row.combo->findData(QVariant::fromValue<qlonglong>(key)) : -1);
            editor = row.combo;
        } else {
            row.edit = new QLineEdit(valueText, this);
            editor = row.edit;
        }
        editor->setObjectName(QStringLiteral("ed") + def.key);
        form->addRow(def.caption.isEmpty() ? def.key : def.caption, editor);
        m_rows.append(row);
    }
    if (m_rows.isEmpty())
        layout->addWidget(new QLabel(QStringLiteral("Nessun parametro da impostare."), this));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Annulla"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QStringList TfmEmParamsDialog::Keys() const {
    QStringList keys;
    for (const Row& row : m_rows)
        keys << row.def.key;
    return keys;
}

// The pointer leads into m_rows, which only the constructor fills, so it stays valid as long as
// the dialog.
const TfmEmParamsDialog::Row* TfmEmParamsDialog::FindRow(const QString& key) const {
    for (const Row& row : m_rows)
        if (row.def.key.compare(key, Qt::CaseInsensitive) == 0)
            return &row;
    return nullptr;
}

QComboBox* TfmEmParamsDialog::Combo(const QString& key) const {
    const Row* row = FindRow(key);
    return row ? row->combo : nullptr;
}

QLineEdit* TfmEmParamsDialog::Edit(const QString& key) const {
    const Row* row = FindRow(key);
    return row ? row->edit : nullptr;
}

// A combo box without a choice and an empty line edit both pass an invalid QVariant. Stops at the
// first refused row.
bool TfmEmParamsDialog::CheckRows() {
    for (const Row& row : std::as_const(m_rows)) {
        QVariant value;
        QString itemText;
        bool selected = false;
        if (row.combo) {
            selected = row.combo->currentIndex() >= 0;
            if (selected) {
                value = row.combo->currentData();
                itemText = row.combo->currentText();
            }
        } else {
            itemText = row.edit->text();
            if (!itemText.isEmpty())
                value = itemText;
        }
        if (!m_manager.CheckValue(row.def.group, row.def.key, value, itemText, selected)) {
            EmMessageBox(QStringLiteral("Valore non valido per il parametro \"%1\".")
                             .arg(row.def.caption.isEmpty() ? row.def.key : row.def.caption),
                         mbIconWarning);
            if (row.combo)
                row.combo->setFocus();
            else
                row.edit->setFocus();
            return false;
        }
    }
    return true;
}

void TfmEmParamsDialog::StoreRows() {
    // Inside a caller's unit of work the values become part of it; otherwise they are stored together.
    std::optional<TEmTransaction> own;
    if (!EmSql::Require(m_manager.Connection()).InTransaction())
        own.emplace(m_manager.Connection());
    for (const Row& row : std::as_const(m_rows)) {
        QVariant value;
        if (row.combo) {
            value = row.combo->currentData();
        } else if (!row.edit->text().isEmpty()) {
            value = row.edit->text();
        }
        m_manager.SetParams(row.def.key, value);
    }
    // Reached only when every SetParams has returned. In a caller's transaction own is empty, and
    // committing is left to the caller.
    if (own)
        own->Commit();
}

// An exception from checking or storing is shown here and skips QDialog::accept, so the dialog
// stays open with what was typed.
void TfmEmParamsDialog::accept() {
    try {
        if (!CheckRows())
            return;
        StoreRows();
    } catch (const std::exception& e) {
        EmShowError(e);
        return;
    }
    QDialog::accept();
}

TEmParamManager::ExecuteHandler EmInstallParamsDialog() {
    return TEmParamManager::SetExecuteHandler([](TEmParamManager& manager) {
        TfmEmParamsDialog dialog(manager);
        return EmShowModal(dialog) == mrOk;
    });
}
