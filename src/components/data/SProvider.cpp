/*
 * Defines the provider's lifetime and an audit handler whose body is empty.
 */
#include "components/data/SProvider.h"

SProvider::SProvider(QObject *owner) : brisel::DataSetProvider(owner) {}

SProvider::~SProvider() = default;

void SProvider::GenerarAuditoria(QObject *, brisel::DataSet *, brisel::ClientDataSet *, brisel::UpdateKind) {}
