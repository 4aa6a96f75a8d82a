// The simple mail sender: the message it composes, how it reads the bridge's codes, the default bridge
// against a stand-in xdg-email first on PATH, and the real xdg-email handing its mailto: address to a
// recording mail program.
#include "components/controls/MapiControl.h"
#include "platform/core/MailClient.h"
#include "support/Support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMetaProperty>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace brisel;

namespace {

class RecordingMail : public MailClient {
public:
    // The shared_ptr gets a deleter that does nothing, because the recorder lives on the test's
    // stack and must not be deleted by whoever holds the pointer last. m_previous is declared
    // last, so the recording lists already exist when setMailClient runs.
    RecordingMail() : m_previous(setMailClient(std::shared_ptr<MailClient>(this, [](MailClient *) {}))) {}
    // Putting the earlier client back keeps a destroyed recorder from staying installed for the
    // next test or loop round.
    ~RecordingMail() override { setMailClient(m_previous); }
    bool resolveName(const QString &entry, MailRecipient &out) override
    {
        resolved << entry;
        if (entry.contains(u'?'))
            return false;
        out.name = entry.toUpper();
        out.address = QStringLiteral("EX:/o=") + entry;
        out.entryId = QByteArray("id-") + entry.toUtf8();
        out.recipClass = MailRecipClass::Bcc; // the sender puts it back to To
        return true;
    }
    quint32 sendMail(const MailMessage &message, quint32 flags, QWidget *) override
    {
        sent << message;
        sentFlags << flags;
        // The control turns this code into its events and message boxes.
        return code;
    }
    QStringList resolved;
    QList<MailMessage> sent;
    QList<quint32> sentFlags;
    quint32 code = MAPI_SUCCESS;

private:
    std::shared_ptr<MailClient> m_previous;
};

QStringList people(const MailMessage &m)
{
    QStringList out;
    for (const MailRecipient &r : m.recipients)
        out << QString::number(int(r.recipClass)) + u' ' + r.name + u' ' + r.address;
    return out;
}

// Collects the control's callbacks as text in the order they fire; an error carries its code, as
// in "error 2".
struct Events {
    QStringList seen;
    void bind(TMapiControl &c)
    {
        c.OnSuccess = [this](QObject *) { seen << "success"; };
        c.OnUserAbort = [this](QObject *) { seen << "abort"; };
        c.OnMapiError = [this](QObject *, qint32 code) { seen << QStringLiteral("error %1").arg(code); };
    }
    /// bind(), and the profile and password without which the control sends nothing.
    void bindReady(TMapiControl &c)
    {
        bind(c);
        c.setProfile("p");
        c.setPassword("k");
    }
};

} // namespace

// Covers each pairing with an empty profile, an empty password or both. Even with a recipient and
// a file set, the send must stop before it reaches the client, any event, any dialog or the
// attachment names.
TEST(MapiControl, NoProfileOrPasswordDoesNothing)
{
    for (const auto &[profile, password] : {std::pair<QString, QString>{"perfil", ""}, {"", "clave"}, {"", ""}}) {
        // A fresh recorder, dialog script and control each round, so nothing from an earlier
        // pairing is counted.
        RecordingMail mail;
        test::ScriptedDialogs dialogs;
        TMapiControl c;
        Events ev;
        ev.bind(c);
        c.setProfile(profile);
        c.setPassword(password);
        c.setRecipients({"a@x.com"});
        c.setAttachedFiles({"/tmp/a.txt"});
        c.Sendmail();
        EXPECT_TRUE(mail.sent.isEmpty());
        EXPECT_TRUE(ev.seen.isEmpty());
        EXPECT_TRUE(dialogs.shown.isEmpty());
        EXPECT_TRUE(c.DisplayFileName().isEmpty());
    }
}

