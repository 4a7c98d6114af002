/*
 * Reads a print layout from XML into a tree of typed nodes and refuses whatever does not fit the
 * expected structure, naming file and line. LoadPrintLayout picks the path, LoadPrintLayoutFile
 * reads the bytes and ParsePrintLayout builds the tree, checking nesting and attributes as
 * elements arrive. CheckLayout then runs over the complete tree for rules that need the whole
 * picture, such as order, position and value ranges. Parents own their children through
 * unique_ptr; the typed accessors and TXMLChildList are views that search those children by
 * element name. Errors are thrown as EEmError, so a caller gets a checked tree or nothing.
 */
#include "VorUXmlTfr.h"

#include "DazUUtil.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>

namespace {

// A layout is a few hundred edits; anything far larger is not a layout and is refused before the
// parser spends time and memory on it.
constexpr qint64 kMaxLayoutBytes = 4 * 1024 * 1024;
// A second bound beside the byte size: 4 MiB could hold over 400,000 elements as short as
// "<Section/>", each of which becomes a heap node.
constexpr int kMaxElements = 200000;

// Page sizes of the forms (A4, millimetres) and the text sizes that make sense on them.
constexpr int kPageWidth = 210;
// Upper bound for Top, as kPageWidth is for Left.
constexpr int kPageHeight = 297;
// Upper bound for Height.
constexpr int kMaxTextSize = 100;
// Upper bound for MaxLength, whatever the edit's keyword.
constexpr int kMaxNoteLength = 1000;
// Largest numeric Space accepted by Pitch(); 50 itself passes.
constexpr double kMaxPitch = 50.0;

// The payment texts the PDF module offers to dotted edit names.
const QString kCalcDataSet = QStringLiteral("cdsCalc");
// Compared with exact case by CheckEdit, so "cdsCalc.stfrbanca" is refused.
const QStringList kCalcFields = {QStringLiteral("STFRBANCA"),     QStringLiteral("STFRPOSTA"),
                                 QStringLiteral("STFRALTRA"),     QStringLiteral("STFRIBANBANCA"),
                                 QStringLiteral("STFRIBANPOSTA"), QStringLiteral("STFRIBANCARTA")};

// Keywords whose formatting is compared exactly: a different case would align like the keyword
// but print the text unformatted, which is always a typing error in the layout.
const QStringList kFormatKeywords = {QStringLiteral("taNote"),  QStringLiteral("taReal"),  QStringLiteral("taReal2"),
                                     QStringLiteral("taInt"),   QStringLiteral("taData"),  QStringLiteral("taDataF"),
                                     QStringLiteral("taDataG"), QStringLiteral("taEuro"),  QStringLiteral("taTel"),
                                     QStringLiteral("taCheck"), QStringLiteral("taCenter")};

// Common to errors and to TXMLNode::Where(), so both name a position in the same form, for example
// "StpTfr1.xml, riga 12".
QString Place(const QString& file, qint64 line) {
    return QStringLiteral("%1, riga %2").arg(file).arg(line);
}

[[noreturn]] void Refuse(const QString& file, qint64 line, const QString& reason) {
    throw EEmError(QStringLiteral("Tracciato di stampa %1: %2").arg(Place(file, line), reason));
}

[[noreturn]] void Refuse(const TXMLNode& node, const QString& reason) { Refuse(node.File(), node.Line(), reason); }

// Attributes each element may carry; every one is required except the names of the free texts.
struct ElementRule {
    // An attribute found in neither list is refused by the parser. The children list says what may
    // be nested, not how many or in which order; that is left to CheckLayout and to the PrintRect
    // tests in the parser.
    QStringList required;
    QStringList optional;
    QStringList children;
};

// Names match with exact case and an unknown one gives null. The rules are static, so the returned
// pointers stay valid. A new element needs a rule here, a place in its parent's children list and
// a class in CreateLayoutNode; without the last, the parser would work on a null node.
const ElementRule* RuleOf(const QString& name) {
    static const ElementRule tfr{{}, {}, {QStringLiteral("Sos"), QStringLiteral("Page")}};
    static const ElementRule sos{{}, {}, {QStringLiteral("Section")}};
    static const ElementRule page{{QStringLiteral("NPag")}, {}, {QStringLiteral("Section")}};
    static const ElementRule section{{}, {QStringLiteral("Name")}, {QStringLiteral("Edit")}};
    static const ElementRule edit{{QStringLiteral("Space")}, {QStringLiteral("Name"), QStringLiteral("Alignment")},
                                  {QStringLiteral("PrintRect")}};
    static const ElementRule rect{{QStringLiteral("Top"), QStringLiteral("Left"), QStringLiteral("Height"),
                                   QStringLiteral("MaxLength")},
                                  {},
                                  {}};
    if (name == u"Tfr")
        return &tfr;
    if (name == u"Sos")
        return &sos;
    if (name == u"Page")
        return &page;
    if (name == u"Section")
        return &section;
    if (name == u"Edit")
        return &edit;
    if (name == u"PrintRect")
        return &rect;
    return nullptr;
}

// Both bounds are included: with 0 and 297, Top 297 passes and 298 is refused. A missing or
// non-numeric attribute is already refused by IntegerAttribute.
void CheckRange(const TXMLNode& node, const QString& attribute, int low, int high) {
    const int value = node.IntegerAttribute(attribute);
    if (value < low || value > high)
        Refuse(node, QStringLiteral("l'attributo %1 vale %2, deve essere tra %3 e %4")
                         .arg(attribute)
                         .arg(value)
                         .arg(low)
                         .arg(high));
}

// Checks one edit on its own. The geometry and keyword rules hold for every edit; the rules on
// dotted names depend on the section and page it sits in, which the two flags pass along.
void CheckEdit(const TXMLEditType& edit, bool schoolSection, bool redemptionPage) {
    // Called for its refusal alone: a bad Space value throws here, at load time, instead of during
    // printing.
    edit.Pitch();
    const TXMLPrintRectType* rect = edit.PrintRect();
    if (!rect)
        Refuse(edit, QStringLiteral("l'elemento Edit non ha il suo PrintRect"));
    CheckRange(*rect, QStringLiteral("Top"), 0, kPageHeight);
    CheckRange(*rect, QStringLiteral("Left"), 0, kPageWidth);
    CheckRange(*rect, QStringLiteral("Height"), 1, kMaxTextSize);
    CheckRange(*rect, QStringLiteral("MaxLength"), 0, kMaxNoteLength);

    const QString keyword = edit.Alignment();
    for (const QString& known : kFormatKeywords) {
        // "tanote" equals "taNote" apart from case and is refused; a word that matches no keyword
        // even without regard to case passes unchanged.
        if (keyword != known && keyword.compare(known, Qt::CaseInsensitive) == 0)
            Refuse(edit, QStringLiteral("la parola chiave \"%1\" va scritta \"%2\"").arg(keyword, known));
    }
    // A note is cut into lines of MaxLength characters: a zero length would never end.
    if (keyword == u"taNote" && rect->MaxLength() < 1)
        Refuse(*rect, QStringLiteral("una nota (taNote) richiede MaxLength di almeno 1"));

    const QString name = edit.Name();
    const qsizetype dot = name.indexOf(u'.');
    // A name without a dot refers to no data set, and names in a "Sost" section are not checked at
    // all. The geometry and keyword checks above have already run for both.
    if (dot < 0 || schoolSection)
        return;
    if (redemptionPage)
        Refuse(edit, QStringLiteral("il campo \"%1\" della pagina dei riscatti non può indicare un archivio").arg(name));
    // Split at the first dot: "cdsCalc.STFRBANCA" gives "cdsCalc" and "STFRBANCA", while a second
    // dot would stay in the field part and match no known field.
    const QString dataSet = name.left(dot);
    const QString field = name.mid(dot + 1);
    if (dataSet != kCalcDataSet)
        Refuse(edit, QStringLiteral("l'archivio \"%1\" non esiste (solo %2)").arg(dataSet, kCalcDataSet));
    if (!kCalcFields.contains(field))
        Refuse(edit, QStringLiteral("il campo \"%1\" non esiste in %2").arg(field, kCalcDataSet));
}

// Expects a tree built by the parser, whose nesting rules make the casts valid: a child of Tfr is
// Sos or Page, and a child of Sos is a Section.
void CheckLayout(const TXMLTfrType& tfr) {
    bool pageSeen = false;
    int sosCount = 0;
    for (const auto& child : tfr.ChildNodes()) {
        if (child->NodeName() == u"Sos") {
            // Once a Page has been seen, a Sos is refused even if it is the first; otherwise the
            // count catches the second one.
            if (pageSeen || ++sosCount > 1)
                Refuse(*child, QStringLiteral("l'elemento Sos può esserci una sola volta, prima delle pagine"));
            if (child->ChildNodes().size() > 1)
                Refuse(*child, QStringLiteral("l'elemento Sos contiene una sola Section"));
            for (const auto& section : child->ChildNodes()) {
                const auto& s = static_cast<const TXMLSectionType&>(*section);
                for (int i = 0; i < s.Count(); ++i)
                    CheckEdit(*s.Edit(i), s.Name() == u"Sost", false);
            }
        } else {
            pageSeen = true;
        }
    }
    const TXMLPageTypeList& pages = *tfr.Page();
    for (int p = 0; p < pages.Count(); ++p) {
        const TXMLPageType& page = *pages.Item(p);
        CheckRange(page, QStringLiteral("NPag"), 1, 999);
        // p counts from zero, so the third Page is p = 2. A second page with NPag 3 necessarily
        // sits elsewhere and is refused too. The reverse is not required: the third Page may carry
        // another number.
        const bool redemption = page.NPag() == 3;
        // The redemption page is found by its position and holds the upper and the lower block.
        if (redemption && p != 2)
            Refuse(page, QStringLiteral("la pagina dei riscatti (NPag 3) deve essere il terzo elemento Page"));
        if (redemption && page.Count() < 2)
            Refuse(page, QStringLiteral("la pagina dei riscatti (NPag 3) richiede due Section, riscatto superiore "
                                        "e inferiore"));
        for (int s = 0; s < page.Count(); ++s) {
            const TXMLSectionType& section = *page.Section(s);
            for (int e = 0; e < section.Count(); ++e)
                CheckEdit(*section.Edit(e), section.Name() == u"Sost", redemption);
        }
    }
}

}  // namespace

