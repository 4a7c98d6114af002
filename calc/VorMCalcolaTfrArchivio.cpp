// Operations on stored declarations: the detail record in and out of TTFR_DIC.BTFRDIC, the
// recalculation of the form grid after a manual period edit, the paper mark, the redemptions and
// the register of telematic files.
#include "VorMCalcolaTfr.h"

#include "DazUUtil.h"
#include "EmExceptions.h"
#include "EmSQLQuery.h"
#include "PesCQueryText.h"
#include "PesUExceptions.h"
#include "PesUUtil.h"
#include "VorCModVers.h"

#include <QDir>
#include <QSaveFile>
#include <memory>
#include <vector>

namespace {

// The highest detail-record version this program reads, and the one it stores.
constexpr qint64 kDetailVersion = 3;

// Runs `cleanup` when the scope is left by an exception; Dismiss() once everything succeeded.
template <typename F>
class FailureGuard {
public:
    explicit FailureGuard(F cleanup) : m_cleanup(std::move(cleanup)) {}
    ~FailureGuard() {
        if (m_armed)
            m_cleanup();
    }
    void Dismiss() { m_armed = false; }
    FailureGuard(const FailureGuard&) = delete;
    FailureGuard& operator=(const FailureGuard&) = delete;

private:
    F m_cleanup;
    bool m_armed = true;
};

qint64 DeclarationId(const TEmClientDataSet& header) {
    return header.FieldByName(QStringLiteral("ITFRID"))->AsInteger();
}

// The fields every detail record has carried since its first version: the employee it belongs to
// and the form. A stored record without them is not a declaration detail at all.
const char* const kDetailKeyFields[] = {"STFRCODFIS", "STFRCOGNOME", "STFRNOME", "ITFR1_2"};

// A text field may have been a memo in another layout of the record and the other way round; any
// other change of kind would be read as a different value.
bool SameKind(TEmFieldType a, TEmFieldType b) {
    const auto text = [](TEmFieldType t) { return t == TEmFieldType::String || t == TEmFieldType::Memo; };
    return a == b || (text(a) && text(b));
}

QString NameList(const QStringList& names) {
    constexpr int kShown = 5;
    if (names.size() <= kShown)
        return names.join(QStringLiteral(", "));
    return names.mid(0, kShown).join(QStringLiteral(", ")) + QStringLiteral(" e altri %1").arg(names.size() - kShown);
}

// "ROSSI MARIA" for the person of the declaration; "dipendente n. 12" when the register no longer
// has him, so that the message still says whom the declaration concerns.
QString EmployeeOfDeclaration(qint64 personId) {
    TEmSQLQuery person;
    TDazUtil::LoadCommand(QStringLiteral("QRY_ANA_NOME"), person, QStringLiteral("EXECUTE"));
    person.ParamByName(QStringLiteral("IANAID")).SetAsInteger(personId);
    person.Open();
    const QString name = person.IsEmpty() ? QString()
                                          : (person.FieldByName(QStringLiteral("SANACOGNOME"))->AsString().trimmed() +
                                             QLatin1Char(' ') +
                                             person.FieldByName(QStringLiteral("SANANOME"))->AsString().trimmed())
                                                .trimmed();
    person.Close();
    return name.isEmpty() ? QStringLiteral("dipendente n. %1").arg(personId) : name;
}

// Copying a record of another structure would keep only the fields the two share: a foreign
// record would be read as a detail of empty fields and stored back over the original. Refused
// instead, naming the declaration and its employee.
void CheckDetailStructure(qint64 id, qint64 personId, const TEmClientDataSet& stored,
                          const TEmClientDataSet& structure) {
    QStringList unknown;
    QStringList otherKind;
    for (int i = 0; i < stored.FieldCount(); ++i) {
        const TEmField* field = stored.Field(i);
        const TEmField* expected = structure.FindField(field->FieldName());
        if (!expected)
            unknown << field->FieldName();
        else if (!SameKind(field->DataType(), expected->DataType()))
            otherKind << field->FieldName();
    }
    QStringList missing;
    for (const char* key : kDetailKeyFields) {
        if (!stored.FindField(QString::fromLatin1(key)))
            missing << QString::fromLatin1(key);
    }
    QStringList reasons;
    if (!unknown.isEmpty())
        reasons << QStringLiteral("campi non previsti: %1").arg(NameList(unknown));
    if (!otherKind.isEmpty())
        reasons << QStringLiteral("campi di altro tipo: %1").arg(NameList(otherKind));
    if (!missing.isEmpty())
        reasons << QStringLiteral("mancano i campi: %1").arg(NameList(missing));
    if (reasons.isEmpty())
        return;
    throw EEmError(QStringLiteral("Il dettaglio della dichiarazione n. %1 (%2) non è leggibile: è un record di "
                                  "un'altra struttura (%3)")
                       .arg(id)
                       .arg(EmployeeOfDeclaration(personId), reasons.join(QStringLiteral("; "))));
}

// Where each field of a stored detail record goes in the structure: the index of the structure's
// field of the same name, -1 for none. The stored records of a batch share one structure and
// the structure file is the same for all of them, so the mapping built last, and the check it
// passed, hold while both lists have the same names and kinds, in the same order.
struct TDetailMapping {
    TEmFieldDefs stored;
    TEmFieldDefs structure;
    std::vector<int> targets;
};

bool SameDefinitions(const TEmFieldDefs& a, const TEmFieldDefs& b) {
    if (a.isEmpty() || a.size() != b.size())
        return false;
    if (a.constData() == b.constData())
        return true;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a.at(i).type != b.at(i).type || a.at(i).name != b.at(i).name)
            return false;
    }
    return true;
}

