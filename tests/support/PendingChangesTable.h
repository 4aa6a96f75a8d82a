#pragma once
// The table the ancestor forms' tests run over the pending-changes road: every action that closes or
// re-opens a screen's data, with a record in edit or a new record typed and not saved, and each answer
// to the question. Sí stores what was typed, No drops it only then, Cancelar leaves the record in edit
// with the typed values and the screen as it was. Each form's test supplies its screen and actions.
#include "ancestors/framework/base/CliAncestro.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Exceptions.h"
#include "platform/data/DataSet.h"
#include "platform/data/Field.h"
#include "support/Support.h"

#include <QDialog>
#include <QString>
#include <QVariant>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace brisel::test::pending {

/// One action of a screen as the user starts it.
struct Action {
    const char *name;
    std::function<void()> run;
    /// Runs before anything is typed (an action whose panel the user opens first).
    std::function<void()> prepare = {};
};

/// A started screen of one case, as the table reads it.
struct Screen {
    DataSet *dataSet = nullptr;
    /// The typed field's value of the record on the server; null when the record is not there.
    std::function<QVariant()> stored;
    /// What must not change when the user cancels: the company, the rows, the statement, the screen.
    std::function<QString()> state;
};

/// The answers of one case: the road's, then "No" to every question of the action itself (a group
/// delete's "really delete?"), and every dialog the action opens is closed without accepting.
inline void scriptAnswers(ScriptedDialogs &dialogs, DialogResult answer)
{
    dialogs.shown.clear();
    dialogs.answers = {answer};
    dialogs.modalHandlers.clear();
    for (int i = 0; i < 8; ++i) {
        dialogs.answers.push_back(DialogResult::No);
        dialogs.modalHandlers.push_back([](QDialog *) { return int(QDialog::Rejected); });
    }
}

/// Runs `action` on `screen` with `typed` in `field` of the record in edit or insert, answers
/// `answer`, and checks the outcome. `before` is the stored value before typing (null for a new record).
inline void checkCase(ScriptedDialogs &dialogs, const Screen &screen, const Action &action, const QString &field,
                      const QString &typed, const QVariant &before, DialogResult answer)
{
    DataSet &ds = *screen.dataSet;
    const DataSetState typing = ds.state();
    ASSERT_TRUE(typing == DataSetState::Edit || typing == DataSetState::Insert);
    const QString stateBefore = screen.state();
    scriptAnswers(dialogs, answer);
    try {
        action.run();
    } catch (const std::exception &) {
        // a stopped action (a silent abort) or the action's own failure after the road
    }
    ASSERT_FALSE(dialogs.shown.isEmpty()) << "no question";
    EXPECT_EQ(dialogs.shown.first().text.toStdString(), TFrmCliAncestro::pendingChangesQuestion().toStdString());
    const QVariant stored = screen.stored();
    if (answer == DialogResult::Yes) {
        EXPECT_EQ(stored.toString().trimmed().toStdString(), typed.toStdString()) << "not saved";
        return;
    }
    EXPECT_EQ(stored.isNull(), before.isNull());
    EXPECT_EQ(stored.toString().trimmed().toStdString(), before.toString().trimmed().toStdString()) << "stored without a Sí";
    if (answer == DialogResult::Cancel) {
        EXPECT_EQ(int(ds.state()), int(typing)) << "the record left its edit";
        if (ds.inEditMode()) {
            EXPECT_EQ(ds.fieldByName(field)->asString().trimmed().toStdString(), typed.toStdString()) << "typed value lost";
            EXPECT_TRUE(ds.modified());
        }
        EXPECT_EQ(screen.state().toStdString(), stateBefore.toStdString()) << "the screen changed";
    }
}

} // namespace brisel::test::pending