// --- TXMLNode ---------------------------------------------------------------------------------

TXMLNode::TXMLNode(QString nodeName, QString file, qint64 line)
    : m_nodeName(std::move(nodeName)), m_file(std::move(file)), m_line(line) {}

QString TXMLNode::Where() const { return Place(m_file, m_line); }

// Tells a missing attribute from one present but empty, which Attribute() alone does not, as both
// give an empty string.
bool TXMLNode::HasAttribute(const QString& name) const {
    return std::any_of(m_attributes.begin(), m_attributes.end(), [&](const auto& a) { return a.first == name; });
}

QString TXMLNode::Attribute(const QString& name) const {
    for (const auto& a : m_attributes) {
        if (a.first == name)
            return a.second;
    }
    return QString();
}

// Replaces the value in place or appends a new pair, so a name occurs once and the attributes keep
// the order in which they were first set.
void TXMLNode::SetAttribute(const QString& name, const QString& value) {
    for (auto& a : m_attributes) {
        if (a.first == name) {
            a.second = value;
            return;
        }
    }
    m_attributes.emplace_back(name, value);
}

int TXMLNode::IntegerAttribute(const QString& name) const {
    if (!HasAttribute(name))
        Refuse(*this, QStringLiteral("manca l'attributo %1 dell'elemento %2").arg(name, m_nodeName));
    // The pattern admits ASCII digits with an optional sign and surrounding spaces: " +12 " gives
    // 12 and "1e3" is refused. A number too large for int, such as 99999999999, passes the pattern
    // but fails in toInt, so it ends in the same refusal.
    static const QRegularExpression integer(QStringLiteral("^\\s*[+-]?[0-9]+\\s*$"));
    const QString text = Attribute(name);
    bool ok = false;
    const int value = integer.match(text).hasMatch() ? text.trimmed().toInt(&ok) : 0;
    if (!ok)
        Refuse(*this, QStringLiteral("l'attributo %1 (\"%2\") non è un numero intero").arg(name, text));
    return value;
}