const std::vector<int>& DetailMapping(qint64 id, qint64 personId, const TEmClientDataSet& stored,
                                      const TEmClientDataSet& structure) {
    thread_local TDetailMapping last;
    if (SameDefinitions(stored.FieldDefs(), last.stored) && SameDefinitions(structure.FieldDefs(), last.structure))
        return last.targets;
    last = TDetailMapping();
    CheckDetailStructure(id, personId, stored, structure);
    std::vector<int> targets(size_t(stored.FieldCount()), -1);
    for (int i = 0; i < stored.FieldCount(); ++i) {
        if (const TEmField* to = structure.FindField(stored.Field(i)->FieldName()))
            targets[size_t(i)] = to->Index();
    }
    last.stored = stored.FieldDefs();
    last.structure = structure.FieldDefs();
    last.targets = std::move(targets);
    return last.targets;
}

// Inserts a record in the target and copies the source's current record into it through the
// mapping, read-only fields included (a copy writes every field). Does not post.
void CopyMapped(const TEmClientDataSet& source, TEmClientDataSet& target, const std::vector<int>& targets) {
    target.Insert();
    for (int i = 0; i < source.FieldCount(); ++i) {
        const int t = targets[size_t(i)];
        if (t < 0)
            continue;
        TEmField& to = *target.Field(t);
        const bool readOnly = to.ReadOnly();
        if (readOnly)
            to.SetReadOnly(false);
        try {
            to.SetValue(source.Field(i)->Value());
        } catch (...) {
            if (readOnly)
                to.SetReadOnly(true);
            throw;
        }
        if (readOnly)
            to.SetReadOnly(true);
    }
}

// VERSIONE of the current record; 0 when the data set has no such field, no record or no value.
qint64 RecordVersion(const TEmClientDataSet& dataSet) {
    const TEmField* version = dataSet.FindField(QStringLiteral("VERSIONE"));
    if (!version || dataSet.IsEmpty())
        return 0;
    return version->AsInteger();
}

