// Sentence case and the launcher's record types.
#include "components/data/LauncherTypes.h"
#include "components/data/StrToFrase.h"
#include "platform/core/Exceptions.h"

#include <QColor>
#include <gtest/gtest.h>

// A letter is raised only at the start or after a blank or a period, and every other letter is
// lowered. Accented letters are lowered even where a plain one would be raised, so "ÁNGEL" becomes
// "ángel".
TEST(StrToFrase, Cases)
{
    struct Case { QString in, out; };
    const Case cases[] = {
        {QStringLiteral("JUAN PEREZ.GARCIA"), QStringLiteral("Juan Perez.Garcia")},
        {QStringLiteral("  hola"), QStringLiteral("  Hola")},
        {QStringLiteral("ángel"), QStringLiteral("ángel")},                 // accented first letter stays lower
        {QStringLiteral("ÁNGEL DE LA O"), QStringLiteral("ángel De La O")},
        {QStringLiteral("josé ñuñez"), QStringLiteral("José ñuñez")},       // accented letter after a blank too
        {QStringLiteral("1er. piso,bloque b"), QStringLiteral("1er. Piso,bloque B")},
        {QStringLiteral("a.b..c"), QStringLiteral("A.B..C")},
        {QStringLiteral("linea\tdos"), QStringLiteral("Linea\tdos")},       // only a blank or a period counts
        {QString(), QString()},
        {QStringLiteral(" "), QStringLiteral(" ")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StrToFrase(c.in), c.out) << qPrintable(c.in);
}

// The collection keeps its owner and creates its items through Add; Count grows with each one.
TEST(LauncherTypes, EmpresasOwnTheirItemsAndAssignOnlyTheLogo)
{
    QObject owner;
    TEmpresas empresas(&owner);
    EXPECT_EQ(empresas.GetOwner(), &owner);

    TEmpresa *a = empresas.Add();
    a->setCodigo(1);
    a->setNombre(QStringLiteral("Principal"));
    TEmpresa *b = empresas.Add();
    b->setCodigo(2);
    b->setNombre(QStringLiteral("Filial"));
    QImage logo(4, 4, QImage::Format_RGB32);
    logo.fill(QColor(Qt::red));
    b->setLogo(logo);
    ASSERT_EQ(empresas.Count(), 2);

    // Setting an item from another copies only the logo: code 1 and name "Principal" stay.
    empresas.setItems(0, b);
    EXPECT_EQ(empresas.Items(0)->Logo(), logo);
    EXPECT_EQ(empresas.Items(0)->Codigo(), 1);
    EXPECT_EQ(empresas.Items(0)->Nombre(), QStringLiteral("Principal"));

    QObject stranger;
    // Assign accepts only a TEmpresa; a plain QObject or null throws ConvertError.
    try {
        a->Assign(&stranger);
        ADD_FAILURE() << "assigning a plain object must fail";
    } catch (const brisel::ConvertError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Cannot assign a QObject to a TEmpresa"));
    }
    EXPECT_THROW(a->Assign(nullptr), brisel::ConvertError);

    // With two items, valid indexes are 0 and 1; -1 and 2 throw ListIndexError naming the index.
    for (int bad : {-1, 2}) {
        try {
            empresas.Items(bad);
            ADD_FAILURE() << bad;
        } catch (const brisel::ListIndexError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("List index out of bounds (%1)").arg(bad));
        }
    }
}
