/*
 * Turns a Report into XML and back. Writing first builds an XmlNode tree (the report, its
 * datasets, variables, components, then pages with bands and objects) and then streams it. Reading
 * first parses the bytes into an XmlNode tree under limits on size, element count, depth,
 * attributes, text length and thread CPU time. It then builds the model from that tree and checks
 * each value. Small text tables map enums, and helpers for numbers, booleans and colours return
 * the fallback when an attribute is absent but throw ReportError when it is present and invalid.
 * readReport clears the report on any failure.
 */
#include "platform/report/ReportXml.h"

#include "platform/report/ReportLimits.h"
#include "platform/report/ReportRegistry.h"

#include <QIODevice>
#include <QLocale>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <cmath>
#include <ctime>

namespace brisel::report {

// readReport tests for this prefix so that it is added to an error message only once.
QString invalidDefinitionPrefix() { return QStringLiteral("Definición de reporte no válida: "); }

// ---- XmlNode

QString XmlNode::attribute(const QString &name, const QString &fallback) const
{
    // Linear search where the first match wins. Attributes keep the order in which they were read
    // or set.
    for (const auto &a : attributes)
        if (a.first == name)
            return a.second;
    return fallback;
}

bool XmlNode::hasAttribute(const QString &name) const
{
    for (const auto &a : attributes)
        if (a.first == name)
            return true;
    return false;
}

// An existing attribute's value is changed in place, so it keeps its position. A new name is
// appended.
void XmlNode::setAttribute(const QString &name, const QString &value)
{
    for (auto &a : attributes) {
        if (a.first == name) {
            a.second = value;
            return;
        }
    }
    attributes.append({name, value});
}

XmlNode &XmlNode::addChild(const QString &tag)
{
    // The returned reference stays valid only until another child is added to this same node.
    children.append(XmlNode{tag, {}, {}, {}});
    return children.last();
}

// Gives the shortest text that reads back as the same double: 0.1 becomes "0.1" and 12.5 becomes
// "12.5".
QString numberText(double value) { return QString::number(value, 'g', QLocale::FloatingPointShortest); }

// A missing attribute gives the fallback. Text that does not parse, infinity, NaN, or any value
// beyond kMaxCoordinate in size throws, and the message quotes at most 40 characters of the text.
double parseNumber(const XmlNode &node, const QString &attribute, double fallback)
{
    if (!node.hasAttribute(attribute))
        return fallback;
    bool ok = false;
    const double v = node.attribute(attribute).toDouble(&ok);
    if (!ok || !std::isfinite(v) || std::fabs(v) > kMaxCoordinate)
        throw ReportError(QStringLiteral("número no válido en %1.%2: \"%3\"").arg(node.tag, attribute, node.attribute(attribute).left(40)));
    return v;
}

// Only "1", "true", "0" and "false" are accepted, so "yes" or "True" throws.
bool parseBool(const XmlNode &node, const QString &attribute, bool fallback)
{
    if (!node.hasAttribute(attribute))
        return fallback;
    const QString v = node.attribute(attribute);
    if (v == QLatin1String("1") || v == QLatin1String("true"))
        return true;
    if (v == QLatin1String("0") || v == QLatin1String("false"))
        return false;
    throw ReportError(QStringLiteral("valor lógico no válido en %1.%2").arg(node.tag, attribute));
}

namespace {

// ---- enum texts

template <typename E>
struct EnumText {
    // The enum value that goes with the exact attribute text below.
    E value;
    const char *text;
};

// Reading needs an exact, case-sensitive match to one of these texts. The first entry of each
// table is what enumText writes for a value the table lacks.
const EnumText<BandKind> kBandKinds[] = {{BandKind::PageHeader, "pageHeader"}, {BandKind::Header, "header"}, {BandKind::MasterData, "masterData"}};
const EnumText<HAlign> kHAligns[] = {{HAlign::Left, "left"}, {HAlign::Center, "center"}, {HAlign::Right, "right"}, {HAlign::Justify, "justify"}};
const EnumText<VAlign> kVAligns[] = {{VAlign::Top, "top"}, {VAlign::Center, "center"}, {VAlign::Bottom, "bottom"}};
const EnumText<StretchMode> kStretch[] = {{StretchMode::None, "none"}, {StretchMode::ActualHeight, "actualHeight"}, {StretchMode::MaxHeight, "maxHeight"}};
const EnumText<Orientation> kOrientations[] = {{Orientation::Portrait, "portrait"}, {Orientation::Landscape, "landscape"}};

// A value missing from the table is written as the table's first text.
template <typename E, size_t N>
QString enumText(const EnumText<E> (&table)[N], E v)
{
    for (const auto &e : table)
        if (e.value == v)
            return QString::fromLatin1(e.text);
    return QString::fromLatin1(table[0].text);
}

// A missing attribute gives the fallback, while any text not in the table throws. For example,
// "Left" fails against kHAligns.
template <typename E, size_t N>
E parseEnum(const EnumText<E> (&table)[N], const XmlNode &node, const QString &attribute, E fallback)
{
    if (!node.hasAttribute(attribute))
        return fallback;
    const QString v = node.attribute(attribute);
    for (const auto &e : table)
        if (v == QLatin1String(e.text))
            return e.value;
    throw ReportError(QStringLiteral("valor no válido en %1.%2: \"%3\"").arg(node.tag, attribute, v.left(40)));
}

// Writes eight hex digits with alpha first, as QRgb stores it: opaque red, 0xffff0000, becomes
// "#ffff0000".
QString colorText(QRgb c) { return QStringLiteral("#%1").arg(c, 8, 16, QLatin1Char('0')); }

QRgb parseColor(const XmlNode &node, const QString &attribute, QRgb fallback)
{
    if (!node.hasAttribute(attribute))
        return fallback;
    const QString v = node.attribute(attribute);
    bool ok = false;
    // Needs a '#' followed by exactly eight characters that parse as hex. "#ff0000" is too short,
    // so ok stays false and the value is refused.
    const uint c = v.startsWith(QLatin1Char('#')) && v.size() == 9 ? v.mid(1).toUInt(&ok, 16) : 0;
    if (!ok)
        throw ReportError(QStringLiteral("color no válido en %1.%2").arg(node.tag, attribute));
    return c;
}

// ---- writing

void writeNode(QXmlStreamWriter &w, const XmlNode &n)
{
    // Writes depth first: attributes in their stored order, then text, then the children.
    w.writeStartElement(n.tag);
    for (const auto &a : n.attributes)
        w.writeAttribute(a.first, a.second);
    if (!n.text.isEmpty())
        w.writeCharacters(n.text);
    for (const XmlNode &c : n.children)
        writeNode(w, c);
    w.writeEndElement();
}

XmlNode objectNode(const ReportObject &o)
{
    // Any kind other than Memo is written as a picture.
    XmlNode n{o.kind == ObjectKind::Memo ? QStringLiteral("memo") : QStringLiteral("picture"), {}, {}, {}};
    n.setAttribute(QStringLiteral("name"), o.name);
    n.setAttribute(QStringLiteral("left"), numberText(o.left));
    n.setAttribute(QStringLiteral("top"), numberText(o.top));
    n.setAttribute(QStringLiteral("width"), numberText(o.width));
    n.setAttribute(QStringLiteral("height"), numberText(o.height));
    n.setAttribute(QStringLiteral("dataSet"), o.dataSet);
    n.setAttribute(QStringLiteral("dataField"), o.dataField);
    // Only the kind's own properties are written. readObject reads them back with the same split.
    if (o.kind == ObjectKind::Memo) {
        n.setAttribute(QStringLiteral("text"), o.text);
        n.setAttribute(QStringLiteral("fontFamily"), o.fontFamily);
        n.setAttribute(QStringLiteral("fontSize"), numberText(o.fontSize));
        n.setAttribute(QStringLiteral("bold"), o.bold ? QStringLiteral("1") : QStringLiteral("0"));
        n.setAttribute(QStringLiteral("italic"), o.italic ? QStringLiteral("1") : QStringLiteral("0"));
        n.setAttribute(QStringLiteral("underline"), o.underline ? QStringLiteral("1") : QStringLiteral("0"));
        n.setAttribute(QStringLiteral("textColor"), colorText(o.textColor));
        n.setAttribute(QStringLiteral("fillColor"), colorText(o.fillColor));
        n.setAttribute(QStringLiteral("hAlign"), enumText(kHAligns, o.hAlign));
        n.setAttribute(QStringLiteral("vAlign"), enumText(kVAligns, o.vAlign));
        n.setAttribute(QStringLiteral("wordWrap"), o.wordWrap ? QStringLiteral("1") : QStringLiteral("0"));
        n.setAttribute(QStringLiteral("displayFormat"), o.displayFormat);
        n.setAttribute(QStringLiteral("stretch"), enumText(kStretch, o.stretch));
        n.setAttribute(QStringLiteral("shift"), o.shiftWhenOverlapped ? QStringLiteral("1") : QStringLiteral("0"));
    } else {
        n.setAttribute(QStringLiteral("center"), o.center ? QStringLiteral("1") : QStringLiteral("0"));
        n.setAttribute(QStringLiteral("keepAspect"), o.keepAspect ? QStringLiteral("1") : QStringLiteral("0"));
        n.setAttribute(QStringLiteral("transparent"), o.transparent ? QStringLiteral("1") : QStringLiteral("0"));
        n.setAttribute(QStringLiteral("transparentColor"), colorText(o.transparentColor));
    }
    return n;
}

XmlNode reportNode(const Report &r)
{
    XmlNode root{QStringLiteral("report"), {}, {}, {}};
    // readModel refuses any other version number.
    root.setAttribute(QStringLiteral("version"), QString::number(kDefinitionVersion));
    root.setAttribute(QStringLiteral("name"), r.name);
    for (const QString &ds : r.dataSetNames)
        root.addChild(QStringLiteral("dataset")).setAttribute(QStringLiteral("name"), ds);
    for (const Variable &v : r.variables) {
        XmlNode &n = root.addChild(QStringLiteral("variable"));
        n.setAttribute(QStringLiteral("category"), v.category);
        n.setAttribute(QStringLiteral("name"), v.name);
        n.setAttribute(QStringLiteral("expression"), v.expression);
    }
    // Each component is written with its class and name, and its save fills in the rest of the
    // node. Reading creates it again by class through the registry.
    for (const auto &c : r.components()) {
        XmlNode &n = root.addChild(QStringLiteral("component"));
        n.setAttribute(QStringLiteral("class"), c->className());
        n.setAttribute(QStringLiteral("name"), c->name());
        c->save(n);
    }
    for (const Page &p : r.pages) {
        XmlNode &pn = root.addChild(QStringLiteral("page"));
        pn.setAttribute(QStringLiteral("name"), p.name);
        pn.setAttribute(QStringLiteral("paperWidth"), numberText(p.paperWidth));
        pn.setAttribute(QStringLiteral("paperHeight"), numberText(p.paperHeight));
        pn.setAttribute(QStringLiteral("leftMargin"), numberText(p.leftMargin));
        pn.setAttribute(QStringLiteral("topMargin"), numberText(p.topMargin));
        pn.setAttribute(QStringLiteral("rightMargin"), numberText(p.rightMargin));
        pn.setAttribute(QStringLiteral("bottomMargin"), numberText(p.bottomMargin));
        pn.setAttribute(QStringLiteral("orientation"), enumText(kOrientations, p.orientation));
        for (const Band &b : p.bands) {
            XmlNode &bn = pn.addChild(QStringLiteral("band"));
            bn.setAttribute(QStringLiteral("kind"), enumText(kBandKinds, b.kind));
            bn.setAttribute(QStringLiteral("name"), b.name);
            bn.setAttribute(QStringLiteral("top"), numberText(b.top));
            bn.setAttribute(QStringLiteral("height"), numberText(b.height));
            bn.setAttribute(QStringLiteral("width"), numberText(b.width));
            bn.setAttribute(QStringLiteral("stretch"), b.stretch ? QStringLiteral("1") : QStringLiteral("0"));
            bn.setAttribute(QStringLiteral("dataSet"), b.dataSet);
            for (const ReportObject &o : b.objects)
                bn.children << objectNode(o);
        }
    }
    return root;
}

// ---- reading: one limited pass into a tree, then the model from the tree

[[noreturn]] void refuse(const QString &reason) { throw ReportError(invalidDefinitionPrefix() + reason); }

// The time one reading may take, counted in this thread's processor time so that a loaded machine does
// not refuse a sound definition; checked every few hundred elements so that the check costs nothing.
class ReadClock {
public:
    // One clock is shared by readTree and readModel, so the time limit covers parsing and building
    // the model together.
    ReadClock() : m_start(threadMs()) {}
    void tick()
    {
        // Reads the clock only every 256 ticks (at 256, 512, …) and refuses once more than
        // kMaxReadMs of this thread's CPU time has passed.
        if ((++m_ticks & 255) == 0 && threadMs() - m_start > kMaxReadMs)
            refuse(QStringLiteral("la lectura supera el tiempo máximo (%1 ms)").arg(kMaxReadMs));
    }

private:
    static qint64 threadMs()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        // Converts to milliseconds: 2 s plus 500000000 ns gives 2500.
        return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
    }
    qint64 m_start;
    quint32 m_ticks = 0;
};

XmlNode readTree(const QByteArray &data, ReadClock &clock)
{
    // The size is checked before any parsing starts.
    if (data.size() > kMaxDefinitionBytes)
        refuse(QStringLiteral("supera el tamaño máximo (%1 bytes)").arg(kMaxDefinitionBytes));
    QXmlStreamReader xr(data);
    // Holds the open elements, with the innermost last. Only that node receives children while it
    // is open, so the pointers to its ancestors stay valid.
    QList<XmlNode *> stack;
    XmlNode root;
    bool haveRoot = false;
    int elements = 0;
    while (!xr.atEnd()) {
        const QXmlStreamReader::TokenType t = xr.readNext();
        switch (t) {
        // A document type is refused outright, so no entity declarations are ever taken in. These
        // cases need no break because refuse does not return.
        case QXmlStreamReader::DTD:
            refuse(QStringLiteral("las declaraciones DTD y de entidades no están permitidas"));
        case QXmlStreamReader::EntityReference:
            refuse(QStringLiteral("referencia a una entidad no declarada"));
        case QXmlStreamReader::StartElement: {
            clock.tick();
            // Each element is counted and its depth checked before it joins the tree.
            if (++elements > kMaxElements)
                refuse(QStringLiteral("demasiados elementos"));
            if (stack.size() >= kMaxElementDepth)
                refuse(QStringLiteral("anidamiento demasiado profundo"));
            XmlNode *node;
            // An empty stack means a top-level element. Only one is allowed, and it must be
            // <report>.
            if (stack.isEmpty()) {
                if (haveRoot)
                    refuse(QStringLiteral("más de un elemento raíz"));
                haveRoot = true;
                node = &root;
                node->tag = xr.name().toString();
                if (node->tag != QLatin1String("report"))
                    refuse(QStringLiteral("no es una definición de este motor (se esperaba <report version=\"%1\">)").arg(kDefinitionVersion));
            } else {
                node = &stack.last()->addChild(xr.name().toString());
            }
            const QXmlStreamAttributes attrs = xr.attributes();
            // An element may carry at most 64 attributes.
            if (attrs.size() > 64)
                refuse(QStringLiteral("demasiados atributos en <%1>").arg(node->tag));
            for (const QXmlStreamAttribute &a : attrs) {
                // Each attribute value has its own length limit.
                if (a.value().size() > kMaxTextLength)
                    refuse(QStringLiteral("texto demasiado largo en %1.%2").arg(node->tag, a.name().toString()));
                node->attributes.append({a.name().toString(), a.value().toString()});
            }
            stack.append(node);
            break;
        }
        case QXmlStreamReader::EndElement:
            stack.removeLast();
            break;
        case QXmlStreamReader::Characters:
            // Whitespace-only text is skipped, so indentation never becomes node text. Text that
            // arrives in pieces is joined, and the limit applies to the joined length.
            if (!stack.isEmpty() && !xr.isWhitespace()) {
                XmlNode *n = stack.last();
                if (n->text.size() + xr.text().size() > kMaxTextLength)
                    refuse(QStringLiteral("texto demasiado largo en <%1>").arg(n->tag));
                n->text += xr.text();
            }
            break;
        default:
            break;
        }
    }
    // Malformed XML, such as an unclosed tag, is reported with its line number.
    if (xr.hasError())
        refuse(QStringLiteral("XML mal formado (línea %1): %2").arg(xr.lineNumber()).arg(xr.errorString()));
    // Input with no element at all, including empty input, is refused.
    if (!haveRoot)
        refuse(QStringLiteral("vacía"));
    return root;
}

// A name made only of whitespace counts as missing.
void requireName(const XmlNode &n)
{
    if (n.attribute(QStringLiteral("name")).trimmed().isEmpty())
        throw ReportError(QStringLiteral("<%1> sin nombre").arg(n.tag));
}

// Used for elements that may hold no children. The first child found is named in the error.
void noChildren(const XmlNode &n)
{
    if (!n.children.isEmpty())
        throw ReportError(QStringLiteral("elemento desconocido: %1").arg(n.children.first().tag));
}

// The caller passes only <memo> or <picture> nodes. Where an attribute is absent and the call
// passes o's own field as fallback, that field's default from ReportObject is kept.
ReportObject readObject(const XmlNode &n)
{
    noChildren(n);
    ReportObject o;
    o.kind = n.tag == QLatin1String("memo") ? ObjectKind::Memo : ObjectKind::Picture;
    o.name = n.attribute(QStringLiteral("name"));
    o.left = parseNumber(n, QStringLiteral("left"));
    o.top = parseNumber(n, QStringLiteral("top"));
    o.width = parseNumber(n, QStringLiteral("width"));
    o.height = parseNumber(n, QStringLiteral("height"));
    // Zero sizes are allowed and negative ones are refused.
    if (o.width < 0 || o.height < 0)
        throw ReportError(QStringLiteral("tamaño negativo en %1").arg(o.name));
    o.dataSet = n.attribute(QStringLiteral("dataSet"));
    o.dataField = n.attribute(QStringLiteral("dataField"));
    if (o.kind == ObjectKind::Memo) {
        o.text = n.attribute(QStringLiteral("text"));
        o.fontFamily = n.attribute(QStringLiteral("fontFamily"), o.fontFamily);
        o.fontSize = parseNumber(n, QStringLiteral("fontSize"), o.fontSize);
        // Font sizes must be greater than 0 and no more than 1000.
        if (o.fontSize <= 0 || o.fontSize > 1000)
            throw ReportError(QStringLiteral("tamaño de letra no válido en %1").arg(o.name));
        o.bold = parseBool(n, QStringLiteral("bold"));
        o.italic = parseBool(n, QStringLiteral("italic"));
        o.underline = parseBool(n, QStringLiteral("underline"));
        o.textColor = parseColor(n, QStringLiteral("textColor"), o.textColor);
        o.fillColor = parseColor(n, QStringLiteral("fillColor"), o.fillColor);
        o.hAlign = parseEnum(kHAligns, n, QStringLiteral("hAlign"), o.hAlign);
        o.vAlign = parseEnum(kVAligns, n, QStringLiteral("vAlign"), o.vAlign);
        o.wordWrap = parseBool(n, QStringLiteral("wordWrap"), o.wordWrap);
        o.displayFormat = n.attribute(QStringLiteral("displayFormat"));
        o.stretch = parseEnum(kStretch, n, QStringLiteral("stretch"), o.stretch);
        o.shiftWhenOverlapped = parseBool(n, QStringLiteral("shift"));
    } else {
        o.center = parseBool(n, QStringLiteral("center"), o.center);
        o.keepAspect = parseBool(n, QStringLiteral("keepAspect"), o.keepAspect);
        o.transparent = parseBool(n, QStringLiteral("transparent"));
        o.transparentColor = parseColor(n, QStringLiteral("transparentColor"), o.transparentColor);
    }
    return o;
}

void readModel(Report &r, const XmlNode &root, ReadClock &clock)
{
    bool ok = false;
    // The version must be a whole number equal to kDefinitionVersion, so "2.0" fails toInt and is
    // refused.
    const int version = root.attribute(QStringLiteral("version")).toInt(&ok);
    if (!ok || version != kDefinitionVersion)
        throw ReportError(QStringLiteral("versión no admitida: \"%1\"").arg(root.attribute(QStringLiteral("version")).left(20)));
    r.name = root.attribute(QStringLiteral("name"));
    // Children are handled in document order, so the duplicate-name check for a component sees
    // only the components read before it.
    for (const XmlNode &n : root.children) {
        if (n.tag == QLatin1String("dataset")) {
            requireName(n);
            noChildren(n);
            r.dataSetNames << n.attribute(QStringLiteral("name"));
        } else if (n.tag == QLatin1String("variable")) {
            requireName(n);
            noChildren(n);
            r.variables << Variable{n.attribute(QStringLiteral("category")), n.attribute(QStringLiteral("name")), n.attribute(QStringLiteral("expression"))};
        } else if (n.tag == QLatin1String("component")) {
            requireName(n);
            const QString cls = n.attribute(QStringLiteral("class"));
            const ObjectType *type = findObjectType(cls);
            // Refuses a class the registry does not know, or one registered without a factory.
            if (!type || !type->create)
                throw ReportError(QStringLiteral("tipo de objeto desconocido: %1").arg(cls.left(60)));
            if (r.findComponent(n.attribute(QStringLiteral("name"))))
                throw ReportError(QStringLiteral("nombre repetido: %1").arg(n.attribute(QStringLiteral("name"))));
            std::unique_ptr<ReportComponent> c = type->create();
            c->setName(n.attribute(QStringLiteral("name")));
            // The report takes the component before load runs, so if load throws, readReport's
            // clear removes it with the rest.
            ReportComponent *raw = r.addComponent(std::move(c));
            raw->load(n);
        } else if (n.tag == QLatin1String("page")) {
            // Stops at kMaxPages pages.
            if (r.pages.size() >= kMaxPages)
                throw ReportError(QStringLiteral("demasiadas páginas"));
            Page p;
            p.name = n.attribute(QStringLiteral("name"));
            p.paperWidth = parseNumber(n, QStringLiteral("paperWidth"), p.paperWidth);
            p.paperHeight = parseNumber(n, QStringLiteral("paperHeight"), p.paperHeight);
            p.leftMargin = parseNumber(n, QStringLiteral("leftMargin"), p.leftMargin);
            p.topMargin = parseNumber(n, QStringLiteral("topMargin"), p.topMargin);
            p.rightMargin = parseNumber(n, QStringLiteral("rightMargin"), p.rightMargin);
            p.bottomMargin = parseNumber(n, QStringLiteral("bottomMargin"), p.bottomMargin);
            p.orientation = parseEnum(kOrientations, n, QStringLiteral("orientation"), p.orientation);
            // Paper sides must lie in (0, 5000], margins must not be negative, and opposite
            // margins together must be smaller than the layout side. If layoutWidth() is 210,
            // margins of 100 and 110 add up to 210 and are refused.
            if (p.paperWidth <= 0 || p.paperHeight <= 0 || p.paperWidth > 5000 || p.paperHeight > 5000 || p.leftMargin < 0
                || p.topMargin < 0 || p.rightMargin < 0 || p.bottomMargin < 0 || p.leftMargin + p.rightMargin >= p.layoutWidth()
                || p.topMargin + p.bottomMargin >= p.layoutHeight())
                throw ReportError(QStringLiteral("papel o márgenes no válidos en la página %1").arg(p.name));
            // A page may hold only bands.
            for (const XmlNode &bn : n.children) {
                if (bn.tag != QLatin1String("band"))
                    throw ReportError(QStringLiteral("elemento desconocido: %1").arg(bn.tag));
                Band b;
                b.kind = parseEnum(kBandKinds, bn, QStringLiteral("kind"), b.kind);
                b.name = bn.attribute(QStringLiteral("name"));
                b.top = parseNumber(bn, QStringLiteral("top"));
                b.height = parseNumber(bn, QStringLiteral("height"));
                b.width = parseNumber(bn, QStringLiteral("width"));
                if (b.height < 0 || b.width < 0)
                    throw ReportError(QStringLiteral("tamaño negativo en %1").arg(b.name));
                b.stretch = parseBool(bn, QStringLiteral("stretch"));
                b.dataSet = bn.attribute(QStringLiteral("dataSet"));
                for (const XmlNode &on : bn.children) {
                    // Ticking for each object keeps building the model within the same time limit
                    // as parsing.
                    clock.tick();
                    if (on.tag != QLatin1String("memo") && on.tag != QLatin1String("picture"))
                        throw ReportError(QStringLiteral("elemento desconocido: %1").arg(on.tag));
                    b.objects << readObject(on);
                }
                p.bands << b;
            }
            r.pages << p;
        } else {
            throw ReportError(QStringLiteral("elemento desconocido: %1").arg(n.tag));
        }
    }
}

} // namespace

