// Run-time translation of a small form and a data module from dictionary documents.
#include "components/data/BLngDefi.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using brisel::ClientDataSet;
using brisel::DataSource;
using brisel::FieldType;

namespace {

// A data-aware edit as the suite's controls publish it.
class FieldEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(QString DataField READ dataField WRITE setDataField)
    Q_PROPERTY(brisel::DataSource *DataSource READ dataSource WRITE setDataSource)
public:
    using QLineEdit::QLineEdit;
    // DataField and DataSource are published as Q_PROPERTY so they can be read by name at run
    // time. The form sets DataField to " nom_empl ", padded and in lower case, while the dataset's
    // field is NOM_EMPL, so a field entry must still lead from this edit to that field.
    QString dataField() const { return m_field; }
    void setDataField(const QString &f) { m_field = f; }
    brisel::DataSource *dataSource() const { return m_source; }
    void setDataSource(brisel::DataSource *s) { m_source = s; }
private:
    QString m_field;
    // Stays null until the form links the edit to its DataSource; the edit does not own the
    // source, which the form deletes as its child.
    brisel::DataSource *m_source = nullptr;
};

// A component of our own with a caption, a hint and a list published as properties.
class Captioned : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ caption WRITE setCaption)
    Q_PROPERTY(QString Hint READ hint WRITE setHint)
    Q_PROPERTY(QStringList Titulos READ titulos WRITE setTitulos)
public:
    using QWidget::QWidget;
    // Caption, Hint and Titulos are plain stores behind published properties; the first test
    // expects all three, and each string of the Titulos list on its own, to come back translated.
    QString caption() const { return m_caption; }
    void setCaption(const QString &c) { m_caption = c; }
    QString hint() const { return m_hint; }
    void setHint(const QString &h) { m_hint = h; }
    QStringList titulos() const { return m_titulos; }
    void setTitulos(const QStringList &t) { m_titulos = t; }
private:
    QString m_caption, m_hint;
    QStringList m_titulos;
};

// A list of our own whose items are replaced as a whole, which loses the selection.
class CodeList : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QStringList Items READ items WRITE setItems)
    Q_PROPERTY(int ItemIndex READ itemIndex WRITE setItemIndex)
public:
    using QWidget::QWidget;
    QStringList items() const { return m_items; }
    // Replacing the list resets the index to -1, so anything that writes Items back loses the
    // selection unless it puts ItemIndex back afterwards; the list test sets index 1 and expects 1
    // after translation.
    void setItems(const QStringList &l) { m_items = l; m_index = -1; }
    int itemIndex() const { return m_index; }
    void setItemIndex(int i) { m_index = i; }
private:
    QStringList m_items;
    int m_index = -1;
};

using Pairs = QList<QPair<QString, QString>>;

// Builds one dictionary section: a "traducciones" array with one {original, traducido} object per
// pair, in the given order, so a test can place a repeated key after an earlier one.
QJsonObject section(const Pairs &pairs)
{
    QJsonArray a;
    for (const auto &p : pairs)
        a.append(QJsonObject{{QStringLiteral("original"), p.first}, {QStringLiteral("traducido"), p.second}});
    return QJsonObject{{QStringLiteral("traducciones"), a}};
}

// Assembles a dictionary document from up to three sections, texto, campo and etiqueta. An empty
// list leaves its section out entirely, which is how tests build documents with no field or label
// section; an all-empty call yields an empty JSON object.
QString document(const Pairs &texto, const Pairs &campo = {}, const Pairs &etiqueta = {})
{
    QJsonObject doc;
    if (!texto.isEmpty())
        doc.insert(QStringLiteral("texto"), section(texto));
    if (!campo.isEmpty())
        doc.insert(QStringLiteral("campo"), section(campo));
    if (!etiqueta.isEmpty())
        doc.insert(QStringLiteral("etiqueta"), section(etiqueta));
    return QString::fromUtf8(QJsonDocument(doc).toJson());
}