// Takes ownership and returns a plain pointer that stays valid while the node remains in the tree.
// A negative index, or one at or past the end, appends. The child must not be null.
TXMLNode* TXMLNode::InsertChild(std::unique_ptr<TXMLNode> child, int index) {
    child->m_parent = this;
    TXMLNode* const raw = child.get();
    if (index < 0 || index >= static_cast<int>(m_children.size()))
        m_children.push_back(std::move(child));
    else
        m_children.insert(m_children.begin() + index, std::move(child));
    return raw;
}

// Detaches a direct child and gives its ownership to the caller; a caller that ignores the result
// destroys the node with its whole subtree. Null means the node is not a child of this one.
std::unique_ptr<TXMLNode> TXMLNode::TakeChild(TXMLNode* child) {
    for (auto it = m_children.begin(); it != m_children.end(); ++it) {
        if (it->get() == child) {
            std::unique_ptr<TXMLNode> taken = std::move(*it);
            m_children.erase(it);
            taken->m_parent = nullptr;
            return taken;
        }
    }
    return nullptr;
}

// --- TXMLChildList ----------------------------------------------------------------------------

int TXMLChildList::Count() const {
    // Counted afresh on each call, since the list keeps no copy of the children and so follows
    // changes made directly on the owner.
    return static_cast<int>(std::count_if(m_owner.ChildNodes().begin(), m_owner.ChildNodes().end(),
                                          [&](const auto& c) { return c->NodeName() == m_childName; }));
}

