#pragma once
// The company picker: a speed button with which a user chooses several of his companies for a process
// that runs over more than one. It lists the user's companies from the application server, checks the
// ones already chosen (all of them the first time) and keeps the accepted ones, with their main data,
// in Empresas, which the screen reads afterwards. Empresas is owned by the button; the remote server
// is watched, not owned.
#include "platform/data/RemoteConnection.h"

#include <QPointer>
#include <QString>
#include <QToolButton>
#include <functional>
#include <memory>
#include <vector>

// The unit's own company types; the launcher's company record of the same names lives elsewhere.
namespace MultiProceso {

/// One chosen company.
class TEmpresa {
public:
    qint16 CodEmpr = 0;
    QString NomEmpr;
    QString DirEmpr;
    double NitEmpr = 0;
    QString IniEmpr;
    QString RifEmpr;
    QString NumSegu;
    QString NumInce;
    qint16 PaiEmpr = 0;
    QString TipEmpr;
};

/// The chosen companies, in the order they were added.
class TEmpresas {
public:
    TEmpresas() = default;
    TEmpresas(const TEmpresas &other) { Assign(other); }
    TEmpresas &operator=(const TEmpresas &other)
    {
        if (this != &other)
            Assign(other);
        return *this;
    }

    /// A new empty item at the end, owned by the collection.
    TEmpresa *Add();
    TEmpresa *Items(int index) const { return m_items.at(std::size_t(index)).get(); }
    int Count() const { return int(m_items.size()); }
    void Clear() { m_items.clear(); }
    /// Copies every item of `other`.
    void Assign(const TEmpresas &other);

private:
    std::vector<std::unique_ptr<TEmpresa>> m_items;
};

} // namespace MultiProceso

class TMultiProceso : public QToolButton {
    Q_OBJECT
    Q_PROPERTY(brisel::RemoteConnection *RemoteServer READ RemoteServer WRITE setRemoteServer)
    Q_PROPERTY(QString ProviderName READ ProviderName WRITE setProviderName)
    Q_PROPERTY(QString CodUsua READ CodUsua WRITE setCodUsua)
public:
    using TEmpresas = MultiProceso::TEmpresas;

    explicit TMultiProceso(QWidget *owner = nullptr);
    ~TMultiProceso() override;
    Q_DISABLE_COPY(TMultiProceso)

    brisel::RemoteConnection *RemoteServer() const { return m_remote; }
    void setRemoteServer(brisel::RemoteConnection *connection) { m_remote = connection; }
    QString ProviderName() const { return m_providerName; }
    void setProviderName(const QString &name) { m_providerName = name; }
    QString CodUsua() const { return m_codUsua; }
    void setCodUsua(const QString &code) { m_codUsua = code; }
    TEmpresas &Empresas() { return m_empresas; }
    const TEmpresas &Empresas() const { return m_empresas; }
    /// Takes a copy of the given companies (the button keeps owning its own collection).
    void setEmpresas(const TEmpresas &companies) { m_empresas = companies; }

    /// Called at the end of every completed click.
    std::function<void()> OnAfterClick;

    /// The statement that lists the user's companies, the user code written as one quoted literal.
    static QString companiesStatement(const QString &codUsua);

    /// The click: lists the companies, shows the check list modally and keeps the accepted ones.
    /// Throws brisel::Exception without a remote server or a user (OnAfterClick does not run then);
    /// every other failure is shown in a "Brisel HCM" box, leaves Empresas as it was, and
    /// OnAfterClick still runs. (A click on the button runs this and shows what it throws.)
    void Click();

private:
    void finishClick()
    {
        if (OnAfterClick)
            OnAfterClick();
    }

    QPointer<brisel::RemoteConnection> m_remote;
    QString m_providerName;
    QString m_codUsua;
    TEmpresas m_empresas;
};
