#include "lib/Dialect.h"

namespace brisel::server {

const Dialect &dialectOf(Engine engine)
{
    // The one place that maps the engine to its answers.
    switch (engine) {
    case Engine::Sqlite:
        return sqliteDialect();
    case Engine::Postgres:
        return postgresDialect();
    }
    return sqliteDialect();
}

} // namespace brisel::server