// The smallest form that shows each kind of text.
struct Form {
    // form owns every widget, the dataset, the data source and the translator through Qt
    // parenting; the members below are non-owning pointers into that tree, valid for the Form's
    // lifetime.
    QWidget form;
    QPushButton *guardar;
    QLabel *lblNombre;
    FieldEdit *edtNombre;
    QComboBox *cmbEstado;
    QGroupBox *grpDatos;
    QTabWidget *tabs;
    QWidget *pagGeneral;
    QAction *actBorrar;
    Captioned *propio;
    ClientDataSet *dataSet;
    DataSource *source;
    TBLngDefi *translator;

    Form()
    {
        form.setObjectName(QStringLiteral("FrmPrueba"));
        form.setWindowTitle(QStringLiteral("Empleados"));
        auto *layout = new QVBoxLayout(&form);
        grpDatos = new QGroupBox(QStringLiteral("Datos"), &form);
        layout->addWidget(grpDatos);
        auto *inner = new QVBoxLayout(grpDatos);
        // The blanks around the text let tests check both that matching ignores them and that a
        // text with no entry keeps them exactly.
        guardar = new QPushButton(QStringLiteral("  guardar "), grpDatos); // nested: still the form's
        guardar->setObjectName(QStringLiteral("BtnGuardar"));
        guardar->setToolTip(QStringLiteral("Guarda el registro"));
        inner->addWidget(guardar);
        lblNombre = new QLabel(QStringLiteral("Nombre:"), grpDatos);
        edtNombre = new FieldEdit(grpDatos);
        edtNombre->setObjectName(QStringLiteral("EdtNombre"));
        // Lower case and padded, unlike the field name NOM_EMPL; the field-entry test expects the
        // edit to be matched to that field anyway.
        edtNombre->setDataField(QStringLiteral(" nom_empl "));
        // The buddy link is how a field entry reaches this label: the field test expects lblNombre
        // to take the field's translated label, because its buddy edit is bound to NOM_EMPL.
        lblNombre->setBuddy(edtNombre);
        inner->addWidget(lblNombre);
        inner->addWidget(edtNombre);
        cmbEstado = new QComboBox(&form);
        cmbEstado->setObjectName(QStringLiteral("CmbEstado"));
        cmbEstado->addItems({QStringLiteral("Activo"), QStringLiteral("Retirado"), QStringLiteral("Suspendido")});
        // Selecting the last item lets tests check that rewriting item texts keeps the current
        // index at 2.
        cmbEstado->setCurrentIndex(2);
        layout->addWidget(cmbEstado);
        tabs = new QTabWidget(&form);
        // Created without a parent; addTab reparents it into the tab widget, so the form still
        // owns it.
        pagGeneral = new QWidget;
        tabs->addTab(pagGeneral, QStringLiteral("General"));
        layout->addWidget(tabs);
        actBorrar = new QAction(QStringLiteral("Borrar"), &form);
        propio = new Captioned(&form);
        propio->setObjectName(QStringLiteral("Propio"));
        propio->setCaption(QStringLiteral("Salario"));
        propio->setHint(QStringLiteral("Salario básico"));
        propio->setTitulos({QStringLiteral("Código"), QStringLiteral("Nombre")});

        dataSet = new ClientDataSet(&form);
        // NOM_EMPL gets a display label of its own, which plain-text entries translate; COD_EMPL
        // gets none, and the first test expects its label to read as its field name and stay
        // untouched.
        dataSet->addField(QStringLiteral("NOM_EMPL"), FieldType::String, 40)->setDisplayLabel(QStringLiteral("Nombre"));
        dataSet->addField(QStringLiteral("COD_EMPL"), FieldType::Integer);
        source = new DataSource(&form);
        source->setDataSet(dataSet);
        // Links the edit to the dataset through the source, completing the path from the edit's
        // DataField to a field.
        edtNombre->setDataSource(source);

        // Parented to form like every other component, so it is destroyed with the form; later
        // tests add a second translator the same way.
        translator = new TBLngDefi(&form);
        translator->setObjectName(QStringLiteral("BLngDefiBrisel"));
    }

    // Loads the document, then applies it to the whole form; the text must be set before Translate
    // runs, and repeating the call with the same text is expected to change nothing.
    void translate(const QString &json)
    {
        translator->SetJsonText(json);
        translator->Translate(&form);
    }
    // Reads a field's display label; findField's result is used directly, so the name must be one
    // of the two fields added above.
    QString label(const char *field) const { return dataSet->findField(QString::fromLatin1(field))->displayLabel(); }
};

} // namespace

