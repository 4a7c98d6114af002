// The detail record of a declaration: personal data, payment, relationship, pension fund.
#include "VorMCalcolaTfr.h"

#include "DateHelpers.h"
#include "DazUUtil.h"
#include "EmDataPacket.h"
#include "EmExceptions.h"
#include "EmParamManager.h"
#include "EmUserPort.h"
#include "PesCAnno.h"
#include "VorCModVers.h"

#include <QDateTime>
#include <QFileInfo>
#include <mutex>

namespace {

const QString kLineBreak = QStringLiteral("\r\n");
const QString kMarkSet = QStringLiteral("X");
const QString kMarkUnset = QStringLiteral("0");
constexpr qint64 kResidence = 2;  // ILOCID of the residence address
constexpr qint64 kPayBank = 3;    // IMPGID
constexpr qint64 kPayPost = 5;
constexpr int kAccountLength = 12;
constexpr qint64 kDetailVersion = 3;  // VERSIONE of the records this program writes

// The parsed structure file, read again only when its path, modification time or size change:
// it describes hundreds of fields, and parsing it would be a good part of every computation.
TEmPacket StructurePacket(const QString& path) {
    struct Cache {
        QString path;
        QDateTime modified;
        qint64 size = -1;
        TEmPacket packet;
    };
    static Cache cache;
    static std::mutex lock;
    const QFileInfo info(path);
    const QString absolute = info.absoluteFilePath();
    const QDateTime modified = info.lastModified();
    const qint64 size = info.size();
    {
        const std::lock_guard<std::mutex> guard(lock);
        if (info.exists() && cache.size >= 0 && cache.path == absolute && cache.modified == modified &&
            cache.size == size)
            return cache.packet;
    }
    // A file that is missing or unreadable reports its error here, every time.
    TEmPacket packet = LoadPacketFile(path);
    const std::lock_guard<std::mutex> guard(lock);
    cache = {absolute, modified, size, packet};
    return packet;
}

// The marks a computation starts from: every one of them unset.
const char* const kMarks[] = {
    "LTFRDETERM",    "LTFRINDETERM",  "LTFRINTERO",      "LTFRPARTTIME",    "LTFRTERMCONTR",
    "LTFRMOBILITA",  "LTFRDIMISS",    "LTFRLICENZ",      "LTFRINVALID",     "LTFRDECESSO",
    "LTFRBANCA",     "LTFRPOSTA",     "LTFRSOTTENTE",    "LTFRNOSOTTENTE",  "LTFRINPDAPAUT",
    "LTFRDELEGA",    "LTFRDECSERV",   "LTFRDECDOPOSERV", "LTFRNOFONDOPENS", "LTFRFONDOPENS"};

// A field of the detail record. Its structure comes from the structure file, which must define
// every field the computation writes: a missing one stops the operation naming it.
TEmField& DetailField(const TEmClientDataSet& detail, const QString& name) {
    if (TEmField* field = detail.FindField(name))
        return *field;
    throw EEmError(QStringLiteral("Campo '%1' non trovato nel file di struttura %2 del dettaglio")
                       .arg(name, QFileInfo(TdmVorCalcolaTfr::StructureFile()).fileName()));
}

// Texts are cut to the field's size: the register may hold longer values than the form admits.
void SetText(TEmClientDataSet& detail, const QString& name, const QString& value) {
    TEmField& field = DetailField(detail, name);
    if (value.isEmpty()) {
        field.Clear();
        return;
    }
    const bool sized = field.DataType() == TEmFieldType::String && field.Size() > 0;
    field.SetAsString(sized && value.size() > field.Size() ? value.left(field.Size()) : value);
}

// The zero date (and an invalid one) leaves the field empty.
void SetDate(TEmClientDataSet& detail, const QString& name, const QDate& value) {
    TEmField& field = DetailField(detail, name);
    if (EmDate::IsZeroDate(value))
        field.Clear();
    else
        field.SetAsDate(value);
}

void SetInteger(TEmClientDataSet& detail, const QString& name, qint64 value) {
    DetailField(detail, name).SetAsInteger(value);
}

void SetMark(TEmClientDataSet& detail, const QString& name, bool set) {
    SetText(detail, name, set ? kMarkSet : kMarkUnset);
}

// Values of a source row (a query or a record of the caller). A source that is not open reads as
// empty; a source without the column is an error naming it.
QString SourceText(const TEmClientDataSet& source, const QString& name) {
    return source.Active() ? source.FieldByName(name)->AsString() : QString();
}

QDate SourceDate(const TEmClientDataSet& source, const QString& name) {
    return source.Active() ? source.FieldByName(name)->AsDate() : QDate();
}

qint64 SourceInteger(const TEmClientDataSet& source, const QString& name) {
    return source.Active() ? source.FieldByName(name)->AsInteger() : 0;
}

// The town of birth, or the country for those born abroad.
QString BirthPlace(const TEmClientDataSet& person) {
    const QString town = SourceText(person, QStringLiteral("COM_NAS_SCOMDESC"));
    return town.isEmpty() ? SourceText(person, QStringLiteral("STA_NAS_SSTADESC")) : town;
}

// The payment columns of an employment record, read before the work query is reused.
struct TPaymentData {
    qint64 method = 0;  // IMPGID
    qint64 branch = 0;  // ISPRID
    QString account;    // SACOMNUMCC
    QString cin;        // SACOMCIN
    QString cinInt;     // SACOMCININT
    QString country;    // SACOMSTATO
};

TPaymentData ReadPayment(const TEmClientDataSet& source) {
    TPaymentData data;
    data.method = SourceInteger(source, QStringLiteral("IMPGID"));
    data.branch = SourceInteger(source, QStringLiteral("ISPRID"));
    data.account = SourceText(source, QStringLiteral("SACOMNUMCC")).trimmed();
    data.cin = SourceText(source, QStringLiteral("SACOMCIN")).trimmed();
    data.cinInt = SourceText(source, QStringLiteral("SACOMCININT")).trimmed();
    data.country = SourceText(source, QStringLiteral("SACOMSTATO")).trimmed();
    return data;
}

// The payment columns of the person's first employment record of the current financial year
// (StaffRecordByFiscalCode leaves it open on the work query).
TPaymentData StaffPayment(TEmSQLQuery& work, const QString& fiscalCode) {
    TDazUtil::StaffRecordByFiscalCode(work, fiscalCode, CurrentFinancialYear().Id());
    const TPaymentData data = ReadPayment(work);
    work.Close();
    return data;
}

// Country, check digits, national check character, ABI and CAB of the branch, and the account
// number on 12 characters (padded with leading zeros; a longer number keeps its last 12).
QString ComposeIban(TEmSQLQuery& work, const TPaymentData& data) {
    work.Close();
    TDazUtil::LoadCommand(QStringLiteral("QRY_SPR_CALC"), work, QStringLiteral("EXECUTE"));
    work.ParamByName(QStringLiteral("ISPRID")).SetAsInteger(data.branch);
    work.Open();
    const QString abi = SourceText(work, QStringLiteral("SBANABI")).trimmed();
    const QString cab = SourceText(work, QStringLiteral("SSPRCAB")).trimmed();
    work.Close();
    const QString account = data.account.size() > kAccountLength
                                ? data.account.right(kAccountLength)
                                : data.account.rightJustified(kAccountLength, QLatin1Char('0'));
    return data.country + data.cinInt + data.cin + abi + cab + account;
}

// The first value of `column` of a statement run with IANAID = person; empty without rows.
QString FirstValue(TEmSQLQuery& work, const QString& queryName, const QString& column,
                   qint64 person) {
    work.Close();
    TDazUtil::LoadCommand(queryName, work, QStringLiteral("EXECUTE"));
    work.ParamByName(QStringLiteral("IANAID")).SetAsInteger(person);
    work.Open();
    const QString value = SourceText(work, column);
    work.Close();
    return value;
}

TEmClientDataSet& Require(TEmClientDataSet* dataSet, const char* what) {
    if (!dataSet)
        throw EEmError(QStringLiteral("%1 non impostato per il calcolo del TFR").arg(QString::fromUtf8(what)));
    return *dataSet;
}

// Cancels an edit this operation opened when it stops half way, so the caller's record is left
// as it was.
class TEditGuard {
public:
    explicit TEditGuard(TEmClientDataSet& dataSet) : m_dataSet(dataSet) {}
    ~TEditGuard() {
        if (m_armed && (m_dataSet.State() == TEmDataSetState::Edit ||
                        m_dataSet.State() == TEmDataSetState::Insert))
            m_dataSet.Cancel();
    }
    TEditGuard(const TEditGuard&) = delete;
    TEditGuard& operator=(const TEditGuard&) = delete;
    void Arm() { m_armed = true; }
    void Release() { m_armed = false; }

private:
    TEmClientDataSet& m_dataSet;
    bool m_armed = false;
};

}  // namespace

