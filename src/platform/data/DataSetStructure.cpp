/*
 * Lets a callback read a closed client dataset's fields. The dataset is opened briefly on its own
 * statement narrowed with a 1=0 condition, then closed, and its statement and controls are
 * restored.
 */
#include "platform/data/DataSetStructure.h"

#include "platform/data/ClientDataSet.h"
#include "platform/sql/SqlText.h"

namespace brisel {

void withStructure(ClientDataSet &dataSet, const std::function<void()> &read)
{
    if (dataSet.active() || dataSet.fieldCount() > 0 || dataSet.commandText().trimmed().isEmpty()) {
        read();
        return;
    }
    const QString text = dataSet.commandText();
    const QString structure = sql::addCondition(text, QStringLiteral("1=0"));
    // The grid must not show the short-lived empty opening.
    dataSet.disableControls();
    // The same restore runs on success and on any exception, so the command text is never left
    // narrowed.
    const auto restore = [&] {
        dataSet.close();
        dataSet.setCommandText(text);
        dataSet.enableControls();
    };
    try {
        dataSet.setCommandText(structure);
        dataSet.open();
        read();
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

} // namespace brisel