// Keys are expected to match with case and surrounding blanks ignored, and a repeated key to keep
// its last translation, trimmed.
TEST(TBLngDefi, PlainTextsMatchWithoutCaseOrBlanksAndTheLastPairWins)
{
    Form f;
    f.translate(document({{QStringLiteral("GUARDAR"), QStringLiteral("Save (old)")},
                          {QStringLiteral(" Guardar  "), QStringLiteral("  Save ")},
                          {QStringLiteral("guarda el registro"), QStringLiteral("Saves the record")},
                          {QStringLiteral("datos"), QStringLiteral("Data")},
                          {QStringLiteral("general"), QStringLiteral("Main")},
                          {QStringLiteral("borrar"), QStringLiteral("Delete")},
                          {QStringLiteral("salario"), QStringLiteral("Salary")},
                          {QStringLiteral("salario básico"), QStringLiteral("Base salary")},
                          {QStringLiteral("código"), QStringLiteral("Code")},
                          {QStringLiteral("empleados"), QStringLiteral("Employees")},
                          {QStringLiteral("nombre"), QStringLiteral("Name")}}));

    // Worked case: the design text "  guardar " matches both "GUARDAR" and " Guardar  "; the later
    // pair wins and its "  Save " is trimmed to "Save".
    EXPECT_EQ(f.guardar->text(), u"Save");
    EXPECT_EQ(f.guardar->toolTip(), u"Saves the record");
    EXPECT_EQ(f.grpDatos->title(), u"Data");
    EXPECT_EQ(f.tabs->tabText(0), u"Main");
    EXPECT_EQ(f.actBorrar->text(), u"Delete");
    EXPECT_EQ(f.actBorrar->toolTip(), u"Delete"); // no hint of its own: follows the text
    EXPECT_EQ(f.propio->caption(), u"Salary");
    EXPECT_EQ(f.propio->hint(), u"Base salary");
    // Each string of the list is looked up on its own: "Código" and "Nombre" become "Code" and
    // "Name".
    EXPECT_EQ(f.propio->titulos(), (QStringList{QStringLiteral("Code"), QStringLiteral("Name")}));
    EXPECT_EQ(f.label("NOM_EMPL"), u"Name");        // by its display label
    EXPECT_EQ(f.label("COD_EMPL"), u"COD_EMPL");
    EXPECT_EQ(f.lblNombre->text(), u"Nombre:");     // "Nombre:" is not "Nombre"
    EXPECT_EQ(f.form.windowTitle(), u"Empleados");  // the owner itself is not among its components
    // The plain-text dictionary is keyed in upper case without blanks, so the repeated pair left a
    // single entry, "GUARDAR", holding the last translation.
    EXPECT_EQ(f.translator->TextoPlano().value(QStringLiteral("GUARDAR")).TRA_DUCC, u"Save");
    // An entry serialises to an object with its translation under TRA_DUCC and nothing else.
    EXPECT_EQ(f.translator->TextoPlano().value(QStringLiteral("GUARDAR")).ToJson(), u"{\"TRA_DUCC\":\"Save\"}");
}

TEST(TBLngDefi, ListsKeepTheirSelectedIndex)
{
    Form f;
    // Added to the form after the Form constructor ran; it is still expected to be translated, as
    // is the CodeList below.
    QListWidget list(&f.form);
    list.addItems({QStringLiteral("Activo"), QStringLiteral("Retirado")});
    list.setCurrentRow(1);
    CodeList codes(&f.form);
    codes.setItems({QStringLiteral("Retirado"), QStringLiteral("Activo")});
    codes.setItemIndex(1);
    f.translate(document({{QStringLiteral("activo"), QStringLiteral("Active")},
                          {QStringLiteral("suspendido"), QStringLiteral("Suspended")}}));
    // Only items with an entry change: "Retirado" has none and keeps its design text.
    EXPECT_EQ(f.cmbEstado->itemText(0), u"Active");
    EXPECT_EQ(f.cmbEstado->itemText(1), u"Retirado");
    EXPECT_EQ(f.cmbEstado->itemText(2), u"Suspended");
    EXPECT_EQ(f.cmbEstado->currentIndex(), 2);
    EXPECT_EQ(list.item(0)->text(), u"Active");
    EXPECT_EQ(list.currentRow(), 1);
    // CodeList loses its index whenever Items is written, so the expected index 1 shows that
    // ItemIndex is put back after the items are replaced.
    EXPECT_EQ(codes.items(), (QStringList{QStringLiteral("Retirado"), QStringLiteral("Active")}));
    EXPECT_EQ(codes.itemIndex(), 1);
}

