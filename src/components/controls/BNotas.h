#pragma once
// The notes button of a data screen: a flat 28 x 28 tool button that opens the notes and alerts of
// the whole form, or of the current value of one field of a bound dataset. Its glyph tells whether
// such notes exist ("NOTAS" none, "NOTASB" some) and follows the dataset as the user scrolls and
// saves: the button takes the dataset's after-scroll and after-post events over, calls the handlers
// it found there first, and gives them back on rebinding and on destruction while the dataset still
// calls the button. Each click and each glyph refresh makes its own notes form or counter and frees
// it; nothing is cached between records.
#include "components/data/SDCOMConnection.h"
#include "platform/data/DataSet.h"

#include <QIcon>
#include <QPointer>
#include <QString>
#include <QToolButton>
#include <functional>
#include <memory>

class TBNotas : public QToolButton {
    Q_OBJECT
    Q_PROPERTY(SDCOMConnection *Servidor READ Servidor WRITE SetServidor)
    Q_PROPERTY(QString TituloForma READ TituloForma WRITE setTituloForma)
    Q_PROPERTY(QString Forma READ Forma WRITE setForma)
    Q_PROPERTY(QString Campo READ Campo WRITE setCampo)
    Q_PROPERTY(QString Usuario READ Usuario WRITE setUsuario)
    Q_PROPERTY(brisel::DataSet *DataSet READ DataSet WRITE SetDataset)
public:
    /// Flat, fixed at 28 x 28, showing the "NOTAS" glyph; no server, dataset or field yet.
    explicit TBNotas(QWidget *parent = nullptr);
    /// Gives a still-bound dataset back the handlers it had before binding, where it still calls
    /// this button.
    ~TBNotas() override;
    Q_DISABLE_COPY(TBNotas)

    /// The two glyphs, drawn in code: false = "NOTAS" (no notes), true = "NOTASB" (notes exist).
    static QIcon glyph(bool notesExist);
    /// Shows "NOTASB" (true) or "NOTAS" (false) and repaints. The ancestors call it with the answer
    /// of ExistenNotas after a company change.
    void setNotesExist(bool exist);
    /// Which glyph is shown.
    bool notesExist() const { return m_notesExist; }

    // ---- published properties
    /// Connection to the application server (not owned; watched). Assigns when different.
    SDCOMConnection *Servidor() const { return FSERVIDOR; }
    void SetServidor(SDCOMConnection *value);
    /// Title of the form: caption of the notes form's message boxes (and of the ancestors' own).
    QString TituloForma() const { return FTituloForma; }
    void setTituloForma(const QString &title) { FTituloForma = title; }
    /// Form name stored with each note.
    QString Forma() const { return FForma; }
    void setForma(const QString &name) { FForma = name; }
    /// Field of DataSet whose current value the notes belong to; empty for form-level notes.
    QString Campo() const { return FCampo; }
    void setCampo(const QString &name) { FCampo = name; }
    /// User code.
    QString Usuario() const { return FUsuario; }
    void setUsuario(const QString &user) { FUsuario = user; }
    /// Dataset whose field Campo is watched (not owned; watched). Nothing when it is the current one;
    /// otherwise the previous dataset gets its own handlers back and the new one is taken over.
    brisel::DataSet *DataSet() const { return FDataSet; }
    void SetDataset(brisel::DataSet *value);

    /// The screen's own click handler; runs first at every click and may stop it by throwing (the
    /// pending-changes check of the master forms). The exception reaches the caller of Click.
    std::function<void()> OnClick() const { return FOnClick; }
    void setOnClick(std::function<void()> handler) { FOnClick = std::move(handler); }

    // ---- operations
    /// The screen's OnClick, then the notes form of the form or of the field's current value, then
    /// the glyph from the count. Throws "La propiedad DataSet no ha sido asiganda." when Campo is set
    /// without a dataset, and the dataset's field-not-found error for an unknown Campo; the notes form
    /// is freed on every path.
    virtual void Click();
    /// Whether form-level notes visible to Usuario exist for Forma (whatever Campo holds). Does not
    /// change the glyph.
    bool ExistenNotas();
    /// The text of the watched field's current value through the process-wide format settings; empty
    /// for NULL. Throws the field-not-found error for an unknown Campo.
    QString RetornarValorCampo() const;

    /// The handlers installed on the bound dataset's after-scroll and after-post events: the kept
    /// handler first, then, for a non-NULL value of Campo, the glyph from the count (nothing more
    /// while Campo is empty).
    void BeforeScrollDataset(brisel::DataSet &dataSet);
    void AfterPostDataset(brisel::DataSet &dataSet);

private:
    struct Hook;

    void onClicked();
    void hook(brisel::DataSet *dataSet);
    void unhook();
    void refrescar(brisel::DataSet &dataSet);
    /// Counts the notes visible for (Usuario, Forma, campo, valor).
    bool contar(const QString &campo, const QString &valor);

    QPointer<SDCOMConnection> FSERVIDOR;
    QString FTituloForma;
    QString FForma;
    QString FCampo;
    QString FUsuario;
    QPointer<brisel::DataSet> FDataSet;
    std::shared_ptr<Hook> m_hook; ///< the kept handlers (FDataSetAfterScroll, FDataSetAfterPost)
    std::function<void()> FOnClick;
    bool m_notesExist = false;
};
