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
    if (editor)
        editor->setMaxLength(limit > 0 ? limit : kLineEditDefaultMax);
}

} // namespace brisel
