#include "lib/SqliteWriters.h"

#include <chrono>
#include <map>
#include <memory>

namespace brisel::server {

WriterTurn takeWriterTurn(const QString &databaseName, QDeadlineTimer deadline)
{
    if (databaseName.isEmpty() || databaseName == QLatin1String(":memory:"))
        return {};
    // Never destroyed: a session may close while the program's statics are destroyed, and a turn
    // taken on a destroyed lock would wait for ever.
    static auto *guard = new std::mutex;
    static auto *byName = new std::map<QString, std::unique_ptr<std::recursive_timed_mutex>>;
    std::recursive_timed_mutex *turn = nullptr;
    {
        std::lock_guard<std::mutex> lock(*guard);
        auto &m = (*byName)[databaseName];
        if (!m)
            m = std::make_unique<std::recursive_timed_mutex>();
        turn = m.get();
    }
    if (deadline.isForever())
        return WriterTurn(*turn);
    WriterTurn held(*turn, std::defer_lock);
    (void)held.try_lock_for(std::chrono::milliseconds(qMax<qint64>(0, deadline.remainingTime())));
    return held;
}

} // namespace brisel::server
