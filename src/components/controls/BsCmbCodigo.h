#pragma once
// A combo box that shows readable texts while the program works with codes: item i shows Items[i],
// Codigos[i] is the value the program uses. The screens fill both lists; nothing keeps them the
// same length, so reading the code of an item that has none raises the list's index error.
#include <QComboBox>
#include <QStringList>

class TBsCmbCodigo : public QComboBox {
    Q_OBJECT
    Q_PROPERTY(QStringList Items READ Items WRITE setItems)
    Q_PROPERTY(QStringList Codigos READ Codigos WRITE setCodigos)
public:
    explicit TBsCmbCodigo(QWidget *parent = nullptr);
    Q_DISABLE_COPY(TBsCmbCodigo)

    QStringList Items() const;
    /// Replaces the items (the codes stay as they are).
    void setItems(const QStringList &items);
    const QStringList &Codigos() const { return m_codigos; }
    /// Copies `codigos`.
    void setCodigos(const QStringList &codigos) { m_codigos = codigos; }

    /// Codigos[index]; throws brisel::ListIndexError "List index out of bounds (index)" when there is none.
    QString codigo(int index) const;
    /// The code of the selected item (throws as codigo() when nothing is selected).
    QString codigoActual() const { return codigo(currentIndex()); }
    /// Index of the first item whose code is `code`; -1 when none.
    int indexOfCodigo(const QString &code) const { return int(m_codigos.indexOf(code)); }

private:
    QStringList m_codigos;
};

/// Codigos[index] of a code list, with the platform's index error when out of range (shared by the
/// code boxes).
QString codigoAt(const QStringList &codigos, int index);