TEST(TBLngDefi, FieldEntriesSetTheLabelAndTheLabelOfTheFieldsControl)
{
    Form f;
    // Only a campo section: the key "nom_empl" names the field NOM_EMPL, not a text, so plain
    // texts such as the button's stay as designed.
    f.translate(document({}, {{QStringLiteral("nom_empl"), QStringLiteral("Employee name")}}));
    EXPECT_EQ(f.label("NOM_EMPL"), u"Employee name");
    // The edit's buddy label follows its field's new label, not any text entry.
    EXPECT_EQ(f.lblNombre->text(), u"Employee name");
    EXPECT_EQ(f.guardar->text(), u"  guardar ");

    // A data module: its data source leads to the dataset.
    QObject module;
    ClientDataSet ds(&module);
    ds.addField(QStringLiteral("VAL_SALA"), FieldType::Float)->setDisplayLabel(QStringLiteral("Salario"));
    DataSource src(&module);
    src.setDataSet(&ds);
    // Stack objects parented to module are destroyed before it, in reverse order, each leaving its
    // parent's child list first, so module never deletes them.
    TBLngDefi t(&module);
    t.SetJsonText(document({{QStringLiteral("salario"), QStringLiteral("Salary")}}));
    t.Translate(&module);
    // The design label "Salario" was matched by the plain-text entry "salario", although module
    // holds no widgets at all.
    EXPECT_EQ(ds.findField(QStringLiteral("VAL_SALA"))->displayLabel(), u"Salary");
}

TEST(TBLngDefi, LabelKeysOfControles)
{
    Form f;
    // Controles holds per-control bindings whose keys are looked up in the etiqueta section; Add
    // appends a new item.
    TBLngGdControlItem *onButton = f.translator->Controles()->Add();
    onButton->setControl(f.guardar);
    // Padded lower-case key; the document's "LBL_GUARDAR" is expected to match it anyway.
    onButton->setEtiqueta(QStringLiteral(" lbl_guardar "));
    TBLngGdControlItem *onEdit = f.translator->Controles()->Add();
    onEdit->setControl(f.edtNombre); // no caption: the key goes to its hint
    TBLngGdControlItem *onCombo = f.translator->Controles()->Add();
    onCombo->setControl(f.cmbEstado);
    // One key per combo item, by position: only "est_r" has an entry, so only item 1 changes.
    onCombo->setStrings({QStringLiteral("est_a"), QStringLiteral("est_r"), QStringLiteral("est_s")});
    TBLngGdControlItem *inactive = f.translator->Controles()->Add();
    inactive->setControl(f.grpDatos);
    inactive->setEtiqueta(QStringLiteral("lbl_datos"));
    inactive->setActivo(false);
    // Three of the four items count, because the item for grpDatos was switched off.
    EXPECT_EQ(f.translator->Controles()->CountActivos(), 3);
    // With no key set, an item's Etiqueta is expected to be its control's object name, so
    // "edtnombre" in the document matches it.
    EXPECT_EQ(onEdit->Etiqueta(), u"EdtNombre");
    // Owner is expected to be the control's parent, the group box, not the form.
    EXPECT_EQ(onEdit->Owner(), f.grpDatos);

    f.translate(document({{QStringLiteral("datos"), QStringLiteral("Data")}}, {},
                         {{QStringLiteral("LBL_GUARDAR"), QStringLiteral("Store")},
                          {QStringLiteral("edtnombre"), QStringLiteral("Type the name")},
                          {QStringLiteral("est_r"), QStringLiteral("Retired")},
                          {QStringLiteral("lbl_datos"), QStringLiteral("Not this")}}));
    EXPECT_EQ(f.guardar->text(), u"Store");
    EXPECT_EQ(f.guardar->toolTip(), u"Guarda el registro"); // the key went to the caption
    EXPECT_EQ(f.edtNombre->toolTip(), u"Type the name");
    EXPECT_EQ(f.cmbEstado->itemText(1), u"Retired");
    EXPECT_EQ(f.cmbEstado->itemText(0), u"Activo");
    // Rewriting item texts keeps the selected index.
    EXPECT_EQ(f.cmbEstado->currentIndex(), 2);
    EXPECT_EQ(f.grpDatos->title(), u"Data"); // plain text only: the inactive entry gave nothing

    // Without an etiqueta section the bindings do nothing; the rest still applies.
    Form g;
    g.translator->Controles()->Add()->setControl(g.guardar);
    // The only binding has the key BtnGuardar, and "btnguardar" sits in the campo section, not in
    // etiqueta, so the binding gets nothing from it.
    g.translate(document({{QStringLiteral("datos"), QStringLiteral("Data")}}, {{QStringLiteral("btnguardar"), QStringLiteral("x")}}));
    EXPECT_EQ(g.guardar->text(), u"  guardar ");
    EXPECT_EQ(g.grpDatos->title(), u"Data");
}

