// What a clerk types or pastes into a data-aware editor stops at the field's size: the grid's cell
// editor and the code box never hold more than the record will, and what they hold is what is
// stored; the stop is told once, on the window's status line, naming the size. A value set from code
// still meets the field's own cut.
#include "components/controls/BriselDBgrid.h"
#include "components/controls/DBCmbCodigoBox.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "support/Support.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QLineEdit>
#include <QStatusTipEvent>
#include <QTest>
#include <gtest/gtest.h>

using namespace brisel;

namespace {

// 68 characters, every one told apart, for a field of 60.
const QString kTyped = QStringLiteral("GONZALEZ DE LA TORRE Y MONTENEGRO DEL CASTILLO VALENZUELA ABCDEFGHIJ");

// The status tips a window receives.
struct TipsSeen : QObject {
    QStringList tips;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::StatusTip && !static_cast<QStatusTipEvent *>(e)->tip().isEmpty())
            tips << static_cast<QStatusTipEvent *>(e)->tip();
        return false;
    }
};

// Employees in memory with a 60-character surname and a one-character sex, under a grid.
struct TypingWorld {
    test::FormatSettingsGuard format;
    test::ScriptedDialogs dialogs;
    ClientDataSet ds;
    DataSource source;
    TBriselDBgrid grid;
    int longest = 0; ///< the most characters the open editor ever held

    TypingWorld()
    {
        ds.setObjectName(QStringLiteral("CdsEmple"));
        ds.fieldDefs().add(QStringLiteral("COD_EMPL"), FieldType::Integer);
        ds.fieldDefs().add(QStringLiteral("APE_EMPL"), FieldType::String, 60);
        ds.fieldDefs().add(QStringLiteral("SEX_EMPL"), FieldType::String, 1);
        ds.createDataSet();
        ds.appendRecord({1, QStringLiteral("PEREZ"), QStringLiteral("F")});
        ds.appendRecord({2, QStringLiteral("GOMEZ"), QStringLiteral("M")});
        ds.first();
        source.setDataSet(&ds);
        grid.setDataSource(&source);
        grid.resize(600, 200);
        grid.show();
        grid.setFocus();
    }
    QModelIndex cell(int row, int column) const { return grid.model()->index(row, column); }
    /// The open editor of the current cell, watched for what it holds.
    QLineEdit *editor()
    {
        auto *e = qobject_cast<QLineEdit *>(grid.indexWidget(grid.currentIndex()));
        if (e && !e->property("watched").toBool()) {
            e->setProperty("watched", true);
            longest = qMax(longest, int(e->text().size()));
            QObject::connect(e, &QLineEdit::textChanged, e, [this](const QString &t) { longest = qMax(longest, int(t.size())); });
        }
        return e;
    }
    /// Types `text` into column `column` of the first row as the user does: the first key opens the
    /// cell's editor, the others go to it.
    QLineEdit *typeInto(int column, const QString &text)
    {
        grid.setCurrentIndex(cell(0, column));
        QTest::keyClicks(&grid, text.left(1));
        QLineEdit *e = editor();
        if (e)
            QTest::keyClicks(e, text.mid(1));
        return e;
    }
    /// Saves the record as a move from outside does: the editor's text is written first.
    void leaveRow()
    {
        emit ds.updateRecord();
        ds.checkBrowseMode();
    }
    QString stored(const char *field) { return ds.fieldByName(QString::fromLatin1(field))->asString(); }
};

} // namespace