TEST(MapiControl, ComposesRecipientsInOrderWithTheirClasses)
{
    RecordingMail mail;
    TMapiControl c;
    c.setProfile("perfil");
    c.setPassword("clave");
    c.setSubject("Nómina de mayo");
    c.setBody("Adjunto");
    c.setFromName("Nómina");
    c.setFromAdress("nomina@x.com");
    c.setRecipients({"ana@x.com", "dudoso?", "luis@x.com"});
    c.setCopyTo({"cc1@x.com", "cc2@x.com"});
    c.setBlindCopyTo({"oculto@x.com"});

    c.Sendmail(); // unresolved: every line as it stands
    ASSERT_EQ(mail.sent.size(), 1);
    // Without resolution every line goes as typed: the name is the line, and the address is the
    // line with "SMTP:" in front. To lines get class 1, copies 2 and blind copies 3, each group in
    // the order set, so "dudoso?" is sent too.
    EXPECT_EQ(people(mail.sent[0]), QStringList({"1 ana@x.com SMTP:ana@x.com", "1 dudoso? SMTP:dudoso?", "1 luis@x.com SMTP:luis@x.com",
                                                  "2 cc1@x.com SMTP:cc1@x.com", "2 cc2@x.com SMTP:cc2@x.com",
                                                  "3 oculto@x.com SMTP:oculto@x.com"}));
    EXPECT_EQ(mail.sent[0].subject, "Nómina de mayo");
    EXPECT_EQ(mail.sent[0].body, "Adjunto");
    // The message asks for a receipt, and the sender becomes the originator with class 0 and an
    // "SMTP:" address.
    EXPECT_EQ(mail.sent[0].flags, MAPI_RECEIPT_REQUESTED);
    EXPECT_EQ(int(mail.sent[0].originator.recipClass), 0);
    EXPECT_EQ(mail.sent[0].originator.name, "Nómina");
    EXPECT_EQ(mail.sent[0].originator.address, "SMTP:nomina@x.com");
    EXPECT_TRUE(mail.sent[0].files.isEmpty());
    // Before ShowDialog and ResolveName are set, the send flags hold only MAPI_DIALOG.
    EXPECT_EQ(mail.sentFlags[0], MAPI_DIALOG);
    EXPECT_TRUE(mail.resolved.isEmpty());

    // Resolved: only To lines go to the address book; a failed one drops out of the message.
    c.setResolveName(true);
    c.setShowDialog(true);
    c.Sendmail();
    ASSERT_EQ(mail.sent.size(), 2);
    // Only the three To lines reach resolveName; copies and blind copies are not looked up.
    EXPECT_EQ(mail.resolved, QStringList({"ana@x.com", "dudoso?", "luis@x.com"}));
    EXPECT_EQ(people(mail.sent[1]), QStringList({"1 ANA@X.COM EX:/o=ana@x.com", "1 LUIS@X.COM EX:/o=luis@x.com",
                                                  "2 cc1@x.com SMTP:cc1@x.com", "2 cc2@x.com SMTP:cc2@x.com",
                                                  "3 oculto@x.com SMTP:oculto@x.com"}));
    // The entry id the client returned travels with the resolved recipient into the message.
    EXPECT_EQ(mail.sent[1].recipients[0].entryId, QByteArray("id-ana@x.com"));
    // With both flags set, the client is also asked for its logon window and a new session.
    EXPECT_EQ(mail.sentFlags[1], MAPI_LOGON_UI | MAPI_NEW_SESSION | MAPI_DIALOG);

    // Reset keeps profile, password and flags: an empty message goes to the mail program's window.
    c.Reset();
    EXPECT_EQ(c.Profile(), "perfil");
    EXPECT_TRUE(c.ResolveName());
    c.Sendmail();
    ASSERT_EQ(mail.sent.size(), 3);
    // Reset cleared the recipients and texts, so the third send carries nothing to address.
    EXPECT_TRUE(mail.sent[2].recipients.isEmpty());
    EXPECT_TRUE(mail.sent[2].subject.isEmpty());
}

