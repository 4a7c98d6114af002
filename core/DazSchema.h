#pragma once
// The database of the program: creating it from the installed schema and telling a Velmora
// database from an empty one or one of another program.
#include <QString>

class TEmSQLConnection;

namespace DazSchema {

enum class DatabaseKind {
    Empty,    // no tables at all: the schema may be created
    Velmora,  // holds the version row of this program
    Other     // tables of something else: never written to
};

// etc/daz/sql/schema.sql of the installation root.
QString SchemaFileName();
// The statements of a schema text: split after every line that ends with ';', comments and
// blank lines dropped. For PostgreSQL the type word BLOB becomes BYTEA.
QStringList SchemaStatements(const QString& text, bool postgres);

DatabaseKind Inspect(TEmSQLConnection& connection);
// Creates every table of the schema file in one transaction (nothing stays on failure).
// EEmError when the database is not empty.
void CreateSchema(TEmSQLConnection& connection, const QString& schemaFile = SchemaFileName());
// Creates the schema on an empty database; accepts a Velmora database as it is; refuses any other
// with EEmError. Returns true when it created the schema.
bool EnsureSchema(TEmSQLConnection& connection, const QString& schemaFile = SchemaFileName());

}  // namespace DazSchema
