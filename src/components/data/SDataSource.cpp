/*
 * Only builds and destroys the source; the navigator lives in the header.
 */
#include "components/data/SDataSource.h"

SDataSource::SDataSource(QObject *owner) : brisel::DataSource(owner) {}

SDataSource::~SDataSource() = default;
