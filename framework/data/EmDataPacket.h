#pragma once
// Data packets: the saved form of a data set's field definitions and rows, in two encodings.
//
// XML packet (the editable form, UTF-8, written with LF line ends):
//   <?xml version="1.0" encoding="UTF-8"?>
//   <DATAPACKET Version="1">
//     <METADATA>
//       <FIELDS>
//         <FIELD attrname="Query" fieldtype="string" WIDTH="60" required="true"/>
//         <FIELD attrname="SQL" fieldtype="memo"/>
//       </FIELDS>
//     </METADATA>
//     <ROWDATA>
//       <ROW Query="QRY_Y" Indice="1"/>
//       <ROW Query="QRY_X" Indice="0">
//         <SQL>SELECT ...
//   FROM T WHERE A &lt; 3</SQL>
//       </ROW>
//     </ROWDATA>
//   </DATAPACKET>
//   FIELD attributes, in this order: attrname, fieldtype (FieldTypeName), WIDTH (size), required,
//   flags (provider flags), readonly, label, tag, visible, displaywidth; each but the first two is
//   written only when it differs from TEmFieldDef's default and read back as that default when
//   absent. Field names must be XML names (letters, digits, '_', '-', '.'; no ':').
//   Rows: scalar values are attributes in field order, so a row without memos or blobs is one
//   line; memos and blobs are child elements named after the field, in field order (blobs in
//   base64). The reader accepts either form for any field; a field given twice, an attribute or
//   element that names no field, and any other element or text are errors.
//   A missing attribute or element is NULL. An empty one is the empty text for string and memo
//   fields and the empty blob for blob fields; for every other type it is an error (write
//   nothing for NULL). Line breaks and tabs in attributes are written as character references
//   (&#10; &#13; &#9;) so that they survive attribute normalisation; memo elements keep "\r\n"
//   exactly (CR is written as &#13;). A string or memo holding characters XML 1.0 cannot carry
//   (control characters other than tab, CR and LF; U+FFFE, U+FFFF; lone surrogates) is written as
//   a child element <NAME encoding="base64"> with its UTF-8 bytes in base64.
//   Values: integer decimal; amount exact with '.' and at most four decimals ("-0.0001"); float
//   the shortest text that reads back to the same double ("0.1", "-0", "INF", "-INF", "NAN");
//   boolean "true"/"false" ("1"/"0" accepted); date "yyyy-MM-dd" (negative years "-0044-03-15");
//   date-time "yyyy-MM-ddTHH:mm:ss.zzz" followed by the time spec: nothing for local time, "Z"
//   for UTC, "+01:00" for a fixed offset, "+01:00[Europe/Rome]" for a time zone. A local time
//   whose wall clock occurs twice (the autumn hour) is written "...+02:00[local]" so that the
//   reader picks the same instant. A DTD or an entity reference is refused.
//
// Binary packet (the installed, compact form), little-endian throughout:
//   header   "VLMPKT\x1A\x00", u32 version (1), u64 total length of the packet in bytes
//   fields   u32 count; per field: u8 type code (integer 1, string 2, date 3, datetime 4,
//            amount 5, float 6, boolean 7, memo 8, blob 9), u8 flags (1 required, 2 readOnly,
//            4 visible), i32 size, i32 providerFlags, i32 tag, i32 displayWidth, name, label
//   rows     per row a NULL bitmap of (fields + 7) / 8 bytes (bit f%8 of byte f/8 set = NULL),
//            then each non-NULL value: integer i64; amount i64 raw ten-thousandths; date i64
//            Julian day; float u64 IEEE-754 bits; boolean u8 0/1; string, memo u32 byte length +
//            UTF-8; blob u32 length + bytes; date-time u8 spec (0 local, 1 UTC, 2 offset,
//            3 zone), i64 Julian day and u32 ms of the wall clock, i32 offset from UTC in seconds,
//            and for a zone its IANA id as a string.
//   trailer  u32 row count, u32 CRC-32 (IEEE, as zlib) of every byte before the CRC.
//   The declared length tells a truncated file ("file troncato") from a damaged one (the CRC).
//
// Date-times in both forms keep the QDateTime as given: its time spec, wall clock to the
// millisecond and instant. A local or zoned wall clock is rebuilt as such (a packet read in
// another time zone keeps the wall clock); the stored offset chooses between the two instants of
// a repeated hour. A zone unknown to the reading machine becomes the stored fixed offset.
// Both forms carry years of at most nine digits, offsets from UTC below a day and zones by their
// IANA id (not POSIX rules): writers and readers refuse anything beyond.
// Texts are stored as UTF-8: a lone surrogate (not a character) reads back as U+FFFD.
//
// Values given to the writer in another representation are converted with CoerceValue; a null
// QString counts as NULL. Neither form carries the change log: a packet holds the rows as they
// currently are.
#include "EmFieldDefs.h"
#include <QByteArray>

enum class TEmPacketFormat { Binary, Xml };

struct TEmPacket {
    TEmFieldDefs fields;
    QVector<QVector<QVariant>> rows;  // each row has fields.size() values in field representation
};

// Throws EEmError "Pacchetto dati non valido: <what>" for definitions or values that cannot be
// written (duplicate or empty field names; for the XML form a name that is not an XML name or a
// label with characters XML cannot carry; rows without fields; a row of the wrong length; a
// value that does not fit its field).
QByteArray WritePacket(const TEmPacket& packet, TEmPacketFormat format);
// Reads either form (detected from the content). Throws EEmError "<sourceName>: <what is wrong>"
// for a truncated, damaged, unknown or ill-typed packet; never returns a partial packet.
TEmPacket ReadPacket(const QByteArray& bytes, const QString& sourceName);

// File forms. Saving writes a temporary file and renames it (QSaveFile): a failure leaves the old
// file as it was ("Impossibile scrivere il file '<name>': <reason>"). Loading never changes the
// file ("Impossibile aprire il file '<name>': <reason>" when it cannot be opened, then the
// ReadPacket errors with the file name as source).
void SavePacketFile(const TEmPacket& packet, const QString& fileName, TEmPacketFormat format);
TEmPacket LoadPacketFile(const QString& fileName);
