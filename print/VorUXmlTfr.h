#pragma once
// Print layouts of the TFR forms: where each value goes on a template page, how it is formatted and
// how large it is written. One XML file per form (etc/daz/Velmora/StpTfr1.xml, StpTfr2.xml):
//
//   <Tfr>
//     <Sos><Section Name="..."><Edit .../></Section></Sos>       (optional, not printed)
//     <Page NPag="1">
//       <Section Name="Sost">
//         <Edit Name="STFRCODFIS" Alignment="taLeftJustify" Space="NO">
//           <PrintRect Top="40" Left="20" Height="9" MaxLength="0"/>
//         </Edit>
//       </Section>
//     </Page>
//   </Tfr>
//
// The whole file is checked when it is read: structure, every integer, every Space value and the
// needs of the keywords (a note needs MaxLength above 0), so that a bad value is reported with its
// file and line before any page is drawn. Nodes remember their line for the printing errors too.
#include "EmExceptions.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <utility>
#include <vector>

class TXMLNode;
class TXMLTfrType;
class TXMLSosType;
class TXMLPageTypeList;
class TXMLPageType;
class TXMLSectionType;
class TXMLEditType;
class TXMLPrintRectType;

// --- Interfaces, slots in the order the printing code reads them ------------------------------

class IXMLNodeList {
public:
    virtual ~IXMLNodeList() = default;
    virtual int Count() const = 0;
    virtual TXMLNode* Node(int index) const = 0;
    virtual void Clear() = 0;
    virtual void Delete(int index) = 0;
    virtual int Remove(TXMLNode* node) = 0;  // its former index, -1 when not in the list
};

class IXMLPrintRectType {
public:
    virtual ~IXMLPrintRectType() = default;
    virtual int Top() const = 0;
    virtual int Left() const = 0;
    virtual int Height() const = 0;
    virtual int MaxLength() const = 0;
    virtual void SetTop(int value) = 0;
    virtual void SetLeft(int value) = 0;
    virtual void SetHeight(int value) = 0;
    virtual void SetMaxLength(int value) = 0;
};

class IXMLEditType {
public:
    virtual ~IXMLEditType() = default;
    virtual QString Name() const = 0;
    virtual QString Alignment() const = 0;
    virtual QString Space() const = 0;
    virtual IXMLPrintRectType* PrintRect() const = 0;
    virtual void SetName(const QString& value) = 0;
    virtual void SetAlignment(const QString& value) = 0;
    virtual void SetSpace(const QString& value) = 0;
};

class IXMLSectionType : public virtual IXMLNodeList {
public:
    virtual QString Name() const = 0;
    virtual IXMLEditType* Edit(int index) const = 0;
    virtual void SetName(const QString& value) = 0;
    virtual IXMLEditType* Add() = 0;
    virtual IXMLEditType* Insert(int index) = 0;
};

class IXMLPageType : public virtual IXMLNodeList {
public:
    virtual int NPag() const = 0;
    virtual IXMLSectionType* Section(int index) const = 0;
    virtual void SetNPag(int value) = 0;
    virtual IXMLSectionType* Add() = 0;
    virtual IXMLSectionType* Insert(int index) = 0;
};

class IXMLPageTypeList : public virtual IXMLNodeList {
public:
    virtual IXMLPageType* Add() = 0;
    virtual IXMLPageType* Insert(int index) = 0;
    virtual IXMLPageType* Item(int index) const = 0;
};

class IXMLSosType {
public:
    virtual ~IXMLSosType() = default;
    virtual IXMLSectionType* Section() const = 0;
};

class IXMLTfrType {
public:
    virtual ~IXMLTfrType() = default;
    virtual IXMLSosType* Sos() const = 0;
    virtual IXMLPageTypeList* Page() const = 0;
};

// --- Nodes ----------------------------------------------------------------------------------

// One element: its name, attributes in file order, children and where it was read.
class TXMLNode {
public:
    TXMLNode(QString nodeName, QString file, qint64 line);
    virtual ~TXMLNode() = default;
    TXMLNode(const TXMLNode&) = delete;
    TXMLNode& operator=(const TXMLNode&) = delete;