// The telematic file is single bytes, one record a line: every character must be Latin-1 and no
// line may hold a line break of its own. Refused before anything is registered, rather than
// written as '?' or as a broken record.
void CheckTelematicLines(const QStringList& lines) {
    for (int row = 0; row < lines.size(); ++row) {
        const QString& line = lines.at(row);
        for (int column = 0; column < line.size(); ++column) {
            const QChar c = line.at(column);
            if (c == u'\r' || c == u'\n')
                throw EEmError(QStringLiteral("Il file telematico non può contenere un a capo all'interno di un "
                                              "record (riga %1, posizione %2)")
                                   .arg(row + 1)
                                   .arg(column + 1));
            if (c.unicode() <= 0xFF)
                continue;
            const bool pair = c.isHighSurrogate() && column + 1 < line.size() && line.at(column + 1).isLowSurrogate();
            const char32_t code = pair ? QChar::surrogateToUcs4(c, line.at(column + 1)) : c.unicode();
            throw EEmError(QStringLiteral("Il file telematico non può contenere il carattere '%1' (U+%2), "
                                          "riga %3, posizione %4: correggere i dati della dichiarazione")
                               .arg(pair ? line.mid(column, 2) : QString(c))
                               .arg(QString::number(static_cast<uint>(code), 16).toUpper().rightJustified(4, u'0'))
                               .arg(row + 1)
                               .arg(column + 1));
        }
    }
}

}  // namespace

void TdmVorCalcolaTfr::LoadDeclarationDetail(const TEmClientDataSet& header, TEmClientDataSet& target) {
    const qint64 id = DeclarationId(header);
    const bool targetReadOnly = target.ReadOnly();
    // On any failure nothing is loaded: the target is closed and the scratch copies dropped.
    FailureGuard guard([&] {
        if (target.Active() && target.State() != TEmDataSetState::Browse)
            target.Cancel();
        target.Close();
        target.SetReadOnly(targetReadOnly);
        cdsAppoggio.Close();
        qquAppoggio.Close();
    });

    qquAppoggio.Close();
    TDazUtil::LoadCommand(QStringLiteral("QRY_TTFR_DIC"), qquAppoggio, QStringLiteral("EXECUTE"));
    qquAppoggio.ParamByName(QStringLiteral("ITFRID")).SetAsInteger(id);
    qquAppoggio.Open();
    if (qquAppoggio.IsEmpty())
        throw EEmError(QStringLiteral("Dichiarazione n. %1 non trovata").arg(id));

    target.Close();
    target.LoadFromFile(StructureFile());

    // A damaged or missing blob is refused naming its declaration; the caller must not store
    // anything over it.
    const TEmField& blob = *qquAppoggio.FieldByName(QStringLiteral("BTFRDIC"));
    if (blob.IsNull() || blob.AsBytes().isEmpty())
        throw EEmError(QStringLiteral("Il dettaglio della dichiarazione n. %1 non è leggibile: nessun dato "
                                      "memorizzato")
                           .arg(id));
    try {
        TPesCds::LoadFromBlob(blob, cdsAppoggio);
    } catch (const EEmError& error) {
        throw EEmError(QStringLiteral("Il dettaglio della dichiarazione n. %1 non è leggibile (dati danneggiati): %2")
                           .arg(id)
                           .arg(error.Message()));
    }
    if (cdsAppoggio.IsEmpty())
        throw EEmError(QStringLiteral("Il dettaglio della dichiarazione n. %1 non è leggibile: non contiene "
                                      "alcun record")
                           .arg(id));

    // A record written by a newer program (or the structure file of one) may carry fields that
    // this one would drop on the next save.
    if (RecordVersion(target) > kDetailVersion || RecordVersion(cdsAppoggio) > kDetailVersion)
        throw EPesWarning(QStringLiteral("Aggiornare il programma Velmora"));
    const std::vector<int> targets =
        DetailMapping(id, qquAppoggio.FieldByName(QStringLiteral("IANAID"))->AsInteger(), cdsAppoggio, target);

    target.SetReadOnly(false);
    // The detail record is exactly one record, whatever the structure file carries.
    if (!target.IsEmpty()) {
        target.EmptyDataSet();
        target.MergeChangeLog();
    }
    cdsAppoggio.First();
    CopyMapped(cdsAppoggio, target, targets);

    const TEmField* version = target.FindField(QStringLiteral("VERSIONE"));
    if (!version || version->AsInteger() < kDetailVersion) {
        TModVers payment;
        payment.SetRecord(&target);
        payment.UpgradePayment();
    }

    target.Post();
    target.MergeChangeLog();
    target.SetReadOnly(targetReadOnly);
    cdsAppoggio.Close();
    qquAppoggio.Close();
    guard.Dismiss();
}

