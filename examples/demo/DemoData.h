#pragma once
// The sample program's database: an SQLite file in the program's data folder, created and filled on
// first use (companies, the demo user, a few hundred employees with their contracts), served by the
// embedded application server.
#include "lib/ServerDatabase.h"

#include <QString>
#include <memory>

namespace demo {

/// The demo user's code.
QString demoUser();
/// The demo user's password: BRISEL_DEMO_PASSWORD when set, else "demo" (the server's seed uses the
/// same setting).
QString demoPassword();

/// Opens `folder`/brisel-demo.db, creating the folder and the tables when they are missing and the
/// demo rows when the database is empty (once: rows a user deleted stay deleted), and registers the
/// embedded server on it. Throws brisel::Exception.
std::shared_ptr<brisel::server::ServerDatabase> openDemoDatabase(const QString &folder);

/// Adds the fourth company (its name holds a comma and quotes) for the demo user when it is missing.
void seedCompanies(brisel::server::ServerDatabase &db);

/// Adds the demo employees and contracts (the server's seed's own) when BI_EMPLE is empty; returns
/// the employees added.
int seedPersonnel(brisel::server::ServerDatabase &db);

} // namespace demo
