/*
 * Only builds and destroys; every setting sits in header accessors.
 */
#include "components/data/SDatabase.h"

SDatabase::SDatabase(QObject *owner) : brisel::SqlConnection(owner) {}

SDatabase::~SDatabase() = default;
