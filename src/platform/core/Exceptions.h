#pragma once
// The exception classes the suite raises and branches on. Every class derives from the general one,
// so a handler for `Exception` catches them all (an abort included, as the components expect).
#include <QString>
#include <exception>

namespace brisel {

/// The general exception: carries a message text.
class Exception : public std::exception {
public:
    explicit Exception(QString message = {});
    const QString &message() const noexcept { return m_message; }
    void setMessage(const QString &m) { m_message = m; m_utf8 = m.toUtf8(); }
    const char *what() const noexcept override { return m_utf8.constData(); }
    /// Class name as the application's error handler reports it ("Exception", "EDatabaseError"...).
    virtual const char *className() const noexcept { return "Exception"; }
    /// Raises a copy of this exception with its dynamic type kept.
    [[noreturn]] virtual void raise() const { throw *this; }

private:
    QString m_message;
    QByteArray m_utf8;
};

#define BRISEL_EXCEPTION_CLASS(Name, Base, Text)                                      \
    class Name : public Base {                                                         \
    public:                                                                            \
        using Base::Base;                                                              \
        const char *className() const noexcept override { return Text; }             \
        [[noreturn]] void raise() const override { throw *this; }                      \
    };

/// Silent abort: cancels an operation without any message.
BRISEL_EXCEPTION_CLASS(Abort, Exception, "EAbort")
BRISEL_EXCEPTION_CLASS(DatabaseError, Exception, "EDatabaseError")
BRISEL_EXCEPTION_CLASS(ConvertError, Exception, "EConvertError")
BRISEL_EXCEPTION_CLASS(IOError, Exception, "EInOutError")
BRISEL_EXCEPTION_CLASS(ListIndexError, Exception, "EListError")

/// Throws a silent abort.
[[noreturn]] void abort();

} // namespace brisel

/// Raised when a tool starts while the form's dataset still has a record in edit or insert
/// (the suite's own name, kept for the module programs).
class BriselException : public brisel::Exception {
public:
    /// The suite's text for pending changes.
    static QString pendingChangesText()
    {
        return QStringLiteral("Hay cambios pendientes que deben ser aplicados y/o cancelados antes de continuar. Valide por favor.");
    }
    explicit BriselException(QString message = pendingChangesText()) : brisel::Exception(std::move(message)) {}
    const char *className() const noexcept override { return "BriselException"; }
    [[noreturn]] void raise() const override { throw *this; }
};
