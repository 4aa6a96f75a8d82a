#include "components/controls/FieldTyping.h"

#include "platform/core/FieldType.h"
#include "platform/data/Field.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStatusTipEvent>

namespace brisel {

namespace {
// What QLineEdit holds when nothing bounds it.
constexpr int kLineEditDefaultMax = 32767;

// Tells the clerk when a key or a paste meets the editor's bound: the line edit drops the surplus
// without a sound of its own, and a clerk typing without looking would never know. Told once per
// stop: the next keys against the same bound are the same news; making room starts over.
class TypingStop : public QObject {
public:
    explicit TypingStop(QLineEdit *editor) : QObject(editor)
    {
        setObjectName(QStringLiteral("brisel_typing_stop"));
        connect(editor, &QLineEdit::textChanged, this, [this, editor](const QString &text) {
            if (text.size() < editor->maxLength())
                m_told = false;
        });
        editor->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *editor = qobject_cast<QLineEdit *>(watched);
        if (!editor || event->type() != QEvent::KeyPress || editor->isReadOnly() || editor->maxLength() >= kLineEditDefaultMax)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        QString incoming;
        if (key->matches(QKeySequence::Paste)) {
            incoming = QGuiApplication::clipboard()->text();
            incoming.truncate(incoming.indexOf(QLatin1Char('\n')) < 0 ? incoming.size() : incoming.indexOf(QLatin1Char('\n')));
        } else if (!(key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
            incoming = key->text();
            if (!incoming.isEmpty() && !incoming.at(0).isPrint())
                incoming.clear();
        }
        if (incoming.isEmpty())
            return false;
        const int room = editor->maxLength() - int(editor->text().size() - editor->selectedText().size());
        if (incoming.size() > room && !m_told) {
            m_told = true;
            QApplication::beep();
            // the window's status line shows it (a form without one shows nothing more)
            QStatusTipEvent tip(QStringLiteral("El campo admite hasta %1 caracteres; no se escribió lo que sobra.").arg(editor->maxLength()));
            if (QWidget *window = editor->window())
                QCoreApplication::sendEvent(window, &tip);
        }
        return false;
    }

private:
    bool m_told = false;
};
} // namespace

int typingLimit(const Field *field)
{
    if (!field || !isStringType(field->dataType()) || field->size() <= 0)
        return 0;
    return field->size();
}

void limitTyping(QLineEdit *editor, const Field *field)
{
    limitTyping(editor, typingLimit(field));
}

void limitTyping(QLineEdit *editor, int limit)
{
    // Setting the bound puts the text back and the cursor at its end: an editor being typed in keeps
    // its cursor unless the bound really changes.
    const int bound = limit > 0 ? limit : kLineEditDefaultMax;
    if (editor && editor->maxLength() != bound)
        editor->setMaxLength(bound);
    if (editor && limit > 0 && !editor->findChild<TypingStop *>(QStringLiteral("brisel_typing_stop"), Qt::FindDirectChildrenOnly))
        new TypingStop(editor);
}

} // namespace brisel
