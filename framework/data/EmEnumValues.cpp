/*
 * Binds the parameters, fetches the whole result as one packet and turns each row into a key and
 * text pair, stopping with an exception at the first bad key.
 */
#include "EmEnumValues.h"

#include "EmExceptions.h"
#include "EmSQLQuery.h"

TEmEnumValues LoadEnumValues(const QString& sql, const QVariantMap& params, TEmSQLConnection* connection) {
    TEmSQLQuery query(connection);
    query.SetSQL(sql);
    for (auto it = params.constBegin(); it != params.constEnd(); ++it)
        query.ParamByName(it.key()).SetValue(it.value());
    // The key is read as an integer and the text as a text whatever the columns' declared types.
    const TEmPacket packet = query.FetchPacket();
    if (packet.fields.isEmpty())
        return {};
    TEmEnumValues values;
    values.reserve(packet.rows.size());
    const bool hasText = packet.fields.size() > 1;
    for (const QVector<QVariant>& row : packet.rows) {
        QVariant key;
        // CoerceValue succeeds on NULL and hands back an invalid variant, so a driver's typed null
        // passes the first two tests and is caught only by key.isValid().
        if (!row.at(0).isValid() || !CoerceValue(row.at(0), TEmFieldType::Integer, &key) || !key.isValid())
            throw EEmError(QStringLiteral("Chiave non valida nell'elenco: \"%1\"").arg(row.at(0).toString()));
        TEmEnumValue v;
        v.key = key.toLongLong();
        QVariant text;
        // A NULL text is accepted and stays empty.
        if (hasText && CoerceValue(row.at(1), TEmFieldType::String, &text))
            v.text = text.toString();
        else if (!hasText)
            v.text = QString::number(v.key);
        values.append(v);
    }
    return values;
}
