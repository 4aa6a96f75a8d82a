#pragma once
// Record and class types that describe programs, menu entries, scheduled processes, favourites and
// companies on the side of the suite's launcher (the suite's unit Estructu). The package only declares
// them for the programs that share these layouts.
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtGui/qwindowdefs.h>

#include <memory>
#include <vector>

/// A program started from the launcher.
class TPrograma {
public:
    TPrograma() = default;
    /// Stores the five values (the suite's constructor `crear`).
    TPrograma(const wchar_t *pPath, const QString &pStDllName, const QString &pStCodProg, WId pHandle, WId pFormaH);
    static TPrograma crear(const wchar_t *pPath, const QString &pStDllName, const QString &pStCodProg, WId pHandle, WId pFormaH)
    {
        return TPrograma(pPath, pStDllName, pStCodProg, pHandle, pFormaH);
    }

    QString PatProg;  ///< path
    QString NomProg;  ///< library name
    QString CodProg;  ///< program code
    WId Handle = 0;   ///< window handle
    WId FormaH = 0;   ///< window handle of the program's form
};

/// One entry of the launcher's menu.
class TItemMenu {
public:
    QString RmtMenu;
    QString RmtAnte;
    QString TipMenu;
    QString CodProg;
    QString NomProg;
    qint16 CodModu = 0;
    qint16 CodSMod = 0;
    QString NomFisi;
    QImage BmpFisi;
    QString ParProg;
    QString PrgProp;
    QString DesProg;
    qint16 TipDocu = 0;
    QString VerProg;
    QVariant CodGusu;
};

/// A scheduled process.
class TItemProceso {
public:
    QString CodItem;
    QString NomItem;
    QString CodProg;
    QString UniTiem;
    qint16 CanTiem = 0;
    QString EstEjec;
    QString DesProc;
};

struct TFavorito {
    QString CodProg;
    QString NomProg;
    QImage BmpProg;
    QString DesProg;
};

using TFavoritos = QList<TFavorito>;

class TLstFavoritos {
public:
    TFavoritos Ar;
};

/// A company as the launcher lists it. The item owns its logo: setting one copies the picture in.
class TEmpresa : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint16 Codigo READ Codigo WRITE setCodigo)
    Q_PROPERTY(QString Nombre READ Nombre WRITE setNombre)
    Q_PROPERTY(QImage Logo READ Logo WRITE setLogo)
    Q_PROPERTY(QString Iniciales READ Iniciales WRITE setIniciales)
    Q_PROPERTY(double Nit READ Nit WRITE setNit)
    Q_PROPERTY(QString BasedeDatos READ BasedeDatos WRITE setBasedeDatos)
    Q_PROPERTY(QString Tipo READ Tipo WRITE setTipo)
    Q_PROPERTY(qint16 Pais READ Pais WRITE setPais)
    Q_PROPERTY(QString Telefono READ Telefono WRITE setTelefono)
    Q_PROPERTY(QString Direccion READ Direccion WRITE setDireccion)
    Q_PROPERTY(bool EmprDefault READ EmprDefault WRITE setEmprDefault)

public:
    explicit TEmpresa(QObject *parent = nullptr);
    ~TEmpresa() override;

    /// From another TEmpresa: copies its logo only. Any other source raises ConvertError
    /// ("Cannot assign a <source class> to a TEmpresa").
    void Assign(const QObject *source);

    qint16 Codigo() const { return m_codigo; }
    void setCodigo(qint16 v) { m_codigo = v; }
    QString Nombre() const { return m_nombre; }
    void setNombre(const QString &v) { m_nombre = v; }
    QImage Logo() const { return m_logo; }
    void setLogo(const QImage &v) { m_logo = v; }
    QString Iniciales() const { return m_iniciales; }
    void setIniciales(const QString &v) { m_iniciales = v; }
    double Nit() const { return m_nit; }
    void setNit(double v) { m_nit = v; }
    QString BasedeDatos() const { return m_basedeDatos; }
    void setBasedeDatos(const QString &v) { m_basedeDatos = v; }
    QString Tipo() const { return m_tipo; }
    void setTipo(const QString &v) { m_tipo = v; }
    qint16 Pais() const { return m_pais; }
    void setPais(qint16 v) { m_pais = v; }
    QString Telefono() const { return m_telefono; }
    void setTelefono(const QString &v) { m_telefono = v; }
    QString Direccion() const { return m_direccion; }
    void setDireccion(const QString &v) { m_direccion = v; }
    bool EmprDefault() const { return m_emprDefault; }
    void setEmprDefault(bool v) { m_emprDefault = v; }

private:
    Q_DISABLE_COPY(TEmpresa)
    qint16 m_codigo = 0;
    QString m_nombre;
    QImage m_logo;
    QString m_iniciales;
    double m_nit = 0;
    QString m_basedeDatos;
    QString m_tipo;
    qint16 m_pais = 0;
    QString m_telefono;
    QString m_direccion;
    bool m_emprDefault = false;
};

/// The collection of companies; it owns its items.
class TEmpresas {
public:
    explicit TEmpresas(QObject *owner);
    ~TEmpresas();
    TEmpresas(const TEmpresas &) = delete;
    TEmpresas &operator=(const TEmpresas &) = delete;

    /// The owner given at construction.
    QObject *GetOwner() const { return m_owner; }
    /// A new item at the end.
    TEmpresa *Add();
    int Count() const { return int(m_items.size()); }
    /// Raises ListIndexError ("List index out of bounds (n)") outside 0..Count-1.
    TEmpresa *Items(int index) const;
    /// Assigns `value` to the item at `index` (which copies its logo only).
    void setItems(int index, const TEmpresa *value);
    void Clear();

private:
    QObject *m_owner;
    std::vector<std::unique_ptr<TEmpresa>> m_items;
};