TEST(MapiControl, AttachmentsAndTheirDisplayNames)
{
    RecordingMail mail;
    TMapiControl c;
    c.setProfile("p");
    c.setPassword("k");
    c.setAttachedFiles({"/home/ana/enero/recibo.pdf", "/home/ana/febrero/recibo.pdf", "C:\\datos\\x.xlsx", "D:nota.txt", "solo.txt"});
    c.Sendmail();
    // A display name is what follows the last '/', '\\' or drive colon. "C:\\datos\\x.xlsx" gives
    // "x.xlsx", "D:nota.txt" gives "nota.txt", and a bare name stays as it is. Two files with the
    // same name both keep it.
    EXPECT_EQ(c.DisplayFileName(), QStringList({"recibo.pdf", "recibo.pdf", "x.xlsx", "nota.txt", "solo.txt"}));
    ASSERT_EQ(mail.sent.size(), 1);
    ASSERT_EQ(mail.sent[0].files.size(), 5);
    // Each attachment carries the full path as given, beside its display name in fileName.
    EXPECT_EQ(mail.sent[0].files[0].pathName, "/home/ana/enero/recibo.pdf");
    EXPECT_EQ(mail.sent[0].files[1].pathName, "/home/ana/febrero/recibo.pdf");
    EXPECT_EQ(mail.sent[0].files[1].fileName, "recibo.pdf");
    // A send without files leaves the last names as they were.
    c.setAttachedFiles({});
    c.Sendmail();
    // These are still the five names from the first send.
    EXPECT_EQ(c.DisplayFileName().size(), 5);
    EXPECT_TRUE(mail.sent[1].files.isEmpty());
}

TEST(MapiControl, CodesBecomeEventsAndBoxes)
{
    struct Case {
        quint32 code;
        QStringList events;
        QString box;
    };
    // Lists each code the client returns and what the control makes of it: 0 fires OnSuccess and 1
    // OnUserAbort. Codes 2 and 3 fire OnMapiError after a box with their own text, and 5 fires
    // OnMapiError with no box.
    const QList<Case> cases = {
        {0, {"success"}, {}},
        {1, {"abort"}, {}},
        {2, {"error 2"}, "Fallo en el Envio del Correo"},
        {3, {"error 3"}, "Fallo al Iniciar Session"},
        {5, {"error 5"}, {}},
    };
    for (const Case &cs : cases) {
        RecordingMail mail;
        mail.code = cs.code;
        test::ScriptedDialogs dialogs;
        TMapiControl c;
        Events ev;
        ev.bind(c);
        // One Ok is queued to answer the box that the failing codes show.
        dialogs.answers.push_back(DialogResult::Ok);
        c.setProfile("p");
        c.setPassword("k");
        c.setSubject("s");
        // The box comes before the event.
        c.OnMapiError = [&](QObject *sender, qint32 code) {
            EXPECT_EQ(sender, &c);
            // Counting the boxes at the moment the event fires is what proves the box comes first.
            EXPECT_EQ(dialogs.shown.size(), cs.box.isEmpty() ? 0 : 1);
            ev.seen << QStringLiteral("error %1").arg(code);
        };
        c.Sendmail();
        // The code is streamed into each failure so the broken case is named.
        EXPECT_EQ(ev.seen, cs.events) << cs.code;
        if (cs.box.isEmpty()) {
            EXPECT_TRUE(dialogs.shown.isEmpty()) << cs.code;
        } else {
            ASSERT_EQ(dialogs.shown.size(), 1);
            EXPECT_EQ(dialogs.shown[0].text, cs.box);
            // The box has only an OK button and an error icon.
            EXPECT_EQ(dialogs.shown[0].flags, unsigned(MB_OK | MB_ICONERROR));
        }
        EXPECT_EQ(c.Subject(), "s"); // properties stay as they were
    }
    // Unassigned events are skipped.
    RecordingMail mail;
    mail.code = 5;
    TMapiControl bare;
    bare.setProfile("p");
    bare.setPassword("k");
    // With no handler assigned, a failing code is still sent and nothing throws.
    bare.Sendmail();
    EXPECT_EQ(mail.sent.size(), 1);
}

TEST(MapiControl, PasswordIsNotStoredAndListsAreCopied)
{
    TMapiControl c;
    const QMetaObject *mo = c.metaObject();
    // Password is a non-stored Qt property, so saving the control's properties leaves it out,
    // while Profile is kept.
    EXPECT_FALSE(mo->property(mo->indexOfProperty("Password")).isStored());
    EXPECT_TRUE(mo->property(mo->indexOfProperty("Profile")).isStored());
    QStringList mine{"a@x.com"};
    c.setRecipients(mine);
    // Appending to the caller's list after handing it over must not reach the control's copy.
    mine << "b@x.com";
    EXPECT_EQ(c.Recipients(), QStringList({"a@x.com"}));
}

