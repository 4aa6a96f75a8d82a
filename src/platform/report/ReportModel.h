#pragma once
// The report model: pages of bands holding memos and pictures, the datasets and variables a report
// names, the functions its expressions may call, and the non-visual components (queries) of
// registered types. The report owns its pages, bands, objects and components; datasets registered
// by name are not owned (their adapters point at datasets that live with a form).
//
// Positions and sizes are report units, 1/96 inch (kUnitsPerMm per millimetre); paper size and
// margins are millimetres.
#include "platform/core/Exceptions.h"
#include "platform/core/FieldType.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace brisel::report {

inline constexpr double kUnitsPerMm = 3.77953;

/// A failure of the engine: a definition that cannot be read, an expression that cannot be
/// evaluated, a report that cannot be prepared.
BRISEL_EXCEPTION_CLASS(ReportError, Exception, "EReportError")

enum class Orientation { Portrait, Landscape };
enum class BandKind { PageHeader, Header, MasterData };
enum class HAlign { Left, Center, Right, Justify };
enum class VAlign { Top, Center, Bottom };
enum class ObjectKind { Memo, Picture };
/// How a memo's height follows its text: not at all, its own text, or its own text and then the
/// band's full height (so a row of memos ends level).
enum class StretchMode { None, ActualHeight, MaxHeight };

/// A memo or a picture on a band. Plain value: copied and compared as a whole.
struct ReportObject {
    ObjectKind kind = ObjectKind::Memo;
    QString name;
    double left = 0, top = 0, width = 0, height = 0;

    // memo
    QString text;          ///< with [expressions]
    QString dataSet;       ///< with dataField: the memo shows that field's value
    QString dataField;
    QString fontFamily = QStringLiteral("Arial");
    double fontSize = 10;  ///< points
    bool bold = false, italic = false, underline = false;
    QRgb textColor = 0xff000000;
    QRgb fillColor = 0;    ///< alpha 0: no fill
    HAlign hAlign = HAlign::Left;
    VAlign vAlign = VAlign::Top;
    bool wordWrap = true;
    QString displayFormat; ///< the suite's letters ("#,##0.00", "dd/mm/yyyy"); empty: default texts
    StretchMode stretch = StretchMode::None;
    bool shiftWhenOverlapped = false;

    // picture (the blob field in dataSet/dataField)
    bool center = true;
    bool keepAspect = true;
    bool transparent = false;
    QRgb transparentColor = 0xffffffff;

    bool operator==(const ReportObject &) const = default;
};

struct Band {
    BandKind kind = BandKind::MasterData;
    QString name;
    double top = 0, height = 0, width = 0;
    /// Grows when its memos grow.
    bool stretch = false;
    /// Master data: the dataset walked from first to last.
    QString dataSet;
    QList<ReportObject> objects;

    bool operator==(const Band &) const = default;
};

struct Page {
    QString name;
    double paperWidth = 210, paperHeight = 297; ///< mm, as the paper stands in portrait
    double leftMargin = 10, topMargin = 10, rightMargin = 10, bottomMargin = 10;
    Orientation orientation = Orientation::Portrait;
    QList<Band> bands;

    /// The page as laid out (width and height swapped in landscape), mm.
    double layoutWidth() const;
    double layoutHeight() const;
    /// The printable width between the margins, in report units.
    double printableWidth() const { return (layoutWidth() - leftMargin - rightMargin) * kUnitsPerMm; }

    bool operator==(const Page &) const = default;
};

struct Variable {
    QString category;
    QString name;
    QString expression; ///< empty: the value comes from the report's value callback
    bool operator==(const Variable &) const = default;
};

/// A function expressions may call. `signature` reads "Function Name(pA:Type; pB:Type):Type;".
struct ReportFunction {
    using Callable = std::function<QVariant(const QVariantList &args)>;
    QString name;
    QString category;
    QString signature;
    QString description;
    int argumentCount = 0;
    Callable call;
};

/// Rows a report reads: an adapter over a dataset, or a query component's own rows.
class ReportDataSource {
public:
    virtual ~ReportDataSource() = default;
    /// Opens the rows when they are not open (a query runs here). Throws on failure.
    virtual void open() = 0;
    virtual bool isOpen() const = 0;
    virtual void first() = 0;
    virtual void next() = 0;
    virtual bool eof() const = 0;
    virtual bool hasField(const QString &name) const = 0;
    /// The current row's value; null at the end or on an empty set.
    virtual QVariant value(const QString &field) const = 0;
    virtual QStringList fieldNames() const = 0;
};

class Report;
struct XmlNode;

/// A non-visual object of a registered type (a query). Owned by its report.
class ReportComponent {
public:
    virtual ~ReportComponent();
    /// The registered type name the definition stores.
    virtual QString className() const = 0;
    virtual QString GetDescription() const { return className(); }
    QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    Report *report() const { return m_report; }