TEST(TBLngDefi, DocumentsThatDoNotReadChangeNothing)
{
    // Three unreadable inputs: a truncated object, a top-level array and text that is not JSON.
    const QString bad[] = {QStringLiteral("{\"texto\": "), QStringLiteral("[1,2]"), QStringLiteral("no es json")};
    for (const QString &json : bad) {
        SCOPED_TRACE(json.toStdString());
        Form f;
        EXPECT_NO_THROW(f.translate(json));
        // Unreadable but non-blank text is still expected to count as read; only blank text,
        // checked at the end, does not.
        EXPECT_TRUE(f.translator->DocumentRead());
        EXPECT_EQ(f.guardar->text(), u"  guardar ");
        EXPECT_TRUE(f.translator->TextoPlano().isEmpty());

        // After a good document, a bad one keeps the good one's texts and dictionaries.
        f.translate(document({{QStringLiteral("datos"), QStringLiteral("Data")}}));
        f.translate(json);
        EXPECT_EQ(f.grpDatos->title(), u"Data");
        // The one entry, "DATOS", survives the bad document.
        EXPECT_EQ(f.translator->TextoPlano().size(), 1);
    }
    Form blank;
    blank.translate(QStringLiteral("   "));
    // Blank text is expected not to count as read, unlike the malformed texts above.
    EXPECT_FALSE(blank.translator->DocumentRead());
}

TEST(TBLngDefi, AnotherLanguageReplacesTheFirstButKeepsWhatTheProgramSet)
{
    Form f;
    const QString english = document({{QStringLiteral("datos"), QStringLiteral("Data")},
                                      {QStringLiteral("guardar"), QStringLiteral("Save")},
                                      {QStringLiteral("activo"), QStringLiteral("Active")},
                                      {QStringLiteral("general"), QStringLiteral("Main")}},
                                     {{QStringLiteral("nom_empl"), QStringLiteral("Name")}});
    const QString french = document({{QStringLiteral("datos"), QStringLiteral("Données")},
                                     {QStringLiteral("guardar"), QStringLiteral("Enregistrer")},
                                     {QStringLiteral("general"), QStringLiteral("Général")}},
                                    {{QStringLiteral("nom_empl"), QStringLiteral("Nom")}});
    f.translate(english);
    ASSERT_EQ(f.grpDatos->title(), u"Data");
    ASSERT_EQ(f.cmbEstado->itemText(0), u"Active");

    f.tabs->setTabText(0, QStringLiteral("Resumen")); // set by the program in between
    f.translate(english);                             // the same document again: nothing re-read
    EXPECT_EQ(f.tabs->tabText(0), u"Resumen");

    // A different document: each design text is translated afresh, and texts the new document has
    // no entry for revert to the design.
    f.translate(french);
    EXPECT_EQ(f.grpDatos->title(), u"Données");
    EXPECT_EQ(f.guardar->text(), u"Enregistrer");
    EXPECT_EQ(f.cmbEstado->itemText(0), u"Activo"); // no French entry: back to the design
    EXPECT_EQ(f.cmbEstado->currentIndex(), 2);
    // The field label and its buddy label both follow the campo section of the new document.
    EXPECT_EQ(f.label("NOM_EMPL"), u"Nom");
    EXPECT_EQ(f.lblNombre->text(), u"Nom");
    // The tab text "Resumen" was set by the program, so it no longer matches the design "General"
    // and the French "general" entry is expected to leave it alone.
    EXPECT_EQ(f.tabs->tabText(0), u"Resumen");
}

