#pragma once
// Exceptions of the framework. Every failure is an exception; none is reported as a return code
// unless an operation says so.
#include <QString>
#include <stdexcept>

// Base of every framework error. what() gives the UTF-8 form of Message().
class EEmError : public std::runtime_error {
public:
    explicit EEmError(const QString& message, int helpContext = 0)
        : std::runtime_error(message.toStdString()), m_message(message), m_helpContext(helpContext) {}
    const QString& Message() const { return m_message; }
    int HelpContext() const { return m_helpContext; }

private:
    QString m_message;
    int m_helpContext;
};

// An expected stop that the operator can correct: shown as it is, without technical detail.
class EEmWarning : public EEmError {
public:
    using EEmError::EEmError;
};

// Another unit of work holds the connection: transactions never nest, so nothing more can start
// until it ends. The operator can simply retry, hence a warning; its one text is Text().
class EEmTransactionBusy : public EEmWarning {
public:
    EEmTransactionBusy() : EEmWarning(Text()) {}
    static QString Text() {
        return QStringLiteral("Un'altra operazione è in corso sul database: riprovare al termine");
    }
};

// A silent stop (the classic "Abort"): event handlers throw it to cancel the operation that
// fired them; the user-interface layer swallows it without showing anything.
class EEmAbort : public EEmError {
public:
    EEmAbort() : EEmError(QStringLiteral("Operazione annullata")) {}
};

// A programming error detected at run time (the classic "Assertion failure"): a statement that is
// not in the query store, a column that a grid does not have. Unit names the source unit.
class EEmAssertion : public EEmError {
public:
    EEmAssertion(const QString& message, const QString& unit)
        : EEmError(message), m_unit(unit) {}
    const QString& Unit() const { return m_unit; }

private:
    QString m_unit;
};