void TdmVorCalcolaTfr::FillDeclarationDetail(const TEmClientDataSet& relationship) {
    TEmClientDataSet& detail = Require(m_detail, "Record di dettaglio");
    TEmClientDataSet& personal = Require(m_personal, "Record anagrafico");
    TEmClientDataSet& address = Require(m_address, "Indirizzo");
    const TEmClientDataSet& header = xqcTFR;

    detail.Close();
    detail.OpenOnPacket(StructurePacket(StructureFile()));
    detail.Append();
    TEditGuard guard(detail);
    guard.Arm();

    for (const char* mark : kMarks)
        SetMark(detail, QString::fromLatin1(mark), false);

    FillPersonalData(personal, address);

    TEmField& stamp = DetailField(detail, QStringLiteral("DTFRDTMODELLO"));
    if (stamp.DataType() == TEmFieldType::DateTime)
        stamp.SetAsDateTime(QDateTime::currentDateTime());
    else
        stamp.SetAsDate(QDate::currentDate());
    SetMark(detail, QStringLiteral("LTFRNOSOTTENTE"), true);

    // Legal positions 1 and 2 are the permanent ones.
    const qint64 position = SourceInteger(personal, QStringLiteral("ITNOID"));
    const bool permanent = position == 1 || position == 2;
    SetMark(detail, QStringLiteral("LTFRINDETERM"), permanent);
    SetMark(detail, QStringLiteral("LTFRDETERM"), !permanent);

    qquAppoggio.Close();
    TDazUtil::LoadCommand(QStringLiteral("QRY_QAR"), qquAppoggio, QStringLiteral("EXECUTE"));
    qquAppoggio.ParamByName(QStringLiteral("IQARID"))
        .SetAsInteger(Param(QStringLiteral("IQARID_PRINC")).AsInteger());
    qquAppoggio.Open();
    SetText(detail, QStringLiteral("STFRCODQUAL"), SourceText(qquAppoggio, QStringLiteral("SQARMIUR")));
    SetText(detail, QStringLiteral("STFRQUALLIV"), SourceText(qquAppoggio, QStringLiteral("SQARLDESC")));
    TEmField& hours = DetailField(detail, QStringLiteral("ITFRORESERVIZIO"));
    if (qquAppoggio.FieldByName(QStringLiteral("IQARORESERVIZIO"))->IsNull())
        hours.Clear();
    else
        hours.SetAsInteger(SourceInteger(qquAppoggio, QStringLiteral("IQARORESERVIZIO")));
    qquAppoggio.Close();

    SetMark(detail, QStringLiteral("LTFRTERMCONTR"), true);
    SetInteger(detail, QStringLiteral("ITFR1_2"), Param(QStringLiteral("TFR1_2")).AsInteger());

    SetDate(detail, QStringLiteral("DTFRDTINIZIO"), SourceDate(header, QStringLiteral("DTFRDAL")));
    SetDate(detail, QStringLiteral("DTFRDTPROVVINI"), SourceDate(relationship, QStringLiteral("DPROVVINI")));
    SetText(detail, QStringLiteral("STFRNUMINI"), SourceText(relationship, QStringLiteral("SPROVVINI")));
    SetDate(detail, QStringLiteral("DTFRDTPROVVFINE"), SourceDate(relationship, QStringLiteral("DPROVVFINE")));
    SetText(detail, QStringLiteral("STFRNUMFINE"), SourceText(relationship, QStringLiteral("SPROVVFINE")));
    SetDate(detail, QStringLiteral("DTFRDTFINE"), SourceDate(header, QStringLiteral("DTFRAL")));
    const QDate usefulFrom = SourceDate(header, QStringLiteral("DTFRUTILEDAL"));
    const QDate usefulTo = SourceDate(header, QStringLiteral("DTFRUTILEAL"));
    SetDate(detail, QStringLiteral("DTFRUTILEDAL"), usefulFrom);
    SetDate(detail, QStringLiteral("DTFRUTILEAL"), usefulTo);

    SetInteger(detail, QStringLiteral("VERSIONE"), kDetailVersion);
    SetInteger(detail, QStringLiteral("ITFROTOTANNI"), m_acceptedMonths / 12);
    SetInteger(detail, QStringLiteral("ITFRTOTMESI"), m_acceptedMonths % 12);

    FillFormTotals(TFillMode::Computation, usefulTo, usefulFrom);
    FillPensionFundFields();

    detail.Post();
    guard.Release();
    detail.MergeChangeLog();
}

