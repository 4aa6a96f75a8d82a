#pragma once
// Run-time translation of the texts of a form or a data module from a dictionary document (JSON) with
// three sections: `texto` (keyed by the text a caption, hint, list item or field label shows), `campo`
// (keyed by a field name) and `etiqueta` (keyed by the label key that an entry of `Controles` gives to a
// control). Keys match without regard to case or surrounding blanks.
//
// A translator reads its document at the first translation. When another document is handed to it
// later (a company with another language), it puts back the designed texts it had changed, where they
// still show what it wrote, and translates with the new one; an empty document (or none) puts them
// back and translates nothing. A document that does not parse changes nothing.
//
// A translation always starts from the designed text: a text that a translator wrote is looked up by
// the text it replaced, so translating again, or with a second translator, never chains translations.
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

class TBLngOwnedCollection;

/// One translation of a dictionary.
class TBLanguage {
public:
    QString TRA_DUCC;
    /// The entry as a JSON object text ({"TRA_DUCC":"..."}).
    QString ToJson() const;
};

/// An item of the translator's collections: only active items take part.
class TBLngCollectionItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool Activo READ Activo WRITE setActivo STORED true)

public:
    explicit TBLngCollectionItem(TBLngOwnedCollection *collection = nullptr);
    ~TBLngCollectionItem() override;

    bool Activo() const { return FActivo; }
    void setActivo(bool on) { FActivo = on; }
    TBLngOwnedCollection *Collection() const;
    /// Position in its collection; -1 when in none.
    int Index() const;
    /// The name the form designer shows.
    virtual QString GetDisplayName() const;
    /// Copies another item; the base class knows no item to copy from and raises brisel::ConvertError.
    virtual void Assign(const QObject *source);

private:
    bool FActivo = true;
};

/// A collection owned by a component, freed with it.
class TBLngOwnedCollection : public QObject {
    Q_OBJECT

public:
    ~TBLngOwnedCollection() override;

    /// The component that owns the collection.
    QObject *CollectionOwner() const { return m_owner; }
    int Count() const { return int(m_items.size()); }
    /// Number of items whose Activo is true.
    int CountActivos() const;
    void Delete(int index);
    void Clear();

protected:
    explicit TBLngOwnedCollection(QObject *owner);
    virtual TBLngCollectionItem *CreateItem() = 0;
    TBLngCollectionItem *AddItem();
    TBLngCollectionItem *InsertItem(int index);
    TBLngCollectionItem *ItemAt(int index) const;

private:
    friend class TBLngCollectionItem;
    QPointer<QObject> m_owner;
    QList<TBLngCollectionItem *> m_items;
};

/// Binds a control to a label key of the document and, for lists, its items to item keys.
class TBLngGdControlItem : public TBLngCollectionItem {
    Q_OBJECT
    Q_PROPERTY(QWidget *Control READ Control WRITE setControl)
    Q_PROPERTY(QString Etiqueta READ Etiqueta WRITE setEtiqueta)
    Q_PROPERTY(QStringList Strings READ Strings WRITE setStrings)

public:
    explicit TBLngGdControlItem(TBLngOwnedCollection *collection = nullptr);
    ~TBLngGdControlItem() override;

    QWidget *Control() const;
    /// Sets the control; a blank label key becomes the control's name, and the item's owner the
    /// control's owner. No control clears the binding and keeps the rest.
    void setControl(QWidget *control);
    QString Etiqueta() const { return FEtiqueta; }
    void setEtiqueta(const QString &key) { FEtiqueta = key; }
    QStringList Strings() const { return FStrings; }
    void setStrings(const QStringList &lines) { FStrings = lines; }
    /// The control's owner when a control is set (and remembered), else the stored owner.
    QObject *Owner() const;
    void setOwner(QObject *owner) { FOwner = owner; }

    /// "Control n" without a control; the control's name; "key (name)" when the key is not blank.
    QString GetDisplayName() const override;
    /// From another control item copies only Control; anything else as the base class.
    void Assign(const QObject *source) override;

private:
    QPointer<QWidget> FControl;
    QString FEtiqueta;
    QStringList FStrings;
    mutable QPointer<QObject> FOwner;
};

class TBLngGdControlList : public TBLngOwnedCollection {
    Q_OBJECT

public:
    explicit TBLngGdControlList(QObject *AOwner);
    ~TBLngGdControlList() override;

    TBLngGdControlItem *Add();
    TBLngGdControlItem *Insert(int Index);
    TBLngGdControlItem *Items(int Index) const;
    /// Copies `value` into the item at Index (the platform's indexed write).
    void setItems(int Index, const TBLngGdControlItem *value);

protected:
    TBLngCollectionItem *CreateItem() override;
};

class TBLngDefi : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString JsonText READ JsonText WRITE SetJsonText)
    Q_PROPERTY(TBLngGdControlList *Controles READ Controles WRITE setControles)
    Q_DISABLE_COPY(TBLngDefi)

public:
    explicit TBLngDefi(QObject *AOwner = nullptr);
    ~TBLngDefi() override;

    QString JsonText() const { return FStJsonText; }
    /// Stores the document text; it is read at the next translation.
    void SetJsonText(const QString &text) { FStJsonText = text; }
    TBLngGdControlList *Controles() const { return FControles; }
    /// Replaces the items of Controles by copies of the given collection's items.
    void setControles(TBLngGdControlList *value);

    /// Translates the components the form or data module owns. Raises what a property write raises;
    /// failures while changing item lists are ignored.
    void Translate(QWidget *aForm);
    void Translate(QObject *aDataModule);

    /// Whether a document has been read (successfully or not).
    bool DocumentRead() const { return FBoDiccionarios; }
    /// The parsed document (empty until one is read).
    QJsonObject Document() const { return FJsOLanguage; }
    /// The dictionaries read from the document, by upper-case key.
    const QHash<QString, TBLanguage> &TextoPlano() const { return FDcTextoPlano; }
    const QHash<QString, TBLanguage> &Campos() const { return FDcCampos; }
    const QHash<QString, TBLanguage> &Etiquetas() const { return FDcEtiquetas; }

    /// A text outside the widgets that the plain-text pass may translate, such as a memo of a report.
    struct TextSlot {
        QObject *target = nullptr;               ///< the object holding the text (its lifetime bounds the slot)
        QString id;                              ///< names the text within the target
        std::function<QString()> read;
        std::function<void(const QString &)> write;
    };
    /// Gives the extra texts of a component (none for components it does not know).
    using TextSource = std::function<QList<TextSlot>(QObject *component)>;
    /// Adds a source of extra texts for every translator; returns a handle for RemoveTextSource.
    static int RegisterTextSource(TextSource source);
    static void RemoveTextSource(int handle);

private:
    void InternalTranslate(QObject *owner);
    void ReadDocument();
    void LlenarDiccionarios(QHash<QString, TBLanguage> &dictionary, const QString &section);
    void Traduccion(QObject *owner, const QHash<QString, TBLanguage> &dictionary, const QString &mode);

    TBLngGdControlList *FControles;
    QString FStJsonText;
    QJsonObject FJsOLanguage;
    QHash<QString, TBLanguage> FDcTextoPlano;
    QHash<QString, TBLanguage> FDcCampos;
    QHash<QString, TBLanguage> FDcEtiquetas;
    bool FBoDiccionarios = false;
    QString m_readText; ///< the text the current dictionaries (or the last failed parse) came from
};
