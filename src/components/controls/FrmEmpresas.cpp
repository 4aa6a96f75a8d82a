/*
 * Builds the company check-list dialog: a title, a list of user-checkable items and four buttons.
 * Aceptar and Cancelar end the dialog through accept and reject, and the two other buttons check
 * or uncheck every item through setAllChecked. Callers fill the list with addCompany before
 * showing it and afterwards read checkedTexts or texts, both of which walk the items by row, so
 * results keep insertion order.
 */
#include "components/controls/FrmEmpresas.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TFrmEmpresas::TFrmEmpresas(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FrmEmpresas"));
    setWindowTitle(QStringLiteral("Empresas"));
    resize(453, 279);

    auto *title = new QLabel(QStringLiteral("Empresas Disponibles para este Usuario:"), this);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("ChkEmpresas"));
    m_ok = new QPushButton(QStringLiteral("&Aceptar"), this);
    // Aceptar is the default button, so Enter in the dialog presses it.
    m_ok->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("&Cancelar"), this);
    m_clear = new QPushButton(QStringLiteral("Limpiar Todas"), this);
    m_all = new QPushButton(QStringLiteral("Seleccionar Todas"), this);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_all);
    buttons->addWidget(m_clear);
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(m_list);
    layout->addLayout(buttons);

    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_clear, &QPushButton::clicked, this, [this] { setAllChecked(false); });
    connect(m_all, &QPushButton::clicked, this, [this] { setAllChecked(true); });
}

TFrmEmpresas::~TFrmEmpresas() = default;

void TFrmEmpresas::addCompany(const QString &text, bool checked)
{
    auto *item = new QListWidgetItem(text, m_list);
    // A check state alone only draws the box; ItemIsUserCheckable is what lets the user toggle it.
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void TFrmEmpresas::setAllChecked(bool on)
{
    for (int i = 0; i < m_list->count(); ++i)
        m_list->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

QStringList TFrmEmpresas::checkedTexts() const
{
    QStringList out;
    for (int i = 0; i < m_list->count(); ++i) {
        // Only items in the Checked state are collected; an empty list gives an empty result.
        if (m_list->item(i)->checkState() == Qt::Checked)
            out << m_list->item(i)->text();
    }
    return out;
}

QStringList TFrmEmpresas::texts() const
{
    QStringList out;
    for (int i = 0; i < m_list->count(); ++i)
        out << m_list->item(i)->text();
    return out;
}