void TdmVorCalcolaTfr::FillPersonalData(const TEmClientDataSet& personal, const TEmClientDataSet& address) {
    TEmClientDataSet& detail = Require(m_detail, "Record di dettaglio");

    SetText(detail, QStringLiteral("STFRCODFIS"), SourceText(personal, QStringLiteral("SANACODFISCALE")));
    SetText(detail, QStringLiteral("STFRCOGNOME"), SourceText(personal, QStringLiteral("SANACOGNOME")));
    SetText(detail, QStringLiteral("STFRNOME"), SourceText(personal, QStringLiteral("SANANOME")));
    SetDate(detail, QStringLiteral("DTFRDTNAS"), SourceDate(personal, QStringLiteral("DANANASCITA")));
    SetText(detail, QStringLiteral("STFRCOMNAS"), BirthPlace(personal));
    SetText(detail, QStringLiteral("STFRPROVNAS"), SourceText(personal, QStringLiteral("PRO_NAS_SPROSIGLA")));

    const QString province = SourceText(address, QStringLiteral("SPROSIGLA"));
    SetText(detail, QStringLiteral("STFRCOMUNE"), SourceText(address, QStringLiteral("SCOMDESC")));
    SetText(detail, QStringLiteral("STFRPROV"), province);
    SetText(detail, QStringLiteral("STFRINDIR"), SourceText(address, QStringLiteral("SABTINDIRIZZO")));
    // Residents abroad have no Italian postcode: the form wants five zeros.
    SetText(detail, QStringLiteral("STFRCAP"),
            province.trimmed().compare(QStringLiteral("EE"), Qt::CaseInsensitive) == 0
                ? QStringLiteral("00000")
                : SourceText(address, QStringLiteral("SCAPVALUE")));
    SetText(detail, QStringLiteral("STFRCOP"), SourceText(address, QStringLiteral("SSRPCCODCATA")));

    const qint64 person = SourceInteger(personal, QStringLiteral("IANAID"));
    SetText(detail, QStringLiteral("STFRSTEL"),
            FirstValue(qquAppoggio, QStringLiteral("QRY_ATEL"), QStringLiteral("STELTELEFONO"), person));
    SetText(detail, QStringLiteral("STFRMAIL"),
            FirstValue(qquAppoggio, QStringLiteral("QRY_AEMAIL"), QStringLiteral("SEMLEMAIL"), person));

    FillPaymentMethod(personal);
}