    const QString& NodeName() const { return m_nodeName; }
    const QString& File() const { return m_file; }
    qint64 Line() const { return m_line; }
    // "StpTfr1.xml, riga 12": the place for the messages about this element.
    QString Where() const;

    bool HasAttribute(const QString& name) const;
    QString Attribute(const QString& name) const;  // empty when missing
    void SetAttribute(const QString& name, const QString& value);
    // The attribute as an integer; EEmError naming the place when missing or not an integer.
    int IntegerAttribute(const QString& name) const;

    const std::vector<std::unique_ptr<TXMLNode>>& ChildNodes() const { return m_children; }
    TXMLNode* ParentNode() const { return m_parent; }
    // Adopts the child at `index` among all children (-1: at the end).
    TXMLNode* InsertChild(std::unique_ptr<TXMLNode> child, int index = -1);
    std::unique_ptr<TXMLNode> TakeChild(TXMLNode* child);

private:
    QString m_nodeName;
    QString m_file;
    qint64 m_line;
    std::vector<std::pair<QString, QString>> m_attributes;
    std::vector<std::unique_ptr<TXMLNode>> m_children;
    TXMLNode* m_parent = nullptr;
};

// Node-list operations over the children of `owner` named `childName`.
class TXMLChildList : public virtual IXMLNodeList {
public:
    TXMLChildList(TXMLNode& owner, QString childName) : m_owner(owner), m_childName(std::move(childName)) {}
    int Count() const override;
    TXMLNode* Node(int index) const override;  // nullptr outside 0..Count()-1
    void Clear() override;
    void Delete(int index) override;
    int Remove(TXMLNode* node) override;

protected:
    // A new child of the list's kind at `index` of the list (-1: at the end); a new Edit comes with
    // its PrintRect.
    TXMLNode* AddChild(int index);

private:
    TXMLNode& m_owner;
    QString m_childName;
};

class TXMLPrintRectType : public TXMLNode, public IXMLPrintRectType {
public:
    TXMLPrintRectType(QString file, qint64 line) : TXMLNode(QStringLiteral("PrintRect"), std::move(file), line) {}
    int Top() const override { return IntegerAttribute(QStringLiteral("Top")); }
    int Left() const override { return IntegerAttribute(QStringLiteral("Left")); }
    int Height() const override { return IntegerAttribute(QStringLiteral("Height")); }
    int MaxLength() const override { return IntegerAttribute(QStringLiteral("MaxLength")); }
    void SetTop(int value) override { SetAttribute(QStringLiteral("Top"), QString::number(value)); }
    void SetLeft(int value) override { SetAttribute(QStringLiteral("Left"), QString::number(value)); }
    void SetHeight(int value) override { SetAttribute(QStringLiteral("Height"), QString::number(value)); }
    void SetMaxLength(int value) override { SetAttribute(QStringLiteral("MaxLength"), QString::number(value)); }
};

class TXMLEditType : public TXMLNode, public IXMLEditType {
public:
    TXMLEditType(QString file, qint64 line) : TXMLNode(QStringLiteral("Edit"), std::move(file), line) {}
    QString Name() const override { return Attribute(QStringLiteral("Name")); }
    QString Alignment() const override { return Attribute(QStringLiteral("Alignment")); }
    QString Space() const override { return Attribute(QStringLiteral("Space")); }
    TXMLPrintRectType* PrintRect() const override;  // nullptr only in a layout being built by hand
    void SetName(const QString& value) override { SetAttribute(QStringLiteral("Name"), value); }
    void SetAlignment(const QString& value) override { SetAttribute(QStringLiteral("Alignment"), value); }
    void SetSpace(const QString& value) override { SetAttribute(QStringLiteral("Space"), value); }

    // The character pitch of Space: "YES" 6.2, "NO" 0, otherwise a decimal number with '.' as
    // decimal point, 0 or above. EEmError naming the place for any other text.
    double Pitch() const;
};

