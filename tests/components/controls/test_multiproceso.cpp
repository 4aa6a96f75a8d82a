// The company picker on the stand-in server (SQLite, and PostgreSQL when a cluster is given): what the
// check list shows, what the button keeps, and its failures.
#include "components/controls/FrmEmpresas.h"
#include "components/controls/MultiProceso.h"
#include "components/controls/test_arbol_world.h"

#include <QListWidget>
#include <QPushButton>

using namespace brisel;
using brisel::test::TreeWorld;

namespace {

// A connection that always reports itself connected and hands out the given server.
class PickerConnection : public RemoteConnection {
public:
    explicit PickerConnection(AppServerPtr server) : m_server(std::move(server)) {}
    AppServerPtr appServer() override { return m_server; }
    bool isConnected() const override { return true; }

private:
    AppServerPtr m_server;
};

/// Answers every fetch with an error, as a server whose database went away.
class FailingServer : public test::CountingServer {
public:
    using CountingServer::CountingServer;
    Packet fetch(const QString &, const QString &, const Params &) override { throw Exception(QStringLiteral("conexión perdida")); }
};

// Parameter false runs on SQLite and true on PostgreSQL, as named at the instantiation.
class MultiProcesoTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (GetParam() && !test::pgAvailable())
            GTEST_SKIP() << "BRISEL_PG_CONNINFO is not set";
        world = std::make_unique<TreeWorld>(GetParam());
        // Company 2 has nulls in every column but code and name, and company 4 is assigned to no
        // user.
        const QList<QVariantList> companies = {
            {1, "ZETA LTDA", "CALLE 1", 900123456, "ZL", "R1", "S1", "I1", 57, "PRI"},
            {2, "ALFA SA", QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant()},
            {3, "MEDIO SAS", "CARRERA 9", 800000001, "MS", "R3", "S3", "I3", 58, "PUB"},
            {4, "OTRA NO ASIGNADA", "X", 1, "O", "R", "S", "I", 57, "PRI"},
        };
        for (const QVariantList &c : companies)
            world->run("INSERT INTO GN_EMPRE (COD_EMPR, NOM_EMPR, DIR_EMPR, NIT_EMPR, INI_EMPR, RIF_EMPR, NUM_SEGU, NUM_INCE, "
                       "PAI_EMPR, TIP_ENTI) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       c);
        // MULTI may use companies 1, 2 and 3. O'NEIL, whose code holds a quote, may use 3 and 1,
        // and SINEMP none.
        for (const auto &[user, codes] : {std::pair<QString, QList<qint16>>{"MULTI", {1, 2, 3}}, {"O'NEIL", {3, 1}}, {"SINEMP", {}}}) {
            server::UserDef u;
            u.code = user;
            u.password = QStringLiteral("clave");
            u.companies = codes;
            world->db->createUser(u);
        }
        connection = std::make_unique<PickerConnection>(world->appServer);
        button.setRemoteServer(connection.get());
        button.setProviderName(QStringLiteral("DtsPTemporal"));
        button.setCodUsua(QStringLiteral("MULTI"));
        // Counts finished clicks, canceled ones and ones that showed an error included.
        button.OnAfterClick = [this] { ++afterClicks; };
    }

    // One click whose check list is looked at (its texts and checked texts) and answered by `drive`.
    void click(std::function<int(TFrmEmpresas *)> drive)
    {
        // The handler is queued before Click, because the dialog opens and is answered inside it.
        // It records what was shown, lets drive change the list, and returns drive's result as the
        // dialog's.
        dialogs.modalHandlers.push_back([this, drive](QDialog *dlg) {
            auto *form = qobject_cast<TFrmEmpresas *>(dlg);
            EXPECT_NE(form, nullptr);
            shownTexts = form->texts();
            shownChecked = form->checkedTexts();
            return drive(form);
        });
        button.Click();
    }

    QList<qint16> codes() const
    {
        QList<qint16> out;
        // The codes of the kept companies, in collection order.
        for (int i = 0; i < button.Empresas().Count(); ++i)
            out << button.Empresas().Items(i)->CodEmpr;
        return out;
    }

