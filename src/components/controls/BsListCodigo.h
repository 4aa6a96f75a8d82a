#pragma once
// A list box that shows readable texts while the program works with codes: row i shows Items[i],
// Codigos[i] is the value the program uses (same rules as TBsCmbCodigo).
#include <QListWidget>
#include <QStringList>

#include <functional>

class TBsListCodigo : public QListWidget {
    Q_OBJECT
    Q_PROPERTY(QStringList Items READ Items WRITE setItems)
    Q_PROPERTY(QStringList Codigos READ Codigos WRITE setCodigos)
public:
    explicit TBsListCodigo(QWidget *parent = nullptr);
    Q_DISABLE_COPY(TBsListCodigo)

    QStringList Items() const;
    /// Replaces the rows (the codes stay as they are).
    void setItems(const QStringList &items);
    const QStringList &Codigos() const { return m_codigos; }
    /// Copies `codigos`.
    void setCodigos(const QStringList &codigos) { m_codigos = codigos; }

    /// Codigos[index]; throws brisel::ListIndexError "List index out of bounds (index)" when there is none.
    QString codigo(int index) const;
    /// The code of the current row (throws as codigo() when there is none).
    QString codigoActual() const { return codigo(currentRow()); }
    /// Index of the first row whose code is `code`; -1 when none.
    int indexOfCodigo(const QString &code) const { return int(m_codigos.indexOf(code)); }

    /// The moves of a chooser between an offered and a chosen list: an item goes with its code to the
    /// end of `to`; when `drop` says so of its code it leaves `from` without reaching `to` (items a
    /// screen never offers again).
    using DropItem = std::function<bool(const QString &code)>;
    static void moveItem(TBsListCodigo *from, TBsListCodigo *to, int index, const DropItem &drop = {});
    /// Every selected item, in list order.
    static void moveSelected(TBsListCodigo *from, TBsListCodigo *to, const DropItem &drop = {});
    static void moveAll(TBsListCodigo *from, TBsListCodigo *to, const DropItem &drop = {});

private:
    QStringList m_codigos;
};