TXMLNode* TXMLChildList::Node(int index) const {
    if (index < 0)
        return nullptr;
    for (const auto& c : m_owner.ChildNodes()) {
        // The index drops only when the name matches, as && skips the decrement otherwise. With
        // children Sos, Page, Page, Node(1) of the Page list passes over Sos, lowers 1 to 0 at the
        // first Page and returns the second.
        if (c->NodeName() == m_childName && index-- == 0)
            return c.get();
    }
    return nullptr;
}

void TXMLChildList::Clear() {
    // Fetches the first match again after each removal, because TakeChild shifts the remaining
    // children. The returned owner is dropped, which destroys the node.
    while (TXMLNode* node = Node(0))
        m_owner.TakeChild(node);
}

void TXMLChildList::Delete(int index) {
    if (TXMLNode* node = Node(index))
        m_owner.TakeChild(node);
}

// Returns the position the node had within this list, not among all children, or -1 when it is not
// there. The node is destroyed, so the pointer passed in must not be used afterwards.
int TXMLChildList::Remove(TXMLNode* node) {
    for (int i = 0, n = Count(); i < n; ++i) {
        if (Node(i) == node) {
            m_owner.TakeChild(node);
            return i;
        }
    }
    return -1;
}

TXMLNode* TXMLChildList::AddChild(int index) {
    // Position among all children: before the index-th child of the list, or after its last one.
    int position = -1;
    // With children Sos, Page A, Page B, index 1 of the Page list finds B, which sits at position
    // 2 overall, so the new page lands between A and B. A negative index or one past the last
    // match leaves -1, and InsertChild appends behind all the owner's children.
    if (TXMLNode* before = index >= 0 ? Node(index) : nullptr) {
        const auto& all = m_owner.ChildNodes();
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i].get() == before)
                position = static_cast<int>(i);
        }
    }
    TXMLNode* added = m_owner.InsertChild(CreateLayoutNode(m_childName, m_owner.File(), 0), position);
    // An Edit is expected to hold a PrintRect, so a new one receives it at once and PrintRect()
    // does not return null for it.
    if (m_childName == u"Edit")
        added->InsertChild(CreateLayoutNode(QStringLiteral("PrintRect"), m_owner.File(), 0));
    return added;
}

// --- Typed nodes ------------------------------------------------------------------------------

TXMLPrintRectType* TXMLEditType::PrintRect() const {
    for (const auto& c : ChildNodes()) {
        // The cast rests on CreateLayoutNode, which ties each element name to one class; the other
        // typed accessors rely on the same pairing.
        if (c->NodeName() == u"PrintRect")
            return static_cast<TXMLPrintRectType*>(c.get());
    }
    return nullptr;
}

// Turns Space into a number: "YES" is 6.2, "NO" is 0, and anything else must be a plain decimal
// from 0 to kMaxPitch. "5.25" and ".5" pass; "5,5", "-1", "1e2" and "yes" are refused.
double TXMLEditType::Pitch() const {
    if (!HasAttribute(QStringLiteral("Space")))
        Refuse(*this, QStringLiteral("manca l'attributo Space dell'elemento Edit"));
    const QString text = Space();
    if (text == u"YES")
        return 6.2;
    if (text == u"NO")
        return 0.0;
    // Always '.' as decimal point, whatever the machine's locale.
    static const QRegularExpression decimal(QStringLiteral("^([0-9]+(\\.[0-9]*)?|\\.[0-9]+)$"));
    bool ok = false;
    const double value = decimal.match(text).hasMatch() ? QLocale::c().toDouble(text, &ok) : 0.0;
    // ok is still false when the pattern did not match, so the 0.0 placeholder above cannot pass
    // for a real value. The finite test covers digit strings beyond the range of a double.
    if (!ok || !std::isfinite(value) || value > kMaxPitch)
        Refuse(*this, QStringLiteral("l'attributo Space (\"%1\") deve essere YES, NO o un numero tra 0 e %2 "
                                     "con il punto decimale")
                          .arg(text)
                          .arg(kMaxPitch));
    return value;
}