    std::unique_ptr<TreeWorld> world;
    std::unique_ptr<PickerConnection> connection;
    test::ScriptedDialogs dialogs;
    TMultiProceso button;
    int afterClicks = 0;
    QStringList shownTexts, shownChecked;
};

QStringList trimmed(QStringList l)
{
    // List texts may carry padding, so they are compared trimmed.
    for (QString &s : l)
        s = s.trimmed();
    return l;
}

} // namespace

TEST_P(MultiProcesoTest, FirstUseAllCheckedThenExactlyTheChosen)
{
    click([](TFrmEmpresas *f) {
        EXPECT_EQ(f->windowTitle(), "Empresas");
        EXPECT_EQ(f->size(), QSize(453, 279));
        // Uncheck the middle one (MEDIO SAS).
        f->ChkEmpresas()->item(1)->setCheckState(Qt::Unchecked);
        return int(QDialog::Accepted);
    });
    // Items read "code. name" in name order, not code order, and on first use all start checked.
    EXPECT_EQ(trimmed(shownTexts), QStringList({"2. ALFA SA", "3. MEDIO SAS", "1. ZETA LTDA"}));
    EXPECT_EQ(shownChecked, shownTexts);
    // The kept collection follows the list's order: with MEDIO SAS unchecked, ALFA SA (2) comes
    // before ZETA LTDA (1).
    EXPECT_EQ(codes(), QList<qint16>({2, 1}));
    EXPECT_EQ(afterClicks, 1);

    // Index 1 is ZETA LTDA, since the collection is in name order.
    const MultiProceso::TEmpresa *zeta = button.Empresas().Items(1);
    EXPECT_EQ(zeta->NomEmpr.trimmed(), "ZETA LTDA");
    EXPECT_EQ(zeta->DirEmpr, "CALLE 1");
    EXPECT_DOUBLE_EQ(zeta->NitEmpr, 900123456.0);
    EXPECT_EQ(zeta->IniEmpr.trimmed(), "ZL");
    EXPECT_EQ(zeta->RifEmpr, "R1");
    EXPECT_EQ(zeta->NumSegu, "S1");
    EXPECT_EQ(zeta->NumInce, "I1");
    EXPECT_EQ(zeta->PaiEmpr, 57);
    EXPECT_EQ(zeta->TipEmpr, "PRI");
    const MultiProceso::TEmpresa *alfa = button.Empresas().Items(0); // nulls leave the defaults
    EXPECT_TRUE(alfa->DirEmpr.isEmpty());
    EXPECT_EQ(alfa->NitEmpr, 0.0);
    EXPECT_EQ(alfa->PaiEmpr, 0);

    // The next click shows exactly those two checked; unchecking one keeps the other.
    click([](TFrmEmpresas *f) {
        f->ChkEmpresas()->item(0)->setCheckState(Qt::Unchecked);
        return int(QDialog::Accepted);
    });
    // The list comes back with the kept companies checked and the rest unchecked.
    EXPECT_EQ(trimmed(shownChecked), QStringList({"2. ALFA SA", "1. ZETA LTDA"}));
    EXPECT_EQ(codes(), QList<qint16>({1}));

    // Cancel keeps the collection, even with everything unchecked.
    click([](TFrmEmpresas *f) {
        f->BtnLimpiar()->click();
        EXPECT_TRUE(f->checkedTexts().isEmpty());
        return int(QDialog::Rejected);
    });
    EXPECT_EQ(codes(), QList<qint16>({1}));
    // Every click so far fired OnAfterClick, the canceled one included.
    EXPECT_EQ(afterClicks, 3);

    // "Seleccionar Todas" then "&Aceptar": every company, in name order.
    click([](TFrmEmpresas *f) {
        f->BtnSeleccionar()->click();
        return int(QDialog::Accepted);
    });
    EXPECT_EQ(codes(), QList<qint16>({2, 3, 1}));
    // No message box was shown in this whole run.
    EXPECT_TRUE(test::messages(dialogs).isEmpty());
}

