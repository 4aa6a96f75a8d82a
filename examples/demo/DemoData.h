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

/// Opens `folder`/brisel-demo.db, creating the folder, the tables and the demo rows when they are
/// missing, and registers the embedded server on it. Throws brisel::Exception.
std::shared_ptr<brisel::server::ServerDatabase> openDemoDatabase(const QString &folder);

/// Adds the fourth company (its name holds a comma and quotes) for the demo user when it is missing.
void seedCompanies(brisel::server::ServerDatabase &db);

/// Adds the demo employees and contracts when BI_EMPLE is empty; returns the employees added.
int seedPersonnel(brisel::server::ServerDatabase &db);

} // namespace demo
