#pragma once
// Exceptions the shared units raise for data the operator has to correct. They are warnings: shown
// unchanged, without the name of the last statement (LastOperationSuffix adds nothing to them).
#include "EmExceptions.h"

// A data condition the operator must correct (a missing qualification, an incongruent date, a
// missing payment method). Its help context is always 0.
class EPesWarning : public EEmWarning {
public:
    explicit EPesWarning(const QString& message) : EEmWarning(message, 0) {}
};

// An inconsistency found while computing amounts.
class EPesCalcola : public EPesWarning {
public:
    using EPesWarning::EPesWarning;
};
