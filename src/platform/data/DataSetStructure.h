#pragma once
// The fields of a client dataset that is closed. A screen reads its dataset's structure (the fields
// with the labels and visibility its after-open handlers give them) also while the data is closed,
// as it is after an export or a group operation: the dataset is opened on its own statement with
// "1=0" added, so the server sends the columns and no rows, and closed again afterwards.
#include <functional>

namespace brisel {

class ClientDataSet;

/// Runs `read` while `dataSet` has its fields. An open dataset, one with persistent fields, or one
/// without a statement is read as it stands. Otherwise it is opened with "1=0" added to its command text (its controls held
/// meanwhile), read, then closed with its command text as it was, also when `read` or the opening
/// throws; what they throw goes on to the caller.
void withStructure(ClientDataSet &dataSet, const std::function<void()> &read);

} // namespace brisel
