#pragma once
// The services module of the TFR import from services: the shared module as it stands.
#include "PesMServizi.h"

class TdmVorServizi : public TdmPesServizi {
    Q_OBJECT
public:
    explicit TdmVorServizi(QObject* parent = nullptr);
};
