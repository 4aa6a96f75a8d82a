#pragma once
// The numbering functions' statements and the runner that sends them: the numbering logic lives in
// Consecutivos.cpp, each engine's runner with the rest of that engine's C interface.
#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace brisel::server {

struct Dialect;

namespace numbering {

// The statements of the numbering functions. The same texts serve both engines: "?" marks every
// value, numbered for PostgreSQL when prepared.
enum Stmt : int {
    Begin,
    Lock,
    Read,
    Reserve,
    Release,
    AdvancePermanent,
    AdvancePermanentKept,
    AdvancePeriod,
    AdvancePeriodKept,
    MarkLost,
    SupersedeLost,
    ForgetLost,
    Commit,
    Rollback,
    StmtCount
};

/// The statement's text on the dialect's engine; null where that engine needs no such step.
const char *sqlOf(Stmt s, const Dialect &dialect);

/// One statement to run, with its values (all of them integers).
struct Step {
    Stmt stmt;
    std::vector<qint64> values;
};

/// What a statement gave: its first row (texts as the engine gives them) and the rows it changed.
struct Outcome {
    bool hasRow = false;
    std::vector<std::optional<QByteArray>> row;
    qint64 changes = 0;

    bool isNull(int i) const { return !hasRow || !row.at(size_t(i)).has_value(); }
    qint64 integer(int i) const { return isNull(i) ? 0 : row.at(size_t(i))->toLongLong(); }
    QString text(int i) const { return isNull(i) ? QString() : QString::fromUtf8(*row.at(size_t(i))).trimmed(); }
};

/// Throws DatabaseError with the engine's text, or a general numbering message when it is empty.
[[noreturn]] void failWith(const QString &text);

// The statements of one connection, kept until its session ends: preparing them again for each call
// would cost more than running them.
class Runner {
public:
    virtual ~Runner() = default;
    /// Runs the steps in order, all or up to the first that fails (which throws DatabaseError).
    virtual std::vector<Outcome> run(std::span<const Step> steps) = 0;
    virtual void rollback() noexcept = 0;
    /// The engine's handle of the connection the statements belong to.
    virtual const void *handle() const = 0;
    /// Lets the statements go without a word to a connection that is no longer there.
    virtual void abandon() noexcept = 0;
};

/// Each engine's runner, on the engine's handle of the server's connection.
std::unique_ptr<Runner> openSqliteRunner(void *handle);
std::unique_ptr<Runner> openPostgresRunner(void *handle);

} // namespace numbering

} // namespace brisel::server