void TdmVorCalcolaTfr::FillPaymentMethod(const TEmClientDataSet& personal) {
    TEmClientDataSet& detail = Require(m_detail, "Record di dettaglio");

    TModVers payment;
    payment.SetRecord(&detail);
    payment.ClearAccountFields();

    // The personal-data query of the staff register carries the payment columns; other sources
    // leave them to the employment record of the current financial year.
    const TPaymentData data =
        personal.FindField(QStringLiteral("IMPGID"))
            ? ReadPayment(personal)
            : StaffPayment(qquAppoggio, SourceText(personal, QStringLiteral("SANACODFISCALE")));

    if (data.method == kPayBank || data.method == kPayPost) {
        const QString iban = ComposeIban(qquAppoggio, data);
        if (TModVers::IsIbanLength(iban)) {
            SetText(detail, QStringLiteral("STFRIBAN"), iban);
            SetText(detail, QStringLiteral("STFRMODVERS"),
                    data.method == kPayPost ? QStringLiteral("P") : QStringLiteral("B"));
        } else {
            // Reported and left out: the declaration is still computed, without coordinates.
            EmMessageBox(QStringLiteral("%1 %2.").arg(DetailField(detail, QStringLiteral("STFRCOGNOME")).AsString(),
                                                       DetailField(detail, QStringLiteral("STFRNOME")).AsString()) +
                             kLineBreak + QStringLiteral("Coordinate IBAN non corrette."),
                         mbIconWarning);
        }
    }
    if (DetailField(detail, QStringLiteral("STFRIBAN")).AsString().isEmpty())
        SetText(detail, QStringLiteral("STFRMODVERS"), QStringLiteral("A"));
}

void TdmVorCalcolaTfr::FillPensionFundFields() {
    TEmClientDataSet& detail = Require(m_detail, "Record di dettaglio");
    SetDate(detail, QStringLiteral("DTFRFONDO"), QDate());
    SetDate(detail, QStringLiteral("DTFRFONDOSER"), QDate());
    SetText(detail, QStringLiteral("STFRNOMEFONDOPENS"), QString());
    const bool inFund = !EmDate::IsZeroDate(m_fundDate);
    SetMark(detail, QStringLiteral("LTFRNOFONDOPENS"), !inFund);
    SetMark(detail, QStringLiteral("LTFRFONDOPENS"), inFund);
    if (inFund) {
        SetDate(detail, QStringLiteral("DTFRFONDO"), m_fundDate);
        SetDate(detail, QStringLiteral("DTFRFONDOSER"), m_fundRelationshipStart);
        SetText(detail, QStringLiteral("STFRNOMEFONDOPENS"), m_fundDescription);
    }
}

