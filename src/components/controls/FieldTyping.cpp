#include "components/controls/FieldTyping.h"

#include "platform/core/FieldType.h"
#include "platform/data/Field.h"

#include <QLineEdit>

namespace brisel {

namespace {
// What QLineEdit holds when nothing bounds it.
constexpr int kLineEditDefaultMax = 32767;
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
}

} // namespace brisel
