/*
 * Constructs the query on its SqlDataSet base; destruction is the default one.
 */
#include "components/data/SQuery.h"

SQuery::SQuery(QObject *owner) : brisel::SqlDataSet(owner) {}

SQuery::~SQuery() = default;