void TdmVorCalcolaTfr::SaveDeclarationDetail(TEmClientDataSet& detail, const TEmClientDataSet& header) {
    const qint64 id = DeclarationId(header);
    FailureGuard guard([this] { qquAppoggio.Close(); });
    qquAppoggio.Close();
    TDazUtil::LoadCommand(QStringLiteral("QRY_TTFR_DIC_UPD_CDS"), qquAppoggio, QStringLiteral("EXECUTE"));
    qquAppoggio.ParamByName(QStringLiteral("ITFRID")).SetAsInteger(id);
    StoreDetail(qquAppoggio.ParamByName(QStringLiteral("BTFRDIC")), detail);
    const int rows = qquAppoggio.ExecSQL();
    qquAppoggio.Close();
    guard.Dismiss();
    if (rows != 1)
        throw EEmError(QStringLiteral("Dichiarazione n. %1 non trovata: dettaglio non memorizzato").arg(id));
}

void TdmVorCalcolaTfr::RecalculateTotals(const TEmClientDataSet& header, const TEmClientDataSet& periods) {
    // The grid is filled into a temporary record; the module's detail reference comes back as it
    // was, so that it never points at the freed record.
    TEmClientDataSet* const previousDetail = m_detail;
    auto detail = std::make_unique<TEmClientDataSet>(this);
    detail->setObjectName(QStringLiteral("cdsRicalcolo"));
    FailureGuard guard([this, previousDetail] { m_detail = previousDetail; });

    LoadDeclarationDetail(header, *detail);
    detail->Edit();

    cdsPeriodiTFR.Close();
    cdsPeriodiTFR.SetFiltered(false);
    cdsPeriodiTFR.SetFilter(QString());
    cdsPeriodiTFR.OpenOnPacket(periods.ToPacket());
    cdsPeriodiTFR.SetReadOnly(false);

    m_detail = detail.get();
    FillFormTotals(TFillMode::Recalculation, header.FieldByName(QStringLiteral("DTFRUTILEAL"))->AsDate(),
                   header.FieldByName(QStringLiteral("DTFRUTILEDAL"))->AsDate());
    detail->Post();
    SaveDeclarationDetail(*detail, header);
    m_detail = previousDetail;
    guard.Dismiss();
}

bool TdmVorCalcolaTfr::MarkSentOnPaper(qint64 declarationId) {
    FailureGuard guard([this] { qquAppoggio.Close(); });
    qquAppoggio.Close();
    TDazUtil::LoadCommand(QStringLiteral("QRY_TTFR_CART_UPD"), qquAppoggio, QStringLiteral("EXECUTE"));
    qquAppoggio.ParamByName(QStringLiteral("ITFRID")).SetAsInteger(declarationId);
    const int rows = qquAppoggio.ExecSQL();
    qquAppoggio.Close();
    guard.Dismiss();
    return rows == 1;
}

void TdmVorCalcolaTfr::OpenRedemptions(const TEmClientDataSet& header, TEmQueryCollection& redemptions) {
    const qint64 id = DeclarationId(header);
    redemptions.Close();
    TDazUtil::LoadCommand(QStringLiteral("QRY_TFR_RISC"), redemptions, QStringLiteral("EXECUTE"));
    redemptions.ParamByName(QStringLiteral("ITFRID")).SetAsInteger(id);
    redemptions.Open();
}