TEST(FieldTyping, GridCellStopsAtTheFieldsSizeWhenTypedOrPasted)
{
    const struct {
        const char *name;
        int column;
        const char *field;
        QString input;
        bool paste;
        QString kept;
    } cases[] = {
        {"68 keys into the 60-character surname", 1, "APE_EMPL", kTyped, false, kTyped.left(60)},
        {"68 characters pasted into the surname", 1, "APE_EMPL", kTyped, true, kTyped.left(60)},
        {"two keys into the one-character sex", 2, "SEX_EMPL", QStringLiteral("MF"), false, QStringLiteral("M")},
        {"a pasted word into the sex", 2, "SEX_EMPL", QStringLiteral("MASCULINO"), true, QStringLiteral("M")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TypingWorld w;
        TipsSeen seen;
        w.grid.installEventFilter(&seen);
        QLineEdit *e = nullptr;
        if (c.paste) {
            QApplication::clipboard()->setText(c.input);
            w.grid.setCurrentIndex(w.cell(0, c.column));
            QTest::keyClick(&w.grid, Qt::Key_F2);
            e = w.editor();
            ASSERT_NE(e, nullptr);
            e->selectAll();
            QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
        } else {
            e = w.typeInto(c.column, c.input);
            ASSERT_NE(e, nullptr);
        }
        EXPECT_EQ(e->text(), c.kept);
        EXPECT_EQ(w.longest, int(c.kept.size())) << "the editor held more than the field";
        // every key past the size was refused, and the clerk was told once
        ASSERT_EQ(seen.tips.size(), 1) << seen.tips.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(seen.tips.first().contains(QStringLiteral("hasta %1 caracteres").arg(c.kept.size()))) << seen.tips.first().toStdString();
        w.leaveRow();
        EXPECT_EQ(w.stored(c.field), c.kept);
    }
}

// Making room and meeting the size again is news again; keys that fit say nothing.
TEST(FieldTyping, TheStopIsToldAgainAfterRoomWasMade)
{
    TypingWorld w;
    TipsSeen seen;
    w.grid.installEventFilter(&seen);
    QLineEdit *e = w.typeInto(1, kTyped.left(59));
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(seen.tips.isEmpty());
    QTest::keyClicks(e, QStringLiteral("XYZ"));
    QTest::keyClick(e, Qt::Key_Backspace);
    QTest::keyClicks(e, QStringLiteral("QR"));
    EXPECT_EQ(seen.tips.size(), 2);
    EXPECT_EQ(e->text(), kTyped.left(59) + QStringLiteral("Q"));
}

// A numeric column keeps the editor's own bound; a value set from code meets the field's own cut.
TEST(FieldTyping, OtherFieldsAndValuesFromCode)
{
    TypingWorld w;
    w.grid.setCurrentIndex(w.cell(0, 0));
    QTest::keyClick(&w.grid, Qt::Key_F2);
    ASSERT_NE(w.editor(), nullptr);
    EXPECT_EQ(w.editor()->maxLength(), QLineEdit().maxLength());
    QTest::keyClick(w.editor(), Qt::Key_Escape);

    w.ds.edit();
    w.ds.fieldByName(QStringLiteral("APE_EMPL"))->setAsString(kTyped);
    w.ds.post();
    EXPECT_EQ(w.stored("APE_EMPL"), kTyped.left(60));
}

namespace {

// A code box over a 60-character field whose codes are the texts it shows.
struct CodeBoxWorld {
    ClientDataSet ds;
    DataSource source;
    TDBCmbCodigoBox box;
    int longest = 0;

    explicit CodeBoxWorld(const QStringList &items)
    {
        ds.fieldDefs().add(QStringLiteral("APE_EMPL"), FieldType::String, 60);
        ds.createDataSet();
        ds.appendRecord({QStringLiteral("PEREZ")});
        source.setDataSet(&ds);
        box.setStyle(TDBCmbCodigoBox::csDropDown);
        box.setItems(items);
        box.setCodigos(items);
        box.setDataSource(&source);
        box.setDataField(QStringLiteral("APE_EMPL"));
        box.show();
        QObject::connect(box.lineEdit(), &QLineEdit::textChanged, &box, [this](const QString &t) { longest = qMax(longest, int(t.size())); });
    }
    void leave()
    {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(&box, &out);
        ds.post();
    }
};

} // namespace

TEST(FieldTyping, CodeBoxStopsAtTheFieldsSizeWhenTypedOrPasted)
{
    for (const bool paste : {false, true}) {
        SCOPED_TRACE(paste ? "pasted" : "typed");
        CodeBoxWorld w({QStringLiteral("PEREZ"), kTyped.left(60)});
        QTest::keyClick(&w.box, Qt::Key_Backspace); // the first key puts the record into edit
        w.box.lineEdit()->clear();
        if (paste) {
            QApplication::clipboard()->setText(kTyped);
            QTest::keyClick(w.box.lineEdit(), Qt::Key_V, Qt::ControlModifier);
        } else {
            QTest::keyClicks(w.box.lineEdit(), kTyped);
        }
        EXPECT_EQ(w.box.lineEdit()->text(), kTyped.left(60));
        EXPECT_EQ(w.longest, 60) << "the box held more than the field";
        w.leave();
        EXPECT_EQ(w.ds.fieldByName(QStringLiteral("APE_EMPL"))->asString(), kTyped.left(60));
    }
}

// The edit part of a box over a one-character code still takes the longest text it offers: what the
// user types there is a text, and its code is what is stored.
TEST(FieldTyping, CodeBoxKeepsItsTextsTypeable)
{
    ClientDataSet ds;
    ds.fieldDefs().add(QStringLiteral("IND_ACTI"), FieldType::String, 1);
    ds.createDataSet();
    ds.appendRecord({QStringLiteral("A")});
    DataSource source;
    source.setDataSet(&ds);
    TDBCmbCodigoBox box;
    box.setStyle(TDBCmbCodigoBox::csDropDown);
    box.setItems({QStringLiteral("Activo"), QStringLiteral("Inactivo")});
    box.setCodigos({QStringLiteral("A"), QStringLiteral("I")});
    box.setDataSource(&source);
    box.setDataField(QStringLiteral("IND_ACTI"));
    EXPECT_EQ(box.lineEdit()->maxLength(), 8);
    QTest::keyClick(&box, Qt::Key_Backspace);
    box.lineEdit()->clear();
    QTest::keyClicks(box.lineEdit(), QStringLiteral("Inactivo y algo"));
    EXPECT_EQ(box.lineEdit()->text(), QStringLiteral("Inactivo"));
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(&box, &out);
    ds.post();
    EXPECT_EQ(ds.fieldByName(QStringLiteral("IND_ACTI"))->asString(), QStringLiteral("I"));
}
