#pragma once
// Fiscal codes for the generated schools of the benchmarks, computed as the registry office does,
// so that every check of the program accepts them.
#include <QDate>
#include <QString>

// The code of a person born in Caserta; EEmError if the result fails the program's own check.
QString FiscalCode(const QString& surname, const QString& name, const QDate& birth, bool female);