void TdmVorCalcolaTfr::RegisterTelematicFile(const QStringList& lines, const QList<qint64>& declarationIds,
                                             QString& fileName, const QString& layoutVersion,
                                             const QDate& today) {
    CheckTelematicLines(lines);
    QList<qint64> ids;
    for (qint64 id : declarationIds) {
        if (!ids.contains(id))
            ids << id;
    }
    if (ids.isEmpty())
        throw EEmError(QStringLiteral("Nessuna dichiarazione da inserire nel file telematico"));

    FailureGuard guard([this] { qquAppoggio.Close(); });
    const qint64 fileId = TDazUtil::NextId(qquAppoggio, QStringLiteral("TTFRT_TELEMATICO"));

    // "IS", the last digit of the year and the month: December 2025 gives IS512.
    const QDate day = today.isValid() ? today : QDate::currentDate();
    const QString prefix = QStringLiteral("IS") + day.toString(QStringLiteral("yyMM")).right(3);
    qquAppoggio.Close();
    TDazUtil::LoadCommand(QStringLiteral("QRY_TTFR_FILE_GET_NOME"), qquAppoggio, QStringLiteral("EXECUTE"));
    qquAppoggio.ParamByName(QStringLiteral("PREFISSO")).SetAsString(prefix);
    qquAppoggio.Open();
    const qint64 last = qquAppoggio.IsEmpty() ? 0 : qquAppoggio.Field(0)->AsInteger();
    qquAppoggio.Close();
    // Three digits with leading zeros; past 999 the number simply grows.
    const QString name = prefix + QString::asprintf("%.3lld", static_cast<long long>(last + 1));

    TDazUtil::LoadCommand(QStringLiteral("QRY_TTFR_FILE_INS"), qquAppoggio, QStringLiteral("EXECUTE"));
    qquAppoggio.ParamByName(QStringLiteral("ITFRTID")).SetAsInteger(fileId);
    qquAppoggio.ParamByName(QStringLiteral("STFRTNOMEFILEEXP")).SetAsString(name);
    qquAppoggio.ParamByName(QStringLiteral("STFRVERSIONE")).SetAsString(layoutVersion);
    // The bytes stored are the bytes written.
    const QByteArray bytes = TPesString::LinesToBytes(lines);
    qquAppoggio.ParamByName(QStringLiteral("BTFRTFILEEXP")).SetAsBytes(bytes);
    qquAppoggio.ExecSQL();
    qquAppoggio.Close();

    TDazUtil::LoadCommand(QStringLiteral("QRY_TTFR_FILE_UPD_DIC"), qquAppoggio, QStringLiteral("EXECUTE"));
    TPesQueryText::FormatCommand(qquAppoggio, {TPesUtil::JoinIds(ids)});
    qquAppoggio.ParamByName(QStringLiteral("ITFRTID")).SetAsInteger(fileId);
    const int linked = qquAppoggio.ExecSQL();
    qquAppoggio.Close();
    // A file must never list a declaration that does not point to it.
    if (linked != ids.size())
        throw EEmError(QStringLiteral("Dichiarazioni del file %1 non trovate: collegate %2 su %3")
                           .arg(name)
                           .arg(linked)
                           .arg(ids.size()));
    guard.Dismiss();

    const QString folder = TelematicFolder();
    fileName = folder + name + QStringLiteral(".TXT");
    if (!QDir().mkpath(folder))
        throw EEmError(QStringLiteral("Impossibile creare la cartella %1").arg(QDir::toNativeSeparators(folder)));
    // Written whole or not at all: a failed write leaves no partial file behind.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw EEmError(QStringLiteral("Impossibile creare il file %1: %2")
                           .arg(QDir::toNativeSeparators(fileName), file.errorString()));
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw EEmError(QStringLiteral("Impossibile scrivere il file %1: %2")
                           .arg(QDir::toNativeSeparators(fileName), file.errorString()));
}

QString TdmVorCalcolaTfr::TelematicFolder() {
    return TDazUtil::RootPath() + QStringLiteral("usr/Velmora/");
}
