#pragma once
// Money amounts in Spanish words, as cheques and payment documents print them
// ("UN MIL DOSCIENTOS TREINTA Y CUATRO PESOS CON CINCUENTA CENTAVOS  MCTE *****"). The names of the
// currency, the cents and the closing word come from the company's GN_EMPRE row or from textos.ini and
// stay loaded for later calls; before any load they are "PESO", "PESOS", "CENTAVOS", "MCTE" and "$U".
#include <QString>
#include <QtGlobal>

namespace brisel {
class DataSet;
}

/// Section of textos.ini the words come from: "MONTO" when 1, otherwise "MONTO" followed by the number.
extern qint16 gSmEmpPais;

/// Loads the words from textos.ini (when the file exists), then writes the amount; the cents part only
/// when there are cents. The amount is first rounded to whole cents (halves to even). Throws
/// brisel::Exception for amounts of 10^15 or more (in absolute value) and for non-numbers.
QString ValorEscrito(long double pValor);

/// Loads the words from the company's GN_EMPRE row, read through `pDataSet` (its statement is replaced
/// and it is left open); when that fails for any reason, from textos.ini. Then writes the amount, with
/// the cents part also when the always-cents setting is on.
QString ValorEscrito(long double pValor, int pCompany, brisel::DataSet *pDataSet);

/// Sets the always-cents setting to `pFlag` (it stays so for later calls of the form above), then
/// does what the form above does.
QString ValorEscrito(long double pValor, int pCompany, brisel::DataSet *pDataSet, bool pFlag);
