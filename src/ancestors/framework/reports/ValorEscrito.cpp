/*
 * Writes money amounts in Spanish words, using currency words that are shared and stay loaded
 * between calls. Each public ValorEscrito first reloads the words, either from textos.ini or from
 * a company's GN_EMPRE row (falling back to textos.ini), and then calls write. write rounds the
 * amount to whole cents and splits it into units and cents. numberWords spells the units in groups
 * of three digits, and groupWords spells each group. The always-cents flag is also shared and
 * persists across calls.
 */
#include "ValorEscrito.h"
#include "platform/core/Rounding.h"

#include "platform/core/Exceptions.h"
#include "platform/core/IniFile.h"
#include "platform/core/ProductFolders.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/Field.h"
#include "platform/data/SqlDataSet.h"

#include <QFileInfo>
#include <QStringList>
#include <cmath>
#include <exception>

// Read at every textos.ini load, so a change takes effect on the next load.
qint16 gSmEmpPais = 0;

namespace {

const char *const kUnits[] = {"", "UN", "DOS", "TRES", "CUATRO", "CINCO", "SEIS", "SIETE", "OCHO", "NUEVE"};
const char *const kTens[] = {"", "DIEZ", "VEINTE", "TREINTA", "CUARENTA", "CINCUENTA", "SESENTA", "SETENTA", "OCHENTA", "NOVENTA"};
const char *const kHundreds[] = {"", "CIEN", "DOSCIENTOS", "TRESCIENTOS", "CUATROCIENTOS", "QUINIENTOS", "SEISCIENTOS",
                                 "SETECIENTOS", "OCHOCIENTOS", "NOVECIENTOS"};
const char *const kTeens[] = {"", "ONCE", "DOCE", "TRECE", "CATORCE", "QUINCE", "DIECISEIS", "DIECISIETE", "DIECIOCHO", "DIECINUEVE"};

const QString kDefUnidad = QStringLiteral("PESO");
const QString kDefUnidades = QStringLiteral("PESOS");
const QString kDefCentavos = QStringLiteral("CENTAVOS");
const QString kDefTerminal = QStringLiteral("MCTE");
const QString kDefFormato = QStringLiteral("$U");

// The words shared by every caller of this library; they stay between calls.
struct Words {
    QString unidad = kDefUnidad;
    QString unidades = kDefUnidades;
    QString centavos = kDefCentavos;
    QString terminal = kDefTerminal;
    QString formato = kDefFormato;
};

Words &words()
{
    // A function-local static, so the defaults are set once on first use and every later load
    // overwrites this one object.
    static Words w;
    return w;
}

// Set only by the four-argument ValorEscrito and read by the three-argument one; the one-argument
// form ignores it and writes cents only when there are some.
bool gBoSiempreCentavos = false;

void loadFromIni()
{
    const QString path = brisel::textosIniPath();
    // A missing file leaves the words from the last successful load in place, not the defaults.
    if (!QFileInfo(path).isFile())
        return;
    const brisel::IniFile ini(path);
    const QString section = gSmEmpPais == 1 ? QStringLiteral("MONTO") : QStringLiteral("MONTO") + QString::number(gSmEmpPais);
    Words &w = words();
    w.unidad = ini.readString(section, QStringLiteral("unidad"), kDefUnidad);
    w.unidades = ini.readString(section, QStringLiteral("unidades"), kDefUnidades);
    w.centavos = ini.readString(section, QStringLiteral("Centavos"), kDefCentavos);
    w.terminal = ini.readString(section, QStringLiteral("terminal"), kDefTerminal);
    w.formato = ini.readString(section, QStringLiteral("formato_centavo"), kDefFormato);
}

void loadFromCompany(int company, brisel::DataSet *dataSet)
{
    // A null dataset, a missing column and any std::exception from closing, setting or opening the
    // dataset all end in the catch, which loads textos.ini instead.
    try {
        if (!dataSet)
            throw brisel::Exception(QStringLiteral("DataSet No Asignado"));
        dataSet->close();
        // The company is a number written in decimal: nothing from outside reaches the text.
        const QString statement = QStringLiteral("SELECT UNI_DADE, UNI_DADS, CEN_TAVO, TER_MINA, FOR_CTVO  FROM GN_EMPRE WHERE COD_EMPR = ")
                                  + QString::number(company);
        // The statement goes through whichever interface the dataset has. When none matches, the
        // dataset opens with whatever statement it already held.
        if (auto *client = qobject_cast<brisel::ClientDataSet *>(dataSet)) {
            client->setCommandText(statement);
        } else if (dataSet->metaObject()->indexOfProperty("SQL") >= 0) {
            dataSet->setProperty("SQL", QStringList{statement});
        } else if (auto *query = qobject_cast<brisel::SqlDataSet *>(dataSet)) {
            query->sql()->setText(statement);
        }
        dataSet->open();

        const struct {
            const char *column;
            const QString &def;
        } columns[] = {{"UNI_DADE", kDefUnidad}, {"UNI_DADS", kDefUnidades}, {"CEN_TAVO", kDefCentavos},
                       {"TER_MINA", kDefTerminal}, {"FOR_CTVO", kDefFormato}};
        QString values[5];
        for (int i = 0; i < 5; ++i) {
            const brisel::Field *field = dataSet->findField(QLatin1String(columns[i].column));
            if (!field)
                throw brisel::Exception(QStringLiteral("Campo No Asignado"));
            // A null column gives that word's default, not the word from an earlier load.
            values[i] = field->isNull() ? columns[i].def : field->asString();
        }
        // The five words are replaced together only after every column has been read, so a failure
        // partway through leaves the previous words for the ini fallback.
        words() = Words{values[0], values[1], values[2], values[3], values[4]};
    } catch (const std::exception &) {
        loadFromIni();
    }
}

QString groupWords(int v)
{
    // Splits 0..999 into hundreds, tens and units. For 234 this gives "DOSCIENTOS " followed by
    // "TREINTA Y CUATRO ".
    const int h = v / 100, t = v / 10 % 10, u = v % 10;
    QString s;
    if (h == 1)
        s += (t == 0 && u == 0) ? QStringLiteral("CIEN ") : QStringLiteral("CIENTO  ");
    else if (h > 1)
        s += QLatin1String(kHundreds[h]) + QLatin1Char(' ');
    // 15 gives "QUINCE ", 21 gives "VEINTIUN ", 10 and 20 fall through to the plain tens word, and
    // 1 gives "UN ".
    if (t == 1 && u > 0)
        s += QLatin1String(kTeens[u]) + QLatin1Char(' ');
    else if (t == 2 && u > 0)
        s += QLatin1String("VEINTI") + QLatin1String(kUnits[u]) + QLatin1Char(' ');
    else if (t >= 3 && u > 0)
        s += QLatin1String(kTens[t]) + QLatin1String(" Y ") + QLatin1String(kUnits[u]) + QLatin1Char(' ');
    else if (t > 0)
        s += QLatin1String(kTens[t]) + QLatin1Char(' ');
    else if (u > 0)
        s += QLatin1String(kUnits[u]) + QLatin1Char(' ');
    return s;
}

/// Words of 0 <= n < 10^15; empty for 0.
QString numberWords(qint64 n)
{
    // The five groups of three digits, from units (g0) up to billions (g4). Anything at or above
    // 10^15 is cut off by the modulo, which is why write rejects such amounts first.
    const int g0 = int(n % 1000), g1 = int(n / 1000 % 1000), g2 = int(n / 1000000 % 1000);
    const int g3 = int(n / 1000000000 % 1000), g4 = int(n / 1000000000000 % 1000);
    QString s;
    if (g4 > 0)
        s += groupWords(g4) + (g4 == 1 ? QStringLiteral("BILLON ") : QStringLiteral("BILLONES "));
    if (g3 > 0)
        s += groupWords(g3) + QStringLiteral("MIL ");
    // A nonzero thousands-of-millions group forces the millions word even when g2 is 0. For 1 000
    // 000 000 this gives "UN MIL " then "MILLONES ", and then "DE " because g1 and g0 are zero:
    // "UN MIL MILLONES DE ".
    if (g3 > 0 || g2 > 0)
        s += groupWords(g2) + (g3 == 0 && g2 == 1 ? QStringLiteral("MILLON ") : QStringLiteral("MILLONES "));
    if (g1 > 0)
        s += groupWords(g1) + QStringLiteral("MIL ");
    else if (g0 == 0 && n >= 1000000)
        s += QStringLiteral("DE ");
    s += groupWords(g0);
    return s;
}

using brisel::roundHalfEven;

QString write(long double value, bool alwaysCents)
{
    // Whole cents first, so that 2.999 is three units and never a hundred cents.
    const long double scaled = std::isfinite(value) ? roundHalfEven(std::fabs(value) * 100) : 0;
    if (!std::isfinite(value) || scaled >= 1e17L)
        throw brisel::Exception(QStringLiteral("El valor no se puede escribir en letras: debe ser menor que mil billones"));
    const Words &w = words();
    const qint64 total = qint64(scaled);
    // Amounts that round to zero cents, such as -0.004, give "CERO PESOS MCTE" with no sign and no
    // asterisks.
    if (total == 0)
        return QStringLiteral("CERO ") + w.unidades + QLatin1Char(' ') + w.terminal;

    const qint64 units = total / 100;
    const int cents = int(total % 100);
    QString centsText;
    // With the default "$U" the cents are spelled out, so 50 gives "CON CINCUENTA CENTAVOS ". With
    // any other format, its first U is replaced by the cents figure; for "U/100", 50 gives "CON
    // 50/100 CENTAVOS ".
    if (cents > 0 || alwaysCents) {
        if (w.formato == QLatin1String("$U")) {
            centsText = QStringLiteral("CON ") + numberWords(cents) + w.centavos + QLatin1Char(' ');
        } else if (const qsizetype at = w.formato.indexOf(QLatin1Char('U')); at >= 0) {
            QString figure = w.formato;
            figure.replace(at, 1, QString::number(cents));
            centsText = QStringLiteral("CON ") + figure + QLatin1Char(' ') + w.centavos + QLatin1Char(' ');
        } else {
            centsText = QStringLiteral("CON ") + QString::number(cents) + w.centavos + QLatin1Char(' ');
        }
    }
    // The sign comes from the unrounded value. 1234.5 gives "UN MIL DOSCIENTOS TREINTA Y CUATRO
    // PESOS CON CINCUENTA CENTAVOS  MCTE *****"; the doubled blank comes from centsText's own
    // trailing blank.
    return (value < 0 ? QStringLiteral("MENOS ") : QString()) + numberWords(units) + w.unidades + QLatin1Char(' ') + centsText
           + QLatin1Char(' ') + w.terminal + QStringLiteral(" *****");
}

} // namespace

QString ValorEscrito(long double pValor)
{
    // Reloads the ini file on every call, so words loaded earlier from a company row are replaced
    // whenever the file exists.
    loadFromIni();
    return write(pValor, false);
}

QString ValorEscrito(long double pValor, int pCompany, brisel::DataSet *pDataSet)
{
    loadFromCompany(pCompany, pDataSet);
    return write(pValor, gBoSiempreCentavos);
}

QString ValorEscrito(long double pValor, int pCompany, brisel::DataSet *pDataSet, bool pFlag)
{
    gBoSiempreCentavos = pFlag;
    return ValorEscrito(pValor, pCompany, pDataSet);
}
