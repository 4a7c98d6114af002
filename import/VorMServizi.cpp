/*
 * Constructs the services module, adding only an object name to TdmPesServizi.
 */
#include "VorMServizi.h"

TdmVorServizi::TdmVorServizi(QObject* parent) : TdmPesServizi(parent) {
    setObjectName(QStringLiteral("dmVorServizi"));
}