TEST_P(MultiProcesoTest, UserCodeIsOneQuotedLiteral)
{
    // The user code goes into the SQL as one literal with its quote doubled, and rows are ordered
    // by company name.
    EXPECT_EQ(TMultiProceso::companiesStatement("O'NEIL"),
              "select b.cod_empr, b.nom_empr, b.dir_empr, b.nit_empr, b.ini_empr, b.rif_empr, b.num_segu, b.num_ince, "
              "b.pai_empr, b.tip_enti from GN_UEMPR a, GN_EMPRE b where a.cod_empr = b.cod_empr and "
              "a.cod_usua = 'O''NEIL' order by b.nom_empr");
    button.setCodUsua("O'NEIL");
    click([](TFrmEmpresas *) { return int(QDialog::Accepted); });
    // Only O'NEIL's companies are listed, again in name order.
    EXPECT_EQ(trimmed(shownTexts), QStringList({"3. MEDIO SAS", "1. ZETA LTDA"}));
    EXPECT_EQ(codes(), QList<qint16>({3, 1}));
}

TEST_P(MultiProcesoTest, FailuresInsideTheClickAreShownAndTheClickCompletes)
{
    // Start from one chosen company, which no failure may lose.
    click([](TFrmEmpresas *f) {
        f->BtnLimpiar()->click();
        f->ChkEmpresas()->item(0)->setCheckState(Qt::Checked);
        return int(QDialog::Accepted);
    });
    ASSERT_EQ(codes(), QList<qint16>({2}));

    button.setCodUsua("SINEMP");
    button.Click();
    // Two dialogs so far: the first click's list and the box for a user with no companies, whose
    // click opens no list.
    ASSERT_EQ(dialogs.shown.size(), 2);
    EXPECT_EQ(dialogs.shown.last().kind, "messageBox");
    EXPECT_EQ(dialogs.shown.last().text, "Usuario No Tiene Permisos para alguna Empresa");
    EXPECT_EQ(dialogs.shown.last().caption, "Brisel HCM");
    EXPECT_EQ(dialogs.shown.last().flags, unsigned(MB_ICONERROR));
    // The earlier choice survives, and OnAfterClick still fires.
    EXPECT_EQ(codes(), QList<qint16>({2}));
    EXPECT_EQ(afterClicks, 2);

    // The failing server wraps the real one, so every fetch throws and the exception's text
    // reaches the box.
    PickerConnection broken(std::make_shared<FailingServer>(world->appServer));
    button.setRemoteServer(&broken);
    button.setCodUsua("MULTI");
    button.Click();
    EXPECT_EQ(dialogs.shown.last().caption, "Brisel HCM");
    EXPECT_TRUE(dialogs.shown.last().text.contains("conexión perdida")) << dialogs.shown.last().text.toStdString();
    EXPECT_EQ(codes(), QList<qint16>({2}));
    EXPECT_EQ(afterClicks, 3);
}

TEST_P(MultiProcesoTest, MissingConnectionOrUserRaisesWithoutAfterClick)
{
    struct Case {
        bool withConnection;
        QString user;
        QString message;
    };
    const QList<Case> cases = {
        {false, "MULTI", "Valor de la Propiedad \"Servidor Remoto\" No Válido"},
        {true, "", "Valor de la Propiedad \"Usuario\" No Válido"},
    };
    for (const Case &c : cases) {
        button.setRemoteServer(c.withConnection ? connection.get() : nullptr);
        button.setCodUsua(c.user);
        try {
            // Click() itself lets these checks escape as Exception, before any dialog and without
            // OnAfterClick.
            button.Click();
            ADD_FAILURE() << "no error for " << c.message.toStdString();
        } catch (const Exception &e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), c.message);
        }
    }
    EXPECT_EQ(afterClicks, 0);
    EXPECT_TRUE(dialogs.shown.isEmpty());
    // A press of the button shows the raised message instead.
    button.setRemoteServer(nullptr);
    // click(), a press of the button, shows the same message in a box instead of raising it.
    button.click();
    EXPECT_EQ(test::messages(dialogs), QStringList({"Valor de la Propiedad \"Servidor Remoto\" No Válido"}));
    EXPECT_EQ(afterClicks, 0);
}

// Names the two instances SQLite and PostgreSQL after their parameter.
INSTANTIATE_TEST_SUITE_P(Engines, MultiProcesoTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? std::string("PostgreSQL") : std::string("SQLite"); });
