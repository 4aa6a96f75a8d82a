#include "lib/SqliteWriters.h"

#include <map>
#include <memory>

namespace brisel::server {

std::unique_lock<std::recursive_mutex> takeWriterTurn(const QString &databaseName)
{
    if (databaseName.isEmpty() || databaseName == QLatin1String(":memory:"))
        return {};
    static std::mutex guard;
    static std::map<QString, std::unique_ptr<std::recursive_mutex>> byName;
    std::recursive_mutex *turn = nullptr;
    {
        std::lock_guard<std::mutex> lock(guard);
        auto &m = byName[databaseName];
        if (!m)
            m = std::make_unique<std::recursive_mutex>();
        turn = m.get();
    }
    return std::unique_lock<std::recursive_mutex>(*turn);
}

} // namespace brisel::server