void TdmVorCalcolaTfr::RefreshPersonalData(TEmSQLQuery& personal, TEmSQLQuery& address, const TEmClientDataSet& header, TEmClientDataSet& detail) {
    TPesUtil::CloseDataSets(this);
    SetDetail(&detail);
    SetPersonalData(&personal, &address);

    const qint64 person = SourceInteger(header, QStringLiteral("IANAID"));
    personal.Close();
    TDazUtil::LoadCommand(QStringLiteral("QRY_DIS_ANA_PER"), personal, QStringLiteral("EXECUTE"));
    personal.ParamByName(QStringLiteral("IANAID")).SetAsInteger(person);
    TEmParam& year = personal.ParamByName(QStringLiteral("IANFID"));
    if (const qint64 yearId = CurrentFinancialYear().Id())
        year.SetAsInteger(yearId);
    else
        year.Clear();
    personal.Open();

    address.Close();
    TDazUtil::LoadCommand(QStringLiteral("QRY_ANAABT"), address, QStringLiteral("EXECUTE"));
    address.ParamByName(QStringLiteral("IANAID")).SetAsInteger(person);
    address.ParamByName(QStringLiteral("ILOCID")).SetAsInteger(kResidence);
    address.Open();

    TEditGuard guard(detail);
    if (TPesUtil::EditIfBrowsing(&detail))
        guard.Arm();
    FillPersonalData(personal, address);
    // The fund fields stay as they are: the module's fund state belongs to the last computed
    // employee (or to none), and writing it here would give this declaration another employee's
    // fund, or clear its own.
    detail.Post();
    guard.Release();

    TPesUtil::CloseDataSets(this);
}

void TdmVorCalcolaTfr::FillBeneficiary(TEmSQLQuery& personal, TEmSQLQuery& address, TEmClientDataSet& detail, qint64 beneficiaryId, QChar slot) {
    if (slot < QLatin1Char('1') || slot > QLatin1Char('4'))
        throw EEmError(QStringLiteral("Beneficiario '%1' non previsto: i beneficiari vanno da 1 a 4").arg(slot));
    TPesUtil::CloseDataSets(this);
    SetDetail(&detail);
    SetPersonalData(&personal, &address);

    personal.Close();
    TDazUtil::LoadCommand(QStringLiteral("QRY_TTFR_BEN"), personal, QStringLiteral("EXECUTE"));
    personal.ParamByName(QStringLiteral("IANAID")).SetAsInteger(beneficiaryId);
    personal.Open();

    TPesUtil::EditIfBrowsing(&detail);
    const QString n(slot);
    auto name = [&n](const char* prefix) { return QString::fromLatin1(prefix) + n; };
    const QString fiscalCode = SourceText(personal, QStringLiteral("SANACODFISCALE"));
    SetText(detail, name("STFRBENCODFIS_"), fiscalCode);
    SetText(detail, name("STFRBENCOGNOME_"), SourceText(personal, QStringLiteral("SANACOGNOME")));
    SetText(detail, name("STFRBENNOME_"), SourceText(personal, QStringLiteral("SANANOME")));
    SetDate(detail, name("DTFRBENDTNAS_"), SourceDate(personal, QStringLiteral("DANANASCITA")));
    SetText(detail, name("STFRBENCOMNAS_"), BirthPlace(personal));
    SetText(detail, name("STFRBENPROVNAS_"), SourceText(personal, QStringLiteral("PRO_NAS_SPROSIGLA")));

    // The beneficiary's coordinates are taken as the register has them, without the length check.
    const TPaymentData data = StaffPayment(qquAppoggio, fiscalCode);
    if (data.method == kPayBank || data.method == kPayPost) {
        SetText(detail, name("STFRBENMODVERS_"), data.method == kPayPost ? QStringLiteral("P") : QStringLiteral("B"));
        SetText(detail, name("STFRBENIBAN_"), ComposeIban(qquAppoggio, data));
    } else {
        SetText(detail, name("STFRBENMODVERS_"), QStringLiteral("A"));
    }

    TPesUtil::CloseDataSets(this);
}

void TdmVorCalcolaTfr::ClearPensionFund(TEmClientDataSet& detail) {
    SetDetail(&detail);
    TPesUtil::EditIfBrowsing(&detail);
    SetDate(detail, QStringLiteral("DTFRFONDO"), QDate());
    SetDate(detail, QStringLiteral("DTFRFONDOSER"), QDate());
    SetText(detail, QStringLiteral("STFRNOMEFONDOPENS"), QString());
}