QByteArray writeReport(const Report &report)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    // Indents each level by one space and starts with an XML declaration.
    w.setAutoFormattingIndent(1);
    w.writeStartDocument();
    writeNode(w, reportNode(report));
    w.writeEndDocument();
    return out;
}

void readReport(Report &report, const QByteArray &definition)
{
    // Clears the report first and marks it as loading, so components are created while it is
    // loading.
    report.clear();
    report.setLoading(true);
    try {
        ReadClock clock;
        const XmlNode root = readTree(definition, clock);
        readModel(report, root, clock);
        // Unnamed items are named and loading ends before each component's Loaded runs, in the
        // order the components were added.
        report.nameUnnamed();
        report.setLoading(false);
        for (const auto &c : report.components())
            c->Loaded();
    } catch (const ReportError &e) {
        report.setLoading(false);
        report.clear();
        if (e.message().startsWith(invalidDefinitionPrefix()))
            throw;
        throw ReportError(invalidDefinitionPrefix() + e.message());
    } catch (...) {
        report.setLoading(false);
        report.clear();
        throw;
    }
}

void readReport(Report &report, QIODevice &device)
{
    // Reads one byte past the limit, so a stream longer than kMaxDefinitionBytes can be told apart
    // from one exactly at the limit.
    const QByteArray data = device.read(kMaxDefinitionBytes + 1);
    if (data.size() > kMaxDefinitionBytes) {
        // refuse throws here before readReport can clear the report, so it is cleared first.
        report.clear();
        refuse(QStringLiteral("supera el tamaño máximo (%1 bytes)").arg(kMaxDefinitionBytes));
    }
    readReport(report, data);
}

} // namespace brisel::report
