#pragma once
// The database of the program: creating it from the installed schema and telling a Velmora
// database from an empty one or one of another program.
#include <QString>

class TEmSQLConnection;
struct TEmConnectionParams;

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

// The schema version this program creates and works with (TYVER.IYVERSCHEMA).
constexpr int kSchemaVersion = 2;
// The schema version a Velmora database holds (0 when its version row has none).
int SchemaVersion(TEmSQLConnection& connection);
// Brings the tables of a Velmora database of an older schema version up to kSchemaVersion, in one
// transaction, keeping every row; a database already there (or newer) and a read-only connection
// are left alone, writing nothing. Returns true when it changed the database.
//  version 2: the position and resolution numbers of the redemptions (IRISPOSNUM, IRISDELNUM) are
//             texts of 20 characters ("123/2001"); stored integers become their digits.
bool UpgradeSchema(TEmSQLConnection& connection);

// True when the file starts with the 16-byte header of an SQLite database ("SQLite format 3" and a
// NUL). Reads the file only.
bool HasSQLiteHeader(const QString& fileName);

// The kind of the database the parameters name, found without writing anything. A missing or
// zero-length SQLite file counts as Empty (SQLite takes it as an empty database); any other file is
// read only once its header proved it an SQLite database, and then read-only.
// EEmError "Il file \"<file>\" non è un database: non viene modificato" for a file that is not one.
DatabaseKind InspectWithoutWriting(const TEmConnectionParams& params);

enum class InitResult {
    Created,        // the schema was created (an SQLite file and its folder when missing)
    AlreadyVelmora  // a Velmora database was there: left as it was
};
// Creates the schema in the database the parameters name when it is empty; leaves a Velmora
// database untouched. Refuses, having written nothing, a file that is not a database and a database
// of another program (EEmError). The schema file is read before anything is created, and an SQLite
// file this call created is removed again when the schema cannot be created in it.
InitResult InitDatabase(const TEmConnectionParams& params, const QString& schemaFile = SchemaFileName());

}  // namespace DazSchema
