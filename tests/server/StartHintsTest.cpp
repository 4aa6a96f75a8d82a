// A start that fails for a set-up mistake says what fixes it, after the engine's own text.
#include "lib/StartHints.h"

#include <QList>
#include <gtest/gtest.h>

using brisel::server::startFailureHint;

// Runs each engine message through startFailureHint and checks the hint by substring, so the
// wording around each fix may change without breaking the test.
TEST(StartHints, EachSetUpMistakeNamesWhatFixesIt)
{
    // One row per start failure: the engine's text and the words its hint must contain.
    struct Case {
        // Only labels the failure output, so a broken row can be found.
        const char *what;
        QString engine;
        QString fix; // empty: no hint
    };
    // Both full-cluster messages expect the same max_connections fix, while an unrelated error
    // must produce no hint at all.
    const QList<Case> cases{
        {"no ~/.pgpass", QStringLiteral("No hay conexión con la base de datos (fe_sendauth: no password supplied)"), QStringLiteral("~/.pgpass")},
        {"a wrong password", QStringLiteral("FATAL: password authentication failed for user \"brisel\""), QStringLiteral("corrija su línea en ~/.pgpass")},
        {"the owner not prepared (no --owner)", QStringLiteral("ERROR: permission denied for function pg_advisory_xact_lock (42501)"),
         QStringLiteral("--setup --owner")},
        {"a full cluster", QStringLiteral("FATAL: sorry, too many clients already"), QStringLiteral("max_connections")},
        {"a full cluster, reserved slots", QStringLiteral("FATAL: remaining connection slots are reserved for non-replication superuser connections"),
         QStringLiteral("max_connections")},
        {"anything else", QStringLiteral("ERROR: relation \"gn_empre\" does not exist"), QString()},
    };
    for (const Case &c : cases) {
        const QString hint = startFailureHint(c.engine);
        // An empty fix means the hint itself must be empty.
        if (c.fix.isEmpty())
            EXPECT_TRUE(hint.isEmpty()) << c.what << ": " << hint.toStdString();
        else
            EXPECT_TRUE(hint.contains(c.fix)) << c.what << ": " << hint.toStdString();
    }
}
