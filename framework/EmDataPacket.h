#pragma once
// Data packets: the saved form of a data set's field definitions and rows, in two encodings.
//
// XML packet (the editable form, UTF-8):
//   <DATAPACKET Version="1">
//     <METADATA><FIELDS>
//       <FIELD attrname="Query" fieldtype="string" WIDTH="60" required="true" flags="3" .../>
//     </FIELDS></METADATA>
//     <ROWDATA>
//       <ROW Query="QRY_X" Indice="0"><SQL>SELECT ...
//   FROM T</SQL></ROW>
//     </ROWDATA>
//   </DATAPACKET>
//   Scalar values are attributes, memos and blobs are child elements named after the field (blobs
//   in base64). A missing attribute or element is NULL; an empty one is the empty text. Line breaks
//   are written as character references so that they survive the parser; a memo with characters
//   XML cannot carry is written in base64 with encoding="base64".
//   Values: integer decimal, date "yyyy-MM-dd", date-time "yyyy-MM-ddTHH:mm:ss.zzz", amount exact
//   with '.', float with 17 significant digits, boolean "true"/"false".
//
// Binary packet (the installed, compact form): magic, version, field definitions, rows with a NULL
// bitmap and typed values, and a trailer with the row count and a CRC-32 of everything before it,
// so that a truncated or damaged file is always detected.
//
// Neither form carries the change log: a packet holds the rows as they currently are.
#include "EmFieldDefs.h"
#include <QByteArray>

enum class TEmPacketFormat { Binary, Xml };

struct TEmPacket {
    TEmFieldDefs fields;
    QVector<QVector<QVariant>> rows;  // each row has fields.size() values in field representation
};

QByteArray WritePacket(const TEmPacket& packet, TEmPacketFormat format);
// Reads either form (detected from the content). Throws EEmError "<sourceName>: <what is wrong>"
// for a truncated, damaged, unknown or ill-typed packet; never returns a partial packet.
TEmPacket ReadPacket(const QByteArray& bytes, const QString& sourceName);

// File forms. Saving writes a temporary file and renames it (QSaveFile): a failure leaves the old
// file as it was. Loading never changes the file.
void SavePacketFile(const TEmPacket& packet, const QString& fileName, TEmPacketFormat format);
TEmPacket LoadPacketFile(const QString& fileName);