    /// Properties into / out of the definition. load() throws ReportError on a bad value.
    virtual void save(XmlNode &node) const;
    virtual void load(const XmlNode &node);
    /// After the whole definition has been read.
    virtual void Loaded() {}
    /// Once before each run, before any dataset opens.
    virtual void BeforeStartReport() {}
    /// Its rows, when it is a dataset.
    virtual ReportDataSource *dataSource() { return nullptr; }

protected:
    /// Set by the report that takes it (and cleared when the report lets it go).
    virtual void attachedTo(Report *report) { m_report = report; }

private:
    friend class Report;
    QString m_name;
    Report *m_report = nullptr;
};

/// A parameter of a query as the designer keeps it: a type, an expression evaluated at each run and
/// the value it gave (or a value typed in).
struct QueryParam {
    QString name;
    FieldType type = FieldType::Unknown;
    QString expression;
    QVariant value;
    bool operator==(const QueryParam &) const = default;
};

/// Base of query components: SQL lines and parameters named by ":NAME" marks of the text.
class ReportQuery : public ReportComponent {
public:
    QList<QueryParam> &params() { return m_params; }
    const QList<QueryParam> &params() const { return m_params; }
    QueryParam *findParam(const QString &name);

    /// Takes the lines and refreshes the parameters from the text (OnChangeSQL).
    virtual void SetSQL(const QStringList &lines);
    virtual QStringList GetSQL() const { return m_sql; }
    /// One parameter per distinct mark of the text, in order; parameters already present keep their
    /// type, expression and value.
    virtual void OnChangeSQL();
    /// Fills the query's own parameters from params() before it opens.
    virtual void UpdateParams() {}
    /// The field names it yields (empty when unknown).
    virtual void GetFieldList(QStringList &list);
    virtual bool active() const = 0;
    virtual void setActive(bool on) = 0;
    /// What the designer shows as the query's connection (empty: the query names none).
    virtual QString connectionText() const { return {}; }

    void save(XmlNode &node) const override;
    void load(const XmlNode &node) override;

private:
    QStringList m_sql;
    QList<QueryParam> m_params;
};

/// The report.
class Report {
public:
    Report();
    ~Report();
    Report(const Report &) = delete;
    Report &operator=(const Report &) = delete;

    QString name;
    QList<Page> pages;
    QList<Variable> variables;
    /// Datasets the design uses, by name (their adapters are registered at run time).
    QStringList dataSetNames;

    /// Drops the whole design (components included); registered datasets, functions and callbacks stay.
    void clear();

    // ---- components
    const std::vector<std::unique_ptr<ReportComponent>> &components() const { return m_components; }
    /// Takes the component; an empty or clashing name becomes a unique one. Returns it.
    ReportComponent *addComponent(std::unique_ptr<ReportComponent> component);
    /// Removes and frees it.
    void removeComponent(ReportComponent *component);
    ReportComponent *findComponent(const QString &name) const;

    // ---- datasets at run time
    /// Registers rows under a name (not owned; unregister before the adapter dies).
    void registerDataSet(const QString &name, ReportDataSource *source);
    void unregisterDataSet(const QString &name);
    /// A registered adapter, else a component of that name that is a dataset; nullptr otherwise.
    ReportDataSource *findDataSet(const QString &name) const;

    // ---- variables and values
    const Variable *findVariable(const QString &name) const;
    /// Asked for variables without an expression and for names that are nothing else; returns
    /// false when it does not know the name.
    std::function<bool(const QString &name, QVariant &value)> onGetValue;

    // ---- functions
    /// Registers a function under the name its signature declares (case-insensitive; replaces one
    /// of the same name). Throws ReportError on a signature it cannot read.
    void addFunction(const QString &signature, const QString &category, const QString &description,
                     ReportFunction::Callable call);
    const ReportFunction *findFunction(const QString &name) const;
    QList<ReportFunction> functions() const { return m_functions; }

    // ---- names
    /// "<prefix><n>" with the smallest n not used by any band, object or component.
    QString uniqueName(const QString &prefix) const;
    /// Fills empty object and band names with unique ones.
    void nameUnnamed();

    // ---- state
    bool loading() const { return m_loading; }
    void setLoading(bool on) { m_loading = on; }
    bool designing() const { return m_designing; }
    void setDesigning(bool on) { m_designing = on; }

    /// Evaluates an expression for an object (its name goes into any error). Page number: the one
    /// being prepared, else 1.
    QVariant evaluate(const QString &expression, const QString &objectName = {});

    /// Runs when a preview window of this report opens, with that window.
    std::function<void(Report &, QWidget *preview)> onPreview;

    // Set by the engine while it prepares a run.
    int currentPage() const { return m_currentPage; }
    void setCurrentPage(int page) { m_currentPage = page; }

private:
    std::vector<std::unique_ptr<ReportComponent>> m_components;
    QHash<QString, ReportDataSource *> m_dataSets; ///< by upper-case name
    QList<ReportFunction> m_functions;
    bool m_loading = false;
    bool m_designing = false;
    int m_currentPage = 0;
};

/// Makes "Arial" and the other common families of stored designs resolve to the metric-compatible
/// free fonts. Called by the engine before any measuring; safe to call again.
void installFontSubstitutes();

} // namespace brisel::report