TEST(TBLngDefi, TwoTranslatorsOnOneFormLeadBackToTheDesign)
{
    Form f;
    auto *own = new TBLngDefi(&f.form);
    own->Controles()->Add()->setControl(f.guardar); // key "BtnGuardar"
    const QString es = document({{QStringLiteral("guardar"), QStringLiteral("Save")}}, {},
                                {{QStringLiteral("btnguardar"), QStringLiteral("Save record")}});
    const QString fr = document({{QStringLiteral("guardar"), QStringLiteral("Enregistrer")}});
    // Each round loads both translators with the same document and runs them in turn; the second
    // document has no etiqueta section, so own's binding gives nothing in that round.
    for (const QString &doc : {es, fr}) {
        f.translator->SetJsonText(doc);
        own->SetJsonText(doc);
        f.translator->Translate(&f.form);
        own->Translate(&f.form);
    }
    // The result comes from the design "  guardar " through fr's plain entry, not from whatever
    // the es round left on the button.
    EXPECT_EQ(f.guardar->text(), u"Enregistrer");
}

TEST(TBLngDefi, ATranslationNeverRunsOverATranslation)
{
    // A document whose translations are themselves keys: each text must be translated from its design.
    Form f;
    auto *own = new TBLngDefi(&f.form);
    // Each translation is itself a key, so translating "Data" again would give "Données";
    // expecting "Data" in both rounds and from both translators shows each text is looked up by
    // its design value.
    const QString doc = document({{QStringLiteral("Datos"), QStringLiteral("Data")},
                                  {QStringLiteral("Data"), QStringLiteral("Données")},
                                  {QStringLiteral("Nombre"), QStringLiteral("Name")},
                                  {QStringLiteral("Name"), QStringLiteral("Nom")},
                                  {QStringLiteral("Activo"), QStringLiteral("Active")},
                                  {QStringLiteral("Active"), QStringLiteral("Actif")},
                                  {QStringLiteral("Salario"), QStringLiteral("Salary")},
                                  {QStringLiteral("Salary"), QStringLiteral("Salaire")}});
    f.translator->SetJsonText(doc);
    own->SetJsonText(doc);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        f.translator->Translate(&f.form);
        own->Translate(&f.form);
        EXPECT_EQ(f.grpDatos->title(), u"Data");
        EXPECT_EQ(f.label("NOM_EMPL"), u"Name");
        EXPECT_EQ(f.cmbEstado->itemText(0), u"Active");
        EXPECT_EQ(f.propio->caption(), u"Salary");
    }
}

TEST(TBLngDefi, AnEmptyDocumentPutsTheDesignBack)
{
    const QString english = document({{QStringLiteral("datos"), QStringLiteral("Data")},
                                      {QStringLiteral("guardar"), QStringLiteral("Save")},
                                      {QStringLiteral("activo"), QStringLiteral("Active")},
                                      {QStringLiteral("general"), QStringLiteral("Main")}},
                                     {{QStringLiteral("nom_empl"), QStringLiteral("Name")}});
    // Four empty forms: a null string, blanks, an empty object and an object whose texto section
    // is empty; each is expected to put every translated text back to its design.
    const QString empties[] = {QString(), QStringLiteral("  "), QStringLiteral("{}"), QStringLiteral("{\"texto\":{}}")};
    for (const QString &empty : empties) {
        SCOPED_TRACE(empty.toStdString());
        Form f;
        f.translate(english);
        ASSERT_EQ(f.guardar->text(), u"Save");
        f.tabs->setTabText(0, QStringLiteral("Resumen")); // set by the program in between: stays
        f.translate(empty);
        EXPECT_EQ(f.grpDatos->title(), u"Datos");
        EXPECT_EQ(f.guardar->text(), u"  guardar ");
        EXPECT_EQ(f.cmbEstado->itemText(0), u"Activo");
        EXPECT_EQ(f.cmbEstado->currentIndex(), 2);
        // The field label and its buddy label return to their design texts, "Nombre" and
        // "Nombre:".
        EXPECT_EQ(f.label("NOM_EMPL"), u"Nombre");
        EXPECT_EQ(f.lblNombre->text(), u"Nombre:");
        EXPECT_EQ(f.tabs->tabText(0), u"Resumen");
        // The empty document also clears the plain-text dictionary.
        EXPECT_TRUE(f.translator->TextoPlano().isEmpty());

        // The same language again translates as the first time.
        f.translate(english);
        // Because the empty document came in between, the English document is applied again,
        // whereas repeating it directly changes nothing.
        EXPECT_EQ(f.guardar->text(), u"Save");
    }
}

