#pragma once
// The check list of the companies a user may work with, shown by the company picker for one use.
// Each item reads "<code>. <name>"; the picker fills it and reads the checked items back.
#include <QDialog>

class QListWidget;
class QPushButton;

class TFrmEmpresas : public QDialog {
    Q_OBJECT
public:
    explicit TFrmEmpresas(QWidget *owner = nullptr);
    ~TFrmEmpresas() override;

    QListWidget *ChkEmpresas() const { return m_list; }
    QPushButton *BtnAceptar() const { return m_ok; }
    QPushButton *BtnCancelar() const { return m_cancel; }
    QPushButton *BtnLimpiar() const { return m_clear; }
    QPushButton *BtnSeleccionar() const { return m_all; }

    /// Adds an item, checked or not.
    void addCompany(const QString &text, bool checked);
    /// Checks or unchecks every item.
    void setAllChecked(bool on);
    /// The texts of the checked items, in list order.
    QStringList checkedTexts() const;
    /// The texts of every item, in list order.
    QStringList texts() const;

private:
    QListWidget *m_list = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_clear = nullptr;
    QPushButton *m_all = nullptr;
};
