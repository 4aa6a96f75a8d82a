// Reading a hyperlink filter condition by condition, as the module programs call it.
#include "ancestors/master_company/FormaMaestro.h"

#include <gtest/gtest.h>

TEST(MasterFormSelection, HallarVariyValorReadsOneConditionAtATime)
{
    QString filter = QStringLiteral("AND UPPER(NOM_EMPL) = UPPER('ana') AND cod_empl = 10");
    bool more = true;
    QString field, value;
    TfrmFormaMaestro::HallarVariyValor(filter, more, field, value);
    EXPECT_EQ(field, "NOM_EMPL");
    EXPECT_EQ(value, "ana");
    EXPECT_TRUE(more);
    EXPECT_EQ(filter, "AND cod_empl = 10");
    TfrmFormaMaestro::HallarVariyValor(filter, more, field, value);
    EXPECT_EQ(field, "COD_EMPL");
    EXPECT_EQ(value, "10");
    EXPECT_FALSE(more);

    // the plain text rules: blanks go, and a value holding the letters AND is cut there (the form itself
    // reads the filter with the tokenizer)
    filter = QStringLiteral("AND NOM_CIUD = 'SAN ANDRES'");
    more = true;
    TfrmFormaMaestro::HallarVariyValor(filter, more, field, value);
    EXPECT_EQ(field, "NOM_CIUD");
    EXPECT_EQ(value, "SAN");
    EXPECT_TRUE(more);
}