TEST(TBLngDefi, RegisteredTextSourcesJoinThePlainTextPass)
{
    Form f;
    QString memo = QStringLiteral(" Total empleados ");
    // RegisterTextSource is static; the callback is expected to be asked for extra text slots of
    // the components and answers here only for propio. The returned handle is what removes it
    // again.
    const int handle = TBLngDefi::RegisterTextSource([&](QObject *c) -> QList<TBLngDefi::TextSlot> {
        if (c != f.propio)
            return {};
        // The slot names its object and a label and reads and writes the text through two lambdas
        // holding memo by reference; " Total empleados " matches "total empleados" once trimmed
        // and compared without case.
        return {{c, QStringLiteral("Memo1"), [&] { return memo; }, [&](const QString &t) { memo = t; }}};
    });
    f.translate(document({{QStringLiteral("total empleados"), QStringLiteral("Employees in total")}}));
    // Removed before f and memo go out of scope, so no later test reaches a callback holding
    // references to them.
    TBLngDefi::RemoveTextSource(handle);
    EXPECT_EQ(memo, u"Employees in total");
}

TEST(TBLngDefi, ControlItems)
{
    QWidget owner;
    QPushButton button(&owner);
    button.setObjectName(QStringLiteral("BtnSalir"));
    TBLngDefi t(&owner);
    TBLngGdControlList *list = t.Controles();
    // The collection's owner is the translator that created it.
    EXPECT_EQ(list->CollectionOwner(), &t);
    TBLngGdControlItem *a = list->Add();
    // Insert(0) places b before a, so a now sits at index 1.
    TBLngGdControlItem *b = list->Insert(0);
    EXPECT_EQ(list->Items(0), b);
    EXPECT_EQ(a->GetDisplayName(), u"Control 1");
    a->setControl(&button);
    // With a control and no key, the name shows the default key, the control's object name,
    // followed by that name in brackets.
    EXPECT_EQ(a->GetDisplayName(), u"BtnSalir (BtnSalir)");
    a->setEtiqueta(QStringLiteral("  "));
    // A blank key is expected to drop the bracketed part and show the control's name alone.
    EXPECT_EQ(a->GetDisplayName(), u"BtnSalir");
    a->setEtiqueta(QStringLiteral("lbl_salir"));
    EXPECT_EQ(a->GetDisplayName(), u"lbl_salir (BtnSalir)");
    a->setControl(nullptr);
    // Clearing the control keeps both the explicit key and the owner found earlier.
    EXPECT_EQ(a->Etiqueta(), u"lbl_salir");
    EXPECT_EQ(a->Owner(), &owner);

    a->setControl(&button);
    list->setItems(0, a); // copies only the control
    EXPECT_EQ(b->Control(), &button);
    // b has no key of its own, so its Etiqueta falls back to the copied control's object name.
    EXPECT_EQ(b->Etiqueta(), u"BtnSalir");
    QObject other;
    // Assigning from an object that is not a control item throws ConvertError; an index past the
    // two items throws ListIndexError.
    EXPECT_THROW(b->Assign(&other), brisel::ConvertError);
    EXPECT_THROW(list->Items(5), brisel::ListIndexError);
    list->Delete(0);
    EXPECT_EQ(list->Count(), 1);
    // Deleting b moves a down to index 0.
    EXPECT_EQ(a->Index(), 0);
}

#include "test_blngdefi.moc"
