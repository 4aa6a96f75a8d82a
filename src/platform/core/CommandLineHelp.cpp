/*
 * Builds the programs' command line in Spanish. process adds help and version ahead of the
 * caller's options and parses the application's arguments. It then ends the process on a parse
 * error, exiting with 1, or on a help or version request, exiting with 0; otherwise it returns so
 * the caller can read the parser. helpText lays out options in two columns: the names column is
 * sized from the longest names, and descriptions are wrapped to fit the rest of a 79-character
 * line.
 */
#include "platform/core/CommandLineHelp.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

namespace brisel::cli {

namespace {

// The total line width that the help text is wrapped to.
constexpr int kWidth = 79;

QString namesOf(const QCommandLineOption &o)
{
    QStringList names;
    for (const QString &n : o.names())
        names << (n.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + n;
    QString out = names.join(QStringLiteral(", "));
    if (!o.valueName().isEmpty())
        out += QStringLiteral(" <") + o.valueName() + QLatin1Char('>');
    return out;
}

// Words of `text` in lines of at most `width` characters (a longer word stands alone).
QStringList wrapped(const QString &text, int width)
{
    QStringList lines;
    for (const QString &paragraph : text.split(QLatin1Char('\n'))) {
        QString line;
        // Splitting on spaces while skipping empty parts collapses runs of spaces into one.
        for (const QString &word : paragraph.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            // A word that would push the line past width starts a new line. With width 10, "aaaa
            // bbbb cc" gives "aaaa bbbb" (9 characters) and then "cc", since 9+1+2 = 12.
            if (!line.isEmpty() && line.size() + 1 + word.size() > width) {
                lines << line;
                line.clear();
            }
            line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
        }
        // Each paragraph adds at least one line, so an empty paragraph becomes an empty line.
        lines << line;
    }
    return lines;
}

// The text is written in the terminal's encoding and flushed before the process exits with the
// given code.
[[noreturn]] void finish(const QString &text, FILE *to, int code)
{
    std::fputs(text.toLocal8Bit().constData(), to);
    std::fflush(to);
    std::exit(code);
}

} // namespace

QCommandLineOption helpOption()
{
    return QCommandLineOption({QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("?")}, QStringLiteral("Muestra esta ayuda y termina."));
}

QCommandLineOption versionOption()
{
    return QCommandLineOption({QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("Muestra la versión del programa y termina."));
}

QString helpText(const QCommandLineParser &parser, const QList<QCommandLineOption> &options)
{
    // The program is named by its executable's file name, with the application name used only when
    // that name is empty.
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    QString out = QStringLiteral("Uso: %1 [opciones]\n").arg(program.isEmpty() ? QCoreApplication::applicationName() : program);
    if (!parser.applicationDescription().isEmpty())
        out += parser.applicationDescription() + QLatin1Char('\n');
    out += QStringLiteral("\nOpciones:\n");
    int column = 0;
    // The width counts every option, including those hidden from help.
    for (const QCommandLineOption &o : options)
        column = qMax(column, int(namesOf(o).size()));
    // The column adds 4 to the longest names and is capped at 34. The head's two-space indent
    // leaves two spaces before a description: longest 20 gives 24, longest 40 gives 34.
    column = qMin(column + 4, 34);
    for (const QCommandLineOption &o : options) {
        if (o.flags() & QCommandLineOption::HiddenFromHelp)
            continue;
        QString description = o.description();
        // The default is added only when the description does not already contain the comma-joined
        // defaults.
        if (!o.defaultValues().isEmpty() && !description.contains(o.defaultValues().join(QLatin1Char(','))))
            description += QStringLiteral(" (por omisión: %1)").arg(o.defaultValues().join(QLatin1Char(',')));
        QString head = QStringLiteral("  ") + namesOf(o);
        // Descriptions get whatever remains of the line, but never less than 20 characters: a
        // column of 34 leaves 45.
        const QStringList lines = wrapped(description, qMax(20, kWidth - column));
        // A head that does not fit its column with a space after it goes on its own line, and the
        // description starts on the next line. For example, 40 characters of names make a
        // 42-character head, longer than a column of 34.
        if (head.size() + 1 > column) {
            out += head + QLatin1Char('\n');
            head.clear();
        }
        // Clearing the head after the first line makes continuation lines show only the indent.
        for (const QString &line : lines) {
            out += head.leftJustified(column, QLatin1Char(' ')) + line + QLatin1Char('\n');
            head.clear();
        }
    }
    return out;
}

void process(QCommandLineParser &parser, const QList<QCommandLineOption> &options)
{
    const QCommandLineOption help = helpOption();
    const QCommandLineOption version = versionOption();
    // Help and version come first, so they also lead the option list in the help text.
    QList<QCommandLineOption> all{help, version};
    all += options;
    parser.addOptions(all);
    // parse, unlike QCommandLineParser::process, prints nothing itself, so the only messages shown
    // are the Spanish ones below.
    if (!parser.parse(QCoreApplication::arguments())) {
        QString why;
        // Only the first unknown option is named. Any other failure gets the generic message about
        // a missing or extra value.
        if (!parser.unknownOptionNames().isEmpty())
            why = QStringLiteral("Opción desconocida: %1.").arg(parser.unknownOptionNames().constFirst());
        else
            why = QStringLiteral("La línea de órdenes no es válida (falta el valor de una opción o sobra uno).");
        finish(why + QStringLiteral("\nUse --help para ver las opciones.\n"), stderr, 1);
    }
    // Help is checked before version, so a command line with both prints the help.
    if (parser.isSet(help))
        finish(helpText(parser, all), stdout, 0);
    if (parser.isSet(version))
        finish(QCoreApplication::applicationName() + QLatin1Char(' ') + QCoreApplication::applicationVersion() + QLatin1Char('\n'), stdout, 0);
}

} // namespace brisel::cli
