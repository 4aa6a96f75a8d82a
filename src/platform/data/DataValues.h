#pragma once
// Comparison of field values as locate, lookup, filters and key matching need it.
#include <QVariant>

namespace brisel {

/// True when the value is SQL NULL: an invalid variant or a typed null from a driver.
inline bool isNullValue(const QVariant &v) { return !v.isValid() || v.isNull(); }

/// Orders two values: nulls first; numbers by value; dates and times by moment; texts by text
/// (optionally without case). `comparable` is set false when the kinds cannot be compared.
int compareValues(const QVariant &a, const QVariant &b, bool caseInsensitive = false, bool *comparable = nullptr);
/// Equality for locate: both null, or equal by compareValues; with `partial` a text matches a prefix.
bool valuesMatch(const QVariant &fieldValue, const QVariant &key, bool caseInsensitive, bool partial);

} // namespace brisel