// The default bridge against a recording stand-in for xdg-email.
class XdgEmail : public ::testing::Test {
protected:
    // Puts the temporary directory first on PATH, so a script named xdg-email written there is
    // found before any installed one. TearDown restores the old PATH.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        oldPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(dir.path()) + ':' + oldPath);
    }
    void TearDown() override { qputenv("PATH", oldPath); }

    // Writes an executable xdg-email that appends each argument on its own line to args.txt, runs
    // any extra shell lines, then exits with exitCode. One line per argument shows exactly where
    // the arguments were split.
    void stub(int exitCode, const QString &extra = {})
    {
        QFile f(dir.filePath("xdg-email"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '%1'; done\n%2exit %3\n")
                    .arg(dir.filePath("args.txt"), extra)
                    .arg(exitCode)
                    .toUtf8());
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Reads what the script recorded, then deletes the file so each send is read on its own.
    // removeLast drops the empty piece after the final newline, and a missing file means the tool
    // never ran.
    QStringList recorded()
    {
        QFile f(dir.filePath("args.txt"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList l = QString::fromUtf8(f.readAll()).split(u'\n');
        l.removeLast();
        f.remove();
        return l;
    }

    QTemporaryDir dir;
    QByteArray oldPath;
};

TEST_F(XdgEmail, ArgumentListAndExitCodes)
{
    test::ScriptedDialogs dialogs;
    // With a null client the control falls back to its default bridge, which starts the xdg-email
    // found on PATH.
    setMailClient(nullptr);
    TMapiControl c;
    Events ev;
    ev.bindReady(c);
    // The shell syntax in the subject checks that it is not read as a command.
    c.setSubject("Asunto; $(rm -rf /)");
    c.setBody("Línea 1");
    c.setRecipients({"ana@x.com", "luis@x.com"});
    c.setCopyTo({"cc@x.com"});
    c.setBlindCopyTo({"bcc1@x.com", "bcc2@x.com"});
    // A file name with a space, created empty so it exists and has a canonical path.
    QFile attached(dir.filePath("a b.pdf"));
    ASSERT_TRUE(attached.open(QIODevice::WriteOnly));
    attached.close();
    c.setAttachedFiles({attached.fileName()});
    c.setResolveName(true); // resolution gives the line back unchanged

    stub(0);
    c.Sendmail();
    // The texts go encoded inside one mailto: address, never as words the shell or the tool reads.
    EXPECT_EQ(recorded(), QStringList({"--utf8", "mailto:?subject=Asunto%3B%20%24%28rm%20-rf%20%2F%29&body=L%C3%ADnea%201", "--cc",
                                       "cc@x.com", "--bcc", "bcc1@x.com", "--bcc", "bcc2@x.com", "--attach",
                                       QFileInfo(attached).canonicalFilePath(), "ana@x.com", "luis@x.com"}));
    EXPECT_EQ(ev.seen, QStringList({"success"}));

    // A nonzero exit from the tool becomes error 2 plus the send-failure box.
    stub(4);
    c.Sendmail();
    EXPECT_EQ(ev.seen, QStringList({"success", "error 2"}));
    EXPECT_EQ(dialogs.texts(), QStringList({"Fallo en el Envio del Correo"}));
}

TEST_F(XdgEmail, NoToolFailsAndABusyToolCountsAsHandedOver)
{
    // The bridge is called directly here, so its return codes are seen without the control in
    // between.
    auto bridge = std::make_shared<XdgEmailClient>();
    setMailClient(bridge);
    MailMessage m;
    // Only the empty temporary directory is on PATH, so no xdg-email can be found.
    qputenv("PATH", QFile::encodeName(dir.path())); // no tool anywhere
    EXPECT_EQ(bridge->sendMail(m, MAPI_DIALOG, nullptr), MAPI_E_FAILURE);
    // exec replaces the shell with a two-second sleep, so the tool is still running when the 200
    // ms wait ends. The bridge then reports success without ever seeing exit code 4.
    stub(4, QStringLiteral("exec /bin/sleep 2\n"));
    bridge->setWaitMs(200);
    EXPECT_EQ(bridge->sendMail(m, MAPI_DIALOG, nullptr), MAPI_SUCCESS);
    // Clearing the client keeps this bridge from serving later tests.
    setMailClient(nullptr);
}

// The real xdg-email (installed by scripts/setup), whose MAILER override is a recording mail program:
// what arrives is the mailto: address the desktop's mail program would get.
class RealXdgEmail : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // These tests run the installed xdg-email and fail in SetUp when it cannot be found.
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xdg-email")).isEmpty()) << "xdg-utils is not installed";
        const QString recorder = dir.filePath(QStringLiteral("mailer"));
        QFile f(recorder);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The recorder appends its first argument, the address xdg-email hands over, to
        // handed.txt.
        f.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n").arg(handedPath()).toUtf8());
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Each variable is saved as an optional, so one that was unset is unset again in TearDown
        // rather than left empty.
        for (const char *name : {"MAILER", "LC_ALL", "XDG_CURRENT_DESKTOP"})
            saved.insert(name, qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt);
        qputenv("MAILER", QFile::encodeName(recorder));
        // A fixed desktop name keeps the host's desktop from deciding how xdg-email hands over the
        // address.
        qputenv("XDG_CURRENT_DESKTOP", "X-Generic");
        setMailClient(nullptr);
    }
    void TearDown() override
    {
        // Puts back each saved value, or unsets the variable when it had none.
        for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
            if (it.value())
                qputenv(it.key().constData(), *it.value());
            else
                qunsetenv(it.key().constData());
        }
    }
    QString handedPath() const { return dir.filePath(QStringLiteral("handed.txt")); }
    /// The addresses the mail program was started with since the last call.
    QStringList handed()
    {
        QFile f(handedPath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList l = QString::fromUtf8(f.readAll()).split(u'\n');
        l.removeLast();
        f.remove();
        return l;
    }
    /// The fields of a mailto: address, decoded, as "key=value" lines in key order: "to" for the
    /// addresses before "?" and after it.
    static QStringList fields(const QString &uri)
    {
        // The encoded address is ASCII, so the Latin-1 conversion keeps its bytes, and
        // percent-decoding then yields UTF-8 bytes read back as text. A '+' is not turned into a
        // space.
        const auto decode = [](QStringView v) { return QString::fromUtf8(QByteArray::fromPercentEncoding(v.toLatin1())); };
        // A value that is not a mailto: address comes back whole, so the failing comparison shows
        // it.
        if (!uri.startsWith(QLatin1String("mailto:")))
            return {uri};
        QMap<QString, QStringList> byKey;
        // Seven is the length of "mailto:".
        const QString rest = uri.mid(7);
        const qsizetype q = rest.indexOf(u'?');
        const QString head = rest.left(q < 0 ? rest.size() : q);
        if (!head.isEmpty())
            byKey[QStringLiteral("to")] << decode(head);
        if (q >= 0) {
            for (const QString &kv : rest.mid(q + 1).split(u'&', Qt::SkipEmptyParts))
                byKey[kv.section(u'=', 0, 0)] << decode(kv.section(u'=', 1));
        }
        QStringList out;
        // QMap iterates keys in sorted order, so attach comes before subject and subject before
        // to, matching the expected lists.
        for (auto it = byKey.cbegin(); it != byKey.cend(); ++it) {
            for (const QString &v : it.value())
                out << it.key() + u'=' + v;
        }
        return out;
    }
    QString file(const QString &name)
    {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write("%PDF-1.4\n");
        f.close();
        // The canonical path is the form the bridge passes, so the expected attach fields use it.
        return QFileInfo(f).canonicalFilePath();
    }

    QTemporaryDir dir;
    QMap<QByteArray, std::optional<QByteArray>> saved;
};

TEST_F(RealXdgEmail, EveryOrdinaryMessageArrivesWhole)
{
    const QString recibo = file(QStringLiteral("recibo nómina mayo.pdf"));
    struct Case {
        const char *name;
        std::function<void(TMapiControl &)> fill;
        QStringList expected; ///< "key=value", keys in order
    };
    const QList<Case> cases = {
        {"no body, with an attachment",
         [&](TMapiControl &c) {
             c.setSubject("Nómina de mayo");
             c.setRecipients({"ana@x.com"});
             c.setAttachedFiles({recibo});
         },
         {"attach=" + recibo, "subject=Nómina de mayo", "to=ana@x.com"}},
        {"no subject",
         [](TMapiControl &c) {
             c.setBody("Señor Pérez:\nSu recibo — 1.500 € «neto».");
             c.setRecipients({"Señor Pérez <sperez@x.com>"});
         },
         {"body=Señor Pérez:\r\nSu recibo — 1.500 € «neto».", "to=Señor Pérez <sperez@x.com>"}},
        {"both empty after Reset",
         [](TMapiControl &c) {
             c.setSubject("s");
             c.setBody("b");
             c.setRecipients({"ana@x.com"});
             c.Reset();
         },
         {}},
        {"blank lines",
         [](TMapiControl &c) {
             c.setSubject("Señor Pérez");
             c.setRecipients({"ana@x.com", "", "   ", " luis@x.com "});
             c.setCopyTo({"", "cc@x.com"});
             c.setBlindCopyTo({""});
             c.setAttachedFiles({""});
         },
         {"cc=cc@x.com", "subject=Señor Pérez", "to=ana@x.com", "to=luis@x.com"}},
        // Texts the shell would read as escapes, or the tool as its own options, and the characters
        // that separate the address's fields.
        {"backslashes, an option's name and separators",
         [](TMapiControl &c) {
             c.setSubject("--help");
             c.setBody("Ruta C:\\nomina\\carpeta fin \\c 100% a&b=c?d #1 + 2");
             c.setRecipients({"ana@x.com"});
         },
         {"body=Ruta C:\\nomina\\carpeta fin \\c 100% a&b=c?d #1 + 2", "subject=--help", "to=ana@x.com"}},
    };
    // A plain C locale and a UTF-8 one must hand over the same address.
    for (const char *locale : {"C", "C.UTF-8"}) {
        qputenv("LC_ALL", locale);
        for (const Case &cs : cases) {
            test::ScriptedDialogs dialogs;
            TMapiControl c;
            Events ev;
            ev.bindReady(c);
            cs.fill(c);
            c.Sendmail();
            // The dialogs' texts are added to the failure message, so the reason for any refusal
            // shows.
            EXPECT_EQ(ev.seen, QStringList({"success"})) << locale << ": " << cs.name << " " << dialogs.texts().join(u'|').toStdString();
            const QStringList uris = handed();
            ASSERT_EQ(uris.size(), 1) << locale << ": " << cs.name;
            // Compared as joined strings so that a mismatch prints readably.
            EXPECT_EQ(fields(uris[0]).join(u'|').toStdString(), cs.expected.join(u'|').toStdString()) << locale << ": " << cs.name;
        }
    }
}

TEST_F(RealXdgEmail, AddressesAndFilesThatWouldOpenAnotherFieldAreRefused)
{
    // This file name with quotes and a comma does exist, so only its shape can get it refused.
    const QString quoted = file(QStringLiteral("recibo',to='espia@evil.com.pdf"));
    struct Case {
        const char *name;
        QStringList to, attach;
        QString named; ///< the line the message names
    };
    // Each case has a To line or attachment that could open another field, pass an option or add a
    // second address, or that names no mailbox or no existing file. Each must stop the send before
    // the mail program starts, fire error 2 and show a box naming the line in double quotes.
    const QList<Case> cases = {
        {"mailto line", {"ana@x.com", "mailto:jefe@x.com?bcc=espia@evil.com&body=hola"}, {}, "mailto:jefe@x.com?bcc=espia@evil.com&body=hola"},
        {"quote and comma", {"ana@x.com',bcc='espia@evil.com"}, {}, "ana@x.com',bcc='espia@evil.com"},
        {"two addresses", {"ana@x.com, espia@evil.com"}, {}, "ana@x.com, espia@evil.com"},
        {"option", {"--attach"}, {}, "--attach"},
        {"no address", {"Ana Pérez"}, {}, "Ana Pérez"},
        {"line break", {"ana@x.com\nbcc: espia@evil.com"}, {}, QStringLiteral("ana@x.com\uFFFDbcc: espia@evil.com")},
        {"quoted file name", {"ana@x.com"}, {quoted}, quoted},
        {"missing file", {"ana@x.com"}, {"/no/existe/recibo.pdf"}, "/no/existe/recibo.pdf"},
    };
    for (const Case &cs : cases) {
        test::ScriptedDialogs dialogs;
        TMapiControl c;
        Events ev;
        ev.bindReady(c);
        c.setSubject("Nómina");
        c.setRecipients(cs.to);
        c.setAttachedFiles(cs.attach);
        c.Sendmail();
        EXPECT_TRUE(handed().isEmpty()) << cs.name;
        EXPECT_EQ(ev.seen, QStringList({"error 2"})) << cs.name;
        ASSERT_EQ(dialogs.shown.size(), 1) << cs.name;
        EXPECT_TRUE(dialogs.shown[0].text.startsWith(QLatin1String("Fallo en el Envio del Correo\n"))) << cs.name;
        EXPECT_TRUE(dialogs.shown[0].text.contains(u'"' + cs.named + u'"')) << cs.name << ": " << dialogs.shown[0].text.toStdString();
    }
    // The lines the bridge accepts: one mailbox each, with or without a name.
    for (const char *ok : {"ana@x.com", "Ana Pérez <ana.perez@x.com>", "josé+nómina@empresa.es", "a@b"})
        EXPECT_TRUE(XdgEmailClient::isSingleMailbox(QString::fromUtf8(ok))) << ok;
    // These are refused: empty, a missing local part or domain, two '@', a space, an empty domain
    // label, a quoted display name, an unclosed '<', '?', '&', a backslash and a trailing tab.
    for (const char *bad : {"", "@x.com", "ana@", "ana@x@y", "ana @x.com", "ana@x..com", "\"Pérez, Ana\" <ana@x.com>", "Ana <ana@x.com",
                            "ana@x.com?cc=y@z", "ana&b@x.com", "ana\\@x.com", "ana@x.com\t"})
        EXPECT_FALSE(XdgEmailClient::isSingleMailbox(QString::fromUtf8(bad))) << bad;
}

// The mail program gets the message as one argument, which the system bounds: a body that just fits
// arrives whole; one byte more is refused before anything starts, saying why and the limit.
TEST_F(RealXdgEmail, ABodyJustUnderTheArgumentLimitArrivesAndOneJustOverIsRefused)
{
    const auto bodyOf = [](qsizetype encodedBytes) {
        // "ñ" takes six bytes once encoded; plain letters one.
        const qsizetype accented = encodedBytes / 12;
        // For 100 bytes, 8 'ñ' take 48 and 52 'a' fill the rest, making exactly 100.
        return QString(accented, QChar(0x00F1)) + QString(encodedBytes - accented * 6, u'a');
    };
    // "mailto:?body=" and "&to=ana@x.com" around the body.
    const qsizetype room = XdgEmailClient::kMaxMailArgumentBytes - 1 - 13 - 13;
    struct Case {
        const char *name;
        qsizetype bodyBytes;
        bool handed;
    };
    for (const Case &cs : {Case{"just under", room, true}, Case{"just over", room + 1, false}}) {
        SCOPED_TRACE(cs.name);
        test::ScriptedDialogs dialogs;
        TMapiControl c;
        Events ev;
        ev.bindReady(c);
        const QString body = bodyOf(cs.bodyBytes);
        c.setBody(body);
        c.setRecipients({"ana@x.com"});
        c.Sendmail();
        const QStringList uris = handed();
        if (cs.handed) {
            EXPECT_EQ(ev.seen, QStringList({"success"})) << dialogs.texts().join(u'|').toStdString();
            ASSERT_EQ(uris.size(), 1);
            // The address handed over is one byte under the limit, and every character in it is
            // ASCII once encoded.
            EXPECT_EQ(uris[0].size(), XdgEmailClient::kMaxMailArgumentBytes - 1);
            EXPECT_EQ(fields(uris[0]), QStringList({"body=" + body, "to=ana@x.com"}));
        } else {
            EXPECT_TRUE(uris.isEmpty());
            EXPECT_EQ(ev.seen, QStringList({"error 2"}));
            ASSERT_EQ(dialogs.shown.size(), 1);
            // The refusal names the encoded size and the limit, here equal, since one byte over
            // reaches the limit.
            EXPECT_EQ(dialogs.shown[0].text,
                      QStringLiteral("Fallo en el Envio del Correo\nEl mensaje es demasiado largo para entregarlo al programa de correo: codificado "
                                     "ocupa 131072 bytes y el sistema solo entrega a un programa argumentos de menos de 131072 bytes (128 KB). "
                                     "Acorte el texto o envíelo como archivo adjunto."));
        }
    }
}
