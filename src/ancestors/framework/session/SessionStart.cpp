/*
 * Runs the session-start steps the forms share. It finds the user-type letter in the launch rights
 * string and, after log-in, in the server's copy. It sets the connection identity the protocol
 * needs, builds the eight log-in inputs, calls Set_Appserver and ProgramLogin, and consumes the
 * one-shot launch hand-off. The log-in status that programLogin returns decides whether
 * takeLaunchHandOff may end the start.
 */
#include "ancestors/framework/session/SessionStart.h"
#include "ancestors/framework/session/LaunchValues.h"

#include "components/data/SDCOMConnection.h"
#include "platform/appserver/SiblingLibraries.h"
#include "platform/core/CommaText.h"
#include "platform/core/Exceptions.h"
#include "platform/core/RegistryStore.h"

namespace brisel::session {

UserTypeInRights locateUserType(const QString &rights, const QString &refusal)
{
    qsizetype at = -1;
    // Each letter is searched over the whole string before the next is tried, so a "C" anywhere
    // wins over an earlier "D". For example, "15CSSSSSSSSS" gives company "15", type "C" and
    // position 3.
    for (const QChar letter : {QLatin1Char('C'), QLatin1Char('D'), QLatin1Char('A')}) {
        at = rights.indexOf(letter);
        if (at >= 0)
            break;
    }
    if (at < 0)
        throw Exception(refusal);
    UserTypeInRights r;
    r.company = rights.left(at);
    r.type = rights.mid(at, 1);
    r.position = qint16(at + 1);
    return r;
}

RightsInServerCopy locateServerRights(const QString &copy, const QString &launchCompany, qint16 launchPosition)
{
    const auto isDigit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    // The size check keeps copy.at in range. The digit check stops a shorter launch code from
    // matching a prefix: launch "1" at 2 against "15C..." fails here, and the scan below gives
    // "15" at 3.
    if (launchPosition >= 1 && copy.size() >= launchPosition && copy.left(launchPosition - 1) == launchCompany
        && !isDigit(copy.at(launchPosition - 1)))
        return {launchCompany, launchPosition};
    qsizetype digits = 0;
    while (digits < copy.size() && isDigit(copy.at(digits)))
        ++digits;
    // A copy without a leading digit, such as "CSS...", keeps the launch reading. "207C..."
    // against launch "15" gives "207" at 4.
    if (digits == 0)
        return {launchCompany, launchPosition};
    return {copy.left(digits), qint16(digits + 1)};
}

namespace {

// The program id first, then the class id: an explicit class id wins over what the registry knows
// for the name (a server reached over TCP is not registered here).
void setIdentity(SDCOMConnection &connection, const QString &guid, const QString &name)
{
    if (!name.isEmpty())
        connection.setServerName(name);
    if (!guid.isEmpty() || name.isEmpty())
        connection.setServerGUID(guid);
}

} // namespace

void applyConnectionIdentity(SDCOMConnection &connection, const ServerIdentity &identity)
{
    // The identity is refused before any setter runs, so a refused identity leaves the connection
    // untouched.
    requireServerIdentity(identity);
    if (identity.protocol == QLatin1String(kProtocolDcom)) {
        connection.setComputerName(identity.computer);
        setIdentity(connection, identity.guid, identity.name);
        connection.setServerGUIDNet(QString());
        connection.setServerNameNet(QString());
        connection.setPublicKeyToken(QString());
        return;
    }
    connection.setComputerName(QString());
    // Any other protocol sends the net identity through the first-identity setters as well as the
    // net ones, with no computer.
    setIdentity(connection, identity.guidNet, identity.nameNet);
    connection.setServerNameNet(identity.nameNet);
    if (!identity.guidNet.isEmpty() || identity.nameNet.isEmpty())
        connection.setServerGUIDNet(identity.guidNet);
    connection.setPublicKeyToken(identity.publicKeyToken);
}

QVariantList loginInputs(const QString &alias, const QString &user, const QString &password, const QString &userType,
                         const QString &company, const QString &program, const QString &address, const QString &protocol)
{
    // The company goes as a number: "015" gives 15, " 7 " gives 7, and "ABC" gives 0.
    return QVariantList{alias, user, password, userType, qint32(company.trimmed().toInt()), program, address, protocol};
}

QStringList LoginResult::companyCodes() const
{
    return fromCommaText(text(7));
}

QStringList LoginResult::companyNames() const
{
    return fromCommaText(text(8));
}

qint16 LoginResult::threadCount(qint16 fallback) const
{
    // An upper bound of 14 or more means at least fifteen items. An item 14 of 0, or a fallback of
    // 0, both come out as 1.
    const qint16 n = upperBound() >= 14 ? qint16(integer(14)) : fallback;
    return n < 1 ? qint16(1) : n;
}

namespace {

int statusOf(const QVariant &status)
{
    // A missing or null status reads as 0, which goes on like any status other than 1 when the
    // error text is blank.
    if (!status.isValid() || status.isNull())
        return 0;
    bool ok = false;
    const int value = status.toInt(&ok);
    if (!ok)
        throw ConvertError(QStringLiteral("Could not convert variant of type (%1) into type (Integer)")
                               .arg(QString::fromLatin1(status.typeName())));
    return value;
}

} // namespace

LoginOutcome programLogin(SDCOMConnection &connection, const QString &protocol, const QString &computer,
                          const QVariantList &inputs)
{
    if (protocol != QLatin1String(kProtocolDcom)) {
        QVariantList args{protocol, computer};
        connection.AppServerCall(QStringLiteral("Set_Appserver"), args);
    }
    QVariantList args{QVariant(inputs), QVariant(QVariantList()), QVariant(QString())};
    const int status = statusOf(connection.AppServerCall(QStringLiteral("ProgramLogin"), args));
    // The call's result array and error text are read back from args, at positions 1 and 2.
    const QString error = args.value(2).toString();
    // Status 1 always throws. Status 2 goes on even with error text. Any other status throws only
    // when the text is not blank.
    if (status == 1 || (status != 2 && !error.trimmed().isEmpty()))
        throw Exception(loginErrorPrefix() + error);
    LoginOutcome out;
    out.status = status;
    out.result = LoginResult(args.value(1).toList());
    return out;
}

void takeLaunchHandOff(int loginStatus)
{
    // Both sources are consumed at every start, so a token can open one program once.
    const QString fromLibrary = SiblingLibraries::takeLaunchToken();
    const std::optional<QString> fromRegistry =
        RegistryStore::currentUser().readAndClear(QString::fromLatin1(kHandOffKey), QString::fromLatin1(kHandOffValue));
    const bool none = fromLibrary.isEmpty() && (!fromRegistry || fromRegistry->isEmpty());
    // Only status 2 demands a hand-off; with any other status a missing token passes.
    if (none && loginStatus == 2)
        throw Exception(handOffMissingText());
}

} // namespace brisel::session
