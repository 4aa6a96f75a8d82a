#pragma once
// The server registers the same PostgreSQL functions on its SQLite connections as a client's direct
// connection gets; one implementation serves both.
#include "platform/sql/SqliteFunctions.h"

namespace brisel::server {

using sql::installSqliteFunctions;
using sql::postgresToQtFormat;

} // namespace brisel::server