TXMLSectionType* TXMLSosType::Section() const {
    for (const auto& c : ChildNodes()) {
        if (c->NodeName() == u"Section")
            return static_cast<TXMLSectionType*>(c.get());
    }
    return nullptr;
}

TXMLSosType* TXMLTfrType::Sos() const {
    for (const auto& c : ChildNodes()) {
        if (c->NodeName() == u"Sos")
            return static_cast<TXMLSosType*>(c.get());
    }
    return nullptr;
}

// The single place where an element name is bound to its class. An unknown name gives null, which
// InsertChild does not accept, so callers must pass a known one.
std::unique_ptr<TXMLNode> CreateLayoutNode(const QString& name, const QString& file, qint64 line) {
    if (name == u"Tfr")
        return std::make_unique<TXMLTfrType>(file, line);
    if (name == u"Sos")
        return std::make_unique<TXMLSosType>(file, line);
    if (name == u"Page")
        return std::make_unique<TXMLPageType>(file, line);
    if (name == u"Section")
        return std::make_unique<TXMLSectionType>(file, line);
    if (name == u"Edit")
        return std::make_unique<TXMLEditType>(file, line);
    if (name == u"PrintRect")
        return std::make_unique<TXMLPrintRectType>(file, line);
    return nullptr;
}

// --- Reading ----------------------------------------------------------------------------------

