/*
 * Fills BI_EMPLE and NM_CONTR with generated employees, one contract each. One Sequence drives
 * every choice. insertDemoEmployees walks the companies in kStaff and draws names, dates, codes
 * and salaries in a fixed order, then runs two inserts per employee through runStatement. Each
 * draw advances the shared state, so adding, removing or reordering any call to next changes every
 * row after it.
 */
#include "lib/DemoSeed.h"

#include "lib/ServerDatabase.h"

#include <QDate>
#include <QRegularExpression>

namespace brisel::server {

namespace {

// Employees per company of the seed.
constexpr struct {
    qint16 company;
    // The counts add up to 300, the total the function returns.
    int employees;
} kStaff[] = {{1, 240}, {2, 45}, {3, 15}};

const char *const kMaleNames[] = {"CARLOS", "JUAN", "PEDRO", "ANDRÉS", "JORGE", "DIEGO", "MIGUEL", "FELIPE", "SANTIAGO", "JAVIER",
                                  "LUIS", "RICARDO", "MAURICIO", "HERNÁN", "ÓSCAR", "FERNANDO", "ALEJANDRO", "TOMÁS"};
const char *const kFemaleNames[] = {"ANA", "MARÍA", "LUISA", "SOFÍA", "VALENTINA", "CAMILA", "PAULA", "LAURA", "NATALIA", "DANIELA",
                                    "CATALINA", "ISABEL", "CAROLINA", "ELENA", "MÓNICA", "ADRIANA", "LUCÍA", "BEATRIZ"};
const char *const kSurnames[] = {"PÉREZ", "GÓMEZ", "RODRÍGUEZ", "MARTÍNEZ", "LÓPEZ", "GARCÍA", "HERNÁNDEZ", "RAMÍREZ", "TORRES",
                                 "DÍAZ", "MORENO", "ROJAS", "VARGAS", "CASTRO", "ORTIZ", "RUIZ", "JIMÉNEZ", "SUÁREZ",
                                 "MEDINA", "CASTILLO", "ÁLVAREZ", "MUÑOZ", "ROMERO", "NAVARRO", "SALAZAR", "OSORIO"};
const char *const kPositions[] = {"AUX", "ANL", "TEC", "COO", "DIR", "ASI", "OPE"};
const char kMarital[] = {'S', 'C', 'U', 'V', 'D'};

// A fixed sequence, so that every fresh demo database holds the same people.
class Sequence {
public:
    int next(int bound)
    {
        // A linear congruential step that wraps modulo 2^32 through unsigned overflow. The result
        // drops the low 16 bits and reduces the rest into 0..bound-1, so bound must be positive.
        m_state = m_state * 1103515245u + 12345u;
        return int((m_state >> 16) % quint32(bound));
    }

private:
    quint32 m_state = 20240611u;
};

template <std::size_t N>
QString pick(const char *const (&list)[N], Sequence &seq)
{
    // Uses the array's own length as the bound, so every entry can be drawn.
    return QString::fromUtf8(list[seq.next(int(N))]);
}

// Mail names are written without accents.
QString plain(const QString &text)
{
    // Decomposition splits each accented letter into its base letter and a mark, and the removal
    // keeps only ASCII letters and spaces: "ÓSCAR PÉREZ" becomes "oscar.perez".
    QString out = text.normalized(QString::NormalizationForm_D);
    out.remove(QRegularExpression(QStringLiteral("[^A-Za-z ]")));
    return out.toLower().replace(QLatin1Char(' '), QLatin1Char('.'));
}

} // namespace

int insertDemoEmployees(QSqlQuery &q)
{
    int added = 0;
    Sequence seq;
    for (const auto &staff : kStaff) {
        for (int i = 1; i <= staff.employees; ++i) {
            const bool female = seq.next(2) == 0;
            QString names = female ? pick(kFemaleNames, seq) : pick(kMaleNames, seq);
            // One employee in three gets a second given name, unless it repeats the first.
            if (seq.next(3) == 0) {
                const QString second = female ? pick(kFemaleNames, seq) : pick(kMaleNames, seq);
                if (second != names)
                    names += QLatin1Char(' ') + second;
            }
            const QString surnames = pick(kSurnames, seq) + QLatin1Char(' ') + pick(kSurnames, seq);
            // Codes restart at 1001 for each company, so only the company and code together tell
            // employees apart.
            const double code = 1000 + i;
            // Birth dates fall within 40*365 days of 1962-01-01.
            const QDate birth = QDate(1962, 1, 1).addDays(seq.next(40 * 365));
            const QString docType = seq.next(10) == 0 ? QStringLiteral("CE") : QStringLiteral("CC");
            // The mail name is the first given name and first surname, with accents removed.
            runStatement(q,
                QStringLiteral("INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL, APE_EMPL, TIP_DOCU, REL_EMPL, SEX_EMPL, NAC_IONA, "
                               "FEC_NACI, EST_CIVI, DIR_EMPL, TEL_EMPL, EMA_EMPL) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                {QVariant::fromValue(staff.company), code, names, surnames, docType, QStringLiteral("EMPLEADO"),
                 female ? QStringLiteral("F") : QStringLiteral("M"),
                 staff.company == 3 ? QStringLiteral("ESPAÑOLA") : QStringLiteral("COLOMBIANA"), birth,
                 QString(QLatin1Char(kMarital[seq.next(5)])),
                 QStringLiteral("CALLE %1 # %2-%3").arg(1 + seq.next(150)).arg(1 + seq.next(90)).arg(1 + seq.next(99)),
                 QStringLiteral("60%1").arg(1000000 + seq.next(8999999)),
                 plain(names.section(QLatin1Char(' '), 0, 0) + QLatin1Char(' ') + surnames.section(QLatin1Char(' '), 0, 0))
                     + QStringLiteral("@ejemplo.com")});
            const QDate hired = QDate(2005, 1, 10).addDays(seq.next(18 * 365));
            // Status 0 (one in twenty) marks R, whose contract gets a retirement date 200 to 1699
            // days after hiring. Status 1 marks I, and the rest are A with a NULL retirement date.
            const int status = seq.next(20);
            const QString indicator = status == 0 ? QStringLiteral("R") : status == 1 ? QStringLiteral("I") : QStringLiteral("A");
            runStatement(q,
                QStringLiteral("INSERT INTO NM_CONTR (COD_EMPR, COD_EMPL, NRO_CONT, COD_CARG, COD_CCOS, TIP_CONT, TIP_SALA, FEC_INGR, "
                               "FEC_RETI, SAL_BASI, IND_ACTI) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                {QVariant::fromValue(staff.company), code, 1, pick(kPositions, seq), 100 + 10 * seq.next(8),
                 seq.next(4) == 0 ? QStringLiteral("FIJ") : QStringLiteral("IND"), QStringLiteral("ORD"), hired,
                 indicator == QLatin1String("R") ? QVariant(hired.addDays(200 + seq.next(1500))) : QVariant(),
                 double(1300000 + 50000 * seq.next(120)), indicator});
            ++added;
        }
    }
    return added;
}

} // namespace brisel::server
