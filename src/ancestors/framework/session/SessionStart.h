#pragma once
// What the three ancestor forms share at session start: the user-type letter in the rights string,
// the connection identity chosen by the protocol, the log-in call with its inputs and its result read
// by index, and the one-shot launch hand-off that the menu program leaves. Each form keeps its own
// launch values and calls these with them.
#include <QString>
#include <QVariant>
#include <QVariantList>

class SDCOMConnection;

namespace brisel::session {

/// The protocol that uses the first identity and needs no Set_Appserver.
inline constexpr const char *kProtocolDcom = "DCOM";

/// Messages of the start, the suite's own.
inline QString invalidUserTypeText() { return QStringLiteral("Tipo de Usuario Invalido"); }
/// The process form writes the same refusal with its accent.
inline QString invalidUserTypeTextProcess() { return QStringLiteral("Tipo de Usuario Inválido"); }
inline QString loginErrorPrefix() { return QStringLiteral("Error al iniciar sesión: "); }
inline QString handOffMissingText()
{
    return QStringLiteral("No ha ejecutado el programa a través del Menú BRISEL HCM o el tiempo de sesión ha sido superado.");
}

/// The user-type letter of a rights string: the first "C" anywhere, else the first "D", else the
/// first "A". `position` is 1-based; `company` is the text before it.
struct UserTypeInRights {
    QString company;
    QString type;
    qint16 position = 0;
};
/// Throws brisel::Exception `refusal` (the master forms' "Tipo de Usuario Invalido" unless given)
/// when the string holds none of the letters.
UserTypeInRights locateUserType(const QString &rights, const QString &refusal = invalidUserTypeText());

/// Where the log-in's copy of the rights string (result item 11) holds the company and the letter. The
/// copy starts with the company the log-in chose, which is not the launch one when that company is not
/// the user's (the server then falls back to one of hers), and its code may be of another length.
struct RightsInServerCopy {
    QString company;
    qint16 position = 0;
};
/// The launch reading (`launchCompany` before `launchPosition`) when the copy holds the launch company
/// there followed by a letter; else the copy's own leading company code and the letter right after it.
/// A copy without a leading code keeps the launch position.
RightsInServerCopy locateServerRights(const QString &copy, const QString &launchCompany, qint16 launchPosition);

/// The identities of a connection, as the launch values give them.
struct ServerIdentity {
    QString protocol;
    QString computer;       ///< application-server computer (first identity only)
    QString guid, name;     ///< first identity (protocol "DCOM")
    QString guidNet, nameNet, publicKeyToken; ///< second identity (any other protocol)
};
/// Sets the connection's identity: "DCOM" the computer and the first identity; anything else (an empty
/// text too) no computer, the second identity and its token.
/// Refuses an identity the protocol cannot connect with first (requireServerIdentity).
void applyConnectionIdentity(SDCOMConnection &connection, const ServerIdentity &identity);

/// The eight log-in inputs, in the server's order. `company` is the rights string's company code
/// (text); it goes as a 32-bit integer (0 when it is not a number).
QVariantList loginInputs(const QString &alias, const QString &user, const QString &password, const QString &userType,
                         const QString &company, const QString &program, const QString &address, const QString &protocol);

/// The log-in result, read by index as the forms read it. Missing items read as empty, false or 0.
class LoginResult {
public:
    LoginResult() = default;
    explicit LoginResult(QVariantList items) : m_items(std::move(items)) {}
    /// The array's upper bound (-1 for an empty one).
    int upperBound() const { return int(m_items.size()) - 1; }
    QString text(int index) const { return m_items.value(index).toString(); }
    bool flag(int index) const { return m_items.value(index).toBool(); }
    int integer(int index) const { return m_items.value(index).toInt(); }
    const QVariantList &items() const { return m_items; }

    QString engine() const { return text(0); }
    QString databaseName() const { return text(1); }
    QString databaseServer() const { return text(2); }
    QString blockedMessage() const { return text(3); }
    bool blocked() const { return flag(4); }
    bool hasCompanies() const { return flag(6); }
    /// Company codes and names (comma texts, same order).
    QStringList companyCodes() const;
    QStringList companyNames() const;
    QString serverVersion() const { return text(9); }
    QString serverDate() const { return text(10); }
    QString rights() const { return text(11); }
    int sessionId() const { return integer(12); }
    QString dateFormat() const { return text(13); }
    /// Item 14 when the upper bound reaches it, else `fallback`; never below 1.
    qint16 threadCount(qint16 fallback) const;
    /// Item 15 when the upper bound reaches it, else `fallback`.
    bool trace(bool fallback) const { return upperBound() >= 15 ? flag(15) : fallback; }

private:
    QVariantList m_items;
};

/// The outcome of a log-in that the form may go on with.
struct LoginOutcome {
    int status = 0;
    LoginResult result;
};

/// Set_Appserver(protocol, computer) when the protocol is not "DCOM", then ProgramLogin with `inputs`.
/// Status 1, or any status but 2 with a non-blank error text, raises "Error al iniciar sesión: " + text.
/// A status that is not a number raises ConvertError.
LoginOutcome programLogin(SDCOMConnection &connection, const QString &protocol, const QString &computer,
                          const QVariantList &inputs);

/// The launch hand-off: takes the pending token of the parameters library and the registry's
/// "CusVerK" under "RuZudOdudAdi", both consumed whatever the other held. When both were empty and the
/// log-in status was 2 the start ends: brisel::Exception with handOffMissingText().
void takeLaunchHandOff(int loginStatus);

/// The registry key and value of the hand-off.
inline constexpr const char *kHandOffKey = "RuZudOdudAdi";
inline constexpr const char *kHandOffValue = "CusVerK";

} // namespace brisel::session