std::unique_ptr<TXMLTfrType> ParsePrintLayout(const QByteArray& bytes, const QString& fileName) {
    if (bytes.size() > kMaxLayoutBytes)
        Refuse(fileName, 1, QStringLiteral("il file è troppo grande per un tracciato (%1 byte)").arg(bytes.size()));

    QXmlStreamReader reader(bytes);
    std::unique_ptr<TXMLTfrType> root;
    // Plain pointers into the tree that root owns. Nodes live on the heap behind unique_ptr, so
    // they do not move when a parent's child vector grows.
    std::vector<TXMLNode*> open;  // the elements being read, innermost last
    int elements = 0;
    // Throws on every call, so the code after a failed check can rely on the check having held.
    // The line is raised to at least 1 for errors found before any text is read.
    const auto fail = [&](const QString& reason) { Refuse(fileName, std::max<qint64>(1, reader.lineNumber()), reason); };

    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            // No document type: nothing of the layout needs it and entities only open doors.
            fail(QStringLiteral("le dichiarazioni DOCTYPE non sono ammesse"));
            break;
        case QXmlStreamReader::EntityReference:
            fail(QStringLiteral("entità non ammessa: %1").arg(reader.name().toString()));
            break;
        case QXmlStreamReader::StartElement: {
            if (++elements > kMaxElements)
                fail(QStringLiteral("troppi elementi"));
            const QString name = reader.name().toString();
            const qint64 line = reader.lineNumber();
            if (!reader.namespaceUri().isEmpty() || !reader.prefix().isEmpty())
                fail(QStringLiteral("l'elemento %1 non può avere uno spazio dei nomi").arg(reader.qualifiedName().toString()));
            if (open.empty()) {
                if (name != u"Tfr")
                    fail(QStringLiteral("l'elemento principale deve essere Tfr, non %1").arg(name));
            } else {
                // Not null: an element gets on the stack only after being accepted as Tfr or as a
                // listed child, and all of those have a rule. The lookup of the element's own rule
                // below relies on the same check.
                const ElementRule* parentRule = RuleOf(open.back()->NodeName());
                if (!parentRule->children.contains(name))
                    fail(QStringLiteral("l'elemento %1 non è ammesso dentro %2").arg(name, open.back()->NodeName()));
            }
            const ElementRule& rule = *RuleOf(name);
            std::unique_ptr<TXMLNode> node = CreateLayoutNode(name, fileName, line);
            for (const QXmlStreamAttribute& a : reader.attributes()) {
                // The qualified name keeps a prefix, so "x:Top" is refused instead of being taken
                // for Top.
                const QString attribute = a.qualifiedName().toString();
                if (!rule.required.contains(attribute) && !rule.optional.contains(attribute))
                    fail(QStringLiteral("l'attributo %1 non è previsto per l'elemento %2").arg(attribute, name));
                node->SetAttribute(attribute, a.value().toString());
            }
            for (const QString& attribute : rule.required) {
                if (!node->HasAttribute(attribute))
                    fail(QStringLiteral("manca l'attributo %1 dell'elemento %2").arg(attribute, name));
            }
            // Saved before ownership moves to root or to the parent, since node is empty
            // afterwards and the stack still needs the address.
            TXMLNode* raw = node.get();
            if (open.empty()) {
                root.reset(static_cast<TXMLTfrType*>(node.release()));
            } else {
                // PrintRect is allowed inside Edit alone, so the enclosing node is an Edit here
                // and the cast holds.
                if (name == u"PrintRect" && static_cast<TXMLEditType*>(open.back())->PrintRect())
                    fail(QStringLiteral("l'elemento Edit ha più di un PrintRect"));
                open.back()->InsertChild(std::move(node));
            }
            open.push_back(raw);
            break;
        }
        case QXmlStreamReader::EndElement:
            // Can be tested only when the Edit closes, as its children come after its start tag.
            // The refusal is raised on the node, so it names the line where the Edit was read and
            // not the one where it ends.
            if (open.back()->NodeName() == u"Edit" && !static_cast<TXMLEditType*>(open.back())->PrintRect())
                Refuse(*open.back(), QStringLiteral("l'elemento Edit non ha il suo PrintRect"));
            open.pop_back();
            break;
        case QXmlStreamReader::Characters:
            // Indentation and line breaks between elements arrive as characters too and must be
            // let through.
            if (!reader.isWhitespace())
                fail(QStringLiteral("testo non previsto: \"%1\"").arg(reader.text().left(40).toString().simplified()));
            break;
        default:
            break;  // declaration, comments, processing instructions
        }
    }
    // A malformed document ends the loop through atEnd(), with the invalid token falling into the
    // default branch, so the error has to be picked up here. A premature end with no root yet
    // means no element was read, which gets a clearer message than the parser's own.
    if (reader.hasError()) {
        const QString reason = reader.error() == QXmlStreamReader::PrematureEndOfDocumentError && !root
                                   ? QStringLiteral("il file è vuoto o non contiene un tracciato")
                                   : QStringLiteral("XML non valido: %1").arg(reader.errorString());
        fail(reason);
    }
    if (!root)
        fail(QStringLiteral("il file non contiene un tracciato"));
    // Left until the tree is complete, because a page's position and the number of sections are
    // not known while reading.
    CheckLayout(*root);
    return root;
}

// Builds the path without checking the number: 1 gives "Velmora/StpTfr1.xml" under the etc folder.
// LoadPrintLayout does the check.
QString PrintLayoutPath(int formNumber) {
    return TDazUtil::EtcPath() + QStringLiteral("Velmora/StpTfr%1.xml").arg(formNumber);
}

std::unique_ptr<TXMLTfrType> LoadPrintLayoutFile(const QString& path) {
    QFile file(path);
    // isFile() is false for a directory as well, so a folder of that name is reported as not found
    // instead of failing later on open.
    if (!QFileInfo(path).isFile())
        throw EEmError(QStringLiteral("Tracciato di stampa non trovato: %1").arg(path));
    if (!file.open(QIODevice::ReadOnly))
        throw EEmError(QStringLiteral("Impossibile leggere il tracciato di stampa %1: %2").arg(path, file.errorString()));
    // Tested on the size on disk, before readAll() would bring the whole content into memory.
    if (file.size() > kMaxLayoutBytes)
        Refuse(path, 1, QStringLiteral("il file è troppo grande per un tracciato (%1 byte)").arg(file.size()));
    return ParsePrintLayout(file.readAll(), path);
}

std::unique_ptr<TXMLTfrType> LoadPrintLayout(int formNumber) {
    // Refused before a path is built, so a wrong number is reported as an unknown form and not as
    // a missing file.
    if (formNumber != 1 && formNumber != 2)
        throw EEmError(QStringLiteral("Modello TFR%1 inesistente: i modelli sono TFR1 e TFR2").arg(formNumber));
    return LoadPrintLayoutFile(PrintLayoutPath(formNumber));
}
