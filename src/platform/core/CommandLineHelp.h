#pragma once
// The command line of the suite's programs in the suite's language. QCommandLineParser writes its own
// help ("Usage:", "Options:") and errors in English whatever translation is loaded, so the programs
// give their help and version options themselves and print the help from their own list of options.
#include <QCommandLineOption>
#include <QList>
#include <QString>

class QCommandLineParser;

namespace brisel::cli {

/// "-h, --help, -?" and "-v, --version", described in Spanish.
QCommandLineOption helpOption();
QCommandLineOption versionOption();

/// The help text: "Uso:", the parser's description, then "Opciones:" with each option of `options`
/// (names, value name, description, default), in the order given.
QString helpText(const QCommandLineParser &parser, const QList<QCommandLineOption> &options);

/// Adds help, version and `options` to `parser` and reads the process's arguments. An argument the
/// parser refuses is told on standard error in Spanish and ends the process with 1; a request for
/// help or the version prints it and ends the process with 0.
void process(QCommandLineParser &parser, const QList<QCommandLineOption> &options);

} // namespace brisel::cli