class TXMLSectionType : public TXMLNode, public TXMLChildList, public IXMLSectionType {
public:
    TXMLSectionType(QString file, qint64 line)
        : TXMLNode(QStringLiteral("Section"), std::move(file), line), TXMLChildList(*this, QStringLiteral("Edit")) {}
    QString Name() const override { return Attribute(QStringLiteral("Name")); }
    TXMLEditType* Edit(int index) const override { return static_cast<TXMLEditType*>(Node(index)); }
    void SetName(const QString& value) override { SetAttribute(QStringLiteral("Name"), value); }
    TXMLEditType* Add() override { return static_cast<TXMLEditType*>(AddChild(-1)); }
    TXMLEditType* Insert(int index) override { return static_cast<TXMLEditType*>(AddChild(index)); }
};

class TXMLPageType : public TXMLNode, public TXMLChildList, public IXMLPageType {
public:
    TXMLPageType(QString file, qint64 line)
        : TXMLNode(QStringLiteral("Page"), std::move(file), line), TXMLChildList(*this, QStringLiteral("Section")) {}
    int NPag() const override { return IntegerAttribute(QStringLiteral("NPag")); }
    TXMLSectionType* Section(int index) const override { return static_cast<TXMLSectionType*>(Node(index)); }
    void SetNPag(int value) override { SetAttribute(QStringLiteral("NPag"), QString::number(value)); }
    TXMLSectionType* Add() override { return static_cast<TXMLSectionType*>(AddChild(-1)); }
    TXMLSectionType* Insert(int index) override { return static_cast<TXMLSectionType*>(AddChild(index)); }
};

class TXMLPageTypeList : public TXMLChildList, public IXMLPageTypeList {
public:
    explicit TXMLPageTypeList(TXMLNode& tfr) : TXMLChildList(tfr, QStringLiteral("Page")) {}
    TXMLPageType* Add() override { return static_cast<TXMLPageType*>(AddChild(-1)); }
    TXMLPageType* Insert(int index) override { return static_cast<TXMLPageType*>(AddChild(index)); }
    TXMLPageType* Item(int index) const override { return static_cast<TXMLPageType*>(Node(index)); }
};

class TXMLSosType : public TXMLNode, public IXMLSosType {
public:
    TXMLSosType(QString file, qint64 line) : TXMLNode(QStringLiteral("Sos"), std::move(file), line) {}
    TXMLSectionType* Section() const override;  // nullptr when it holds none
};

class TXMLTfrType : public TXMLNode, public IXMLTfrType {
public:
    TXMLTfrType(QString file, qint64 line)
        : TXMLNode(QStringLiteral("Tfr"), std::move(file), line), m_pages(*this) {}
    TXMLSosType* Sos() const override;  // nullptr when the layout has none
    TXMLPageTypeList* Page() const override { return &m_pages; }

private:
    mutable TXMLPageTypeList m_pages;
};

// A new element of the layout's kinds ("Tfr", "Sos", "Page", "Section", "Edit", "PrintRect");
// nullptr for any other name.
std::unique_ptr<TXMLNode> CreateLayoutNode(const QString& name, const QString& file, qint64 line);

// Reads and checks a layout from its bytes; `fileName` names it in the messages. Safe on any input:
// everything that is not a well-formed, complete layout is an EEmError naming the file and line.
// A document type declaration (and so every entity) is refused.
std::unique_ptr<TXMLTfrType> ParsePrintLayout(const QByteArray& bytes, const QString& fileName);

// The layout of form 1 (TFR1) or 2 (TFR2): etc/daz/Velmora/StpTfr<form>.xml of the installation.
// EEmError naming the path when it is missing or unreadable, the file and line when malformed.
std::unique_ptr<TXMLTfrType> LoadPrintLayout(int formNumber);
// The same from a given file.
std::unique_ptr<TXMLTfrType> LoadPrintLayoutFile(const QString& path);
QString PrintLayoutPath(int formNumber);
