#pragma once
// The data navigator of the suite's screens: twelve buttons over a data source (first, prior, next,
// last, insert, delete, edit, post, cancel, refresh, apply updates, cancel updates) with the suite's
// glyphs and Spanish hints, laid out in 24-pixel steps, each enabled by the dataset's state.
#include "platform/data/DataSetEvent.h"
#include "platform/data/DataSource.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <array>
#include <initializer_list>

class QToolButton;

/// The navigator's buttons, in their order (each value is the button's index).
enum TNavigateBtn {
    nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel, nbRefresh, nbApplyUpdates, nbCancelUpdates
};

/// A set of navigator buttons. Built from buttons ({nbInsert, nbPost}, or one button alone, which
/// gives the set holding that button); a button index can never be taken for a set of bits.
class TButtonSet {
public:
    constexpr TButtonSet() = default;
    constexpr TButtonSet(TNavigateBtn button) : m_bits(bit(button)) {}
    constexpr TButtonSet(std::initializer_list<TNavigateBtn> buttons)
    {
        for (TNavigateBtn b : buttons)
            m_bits |= bit(b);
    }
    /// Plain numbers are refused: say which buttons, or use fromInt for stored bits.
    TButtonSet(int) = delete;

    /// The set of a stored bit mask (bit i = button i).
    static constexpr TButtonSet fromInt(int bits)
    {
        TButtonSet s;
        s.m_bits = quint32(bits) & kAll;
        return s;
    }
    constexpr int toInt() const { return int(m_bits); }
    constexpr bool contains(TNavigateBtn b) const { return (m_bits & bit(b)) != 0; }
    constexpr bool isEmpty() const { return m_bits == 0; }
    constexpr int count() const
    {
        int n = 0;
        for (quint32 v = m_bits; v; v &= v - 1)
            ++n;
        return n;
    }
    constexpr TButtonSet &include(TNavigateBtn b) { m_bits |= bit(b); return *this; }
    constexpr TButtonSet &exclude(TNavigateBtn b) { m_bits &= ~bit(b); return *this; }

    friend constexpr TButtonSet operator|(TButtonSet a, TButtonSet b) { return fromInt(int(a.m_bits | b.m_bits)); }
    friend constexpr TButtonSet operator&(TButtonSet a, TButtonSet b) { return fromInt(int(a.m_bits & b.m_bits)); }
    /// The buttons of `a` that are not in `b`.
    friend constexpr TButtonSet operator-(TButtonSet a, TButtonSet b) { return fromInt(int(a.m_bits & ~b.m_bits)); }
    /// Every button that is not in the set.
    constexpr TButtonSet operator~() const { return fromInt(int(~m_bits & kAll)); }
    constexpr TButtonSet &operator|=(TButtonSet o) { m_bits |= o.m_bits; return *this; }
    constexpr TButtonSet &operator&=(TButtonSet o) { m_bits &= o.m_bits; return *this; }
    friend constexpr bool operator==(TButtonSet a, TButtonSet b) { return a.m_bits == b.m_bits; }

private:
    static constexpr quint32 kAll = (1u << (nbCancelUpdates + 1)) - 1;
    static constexpr quint32 bit(TNavigateBtn b) { return 1u << unsigned(b); }
    quint32 m_bits = 0;
};

inline TButtonSet buttonSetOf(std::initializer_list<TNavigateBtn> buttons) { return TButtonSet(buttons); }
inline bool hasButton(TButtonSet set, TNavigateBtn b) { return set.contains(b); }

/// Button names and hints, in the order of the buttons (the ancestor forms give these hints to
/// other navigators).
extern const std::array<QString, 12> BtnNombreOpcion;
extern const std::array<QString, 12> BtnHintOpcion;

class TBNavegador;
using NavigatorEvent = brisel::EventSlot<TBNavegador &, TNavigateBtn>;

class TBNavegador : public QWidget {
    Q_OBJECT
    Q_PROPERTY(brisel::DataSource *DataSource READ DataSource WRITE setDataSource)
    Q_PROPERTY(int VisibleButtons READ visibleButtonsInt WRITE setVisibleButtonsInt)
    Q_PROPERTY(bool ConfirmDelete READ ConfirmDelete WRITE setConfirmDelete)
    Q_PROPERTY(QStringList Hints READ Hints WRITE setHints)
public:
    /// Twelve buttons, the i-th at left 24 * i, 24 x 18, with its glyph and its hint from
    /// BtnHintOpcion; the first ten visible; deletes confirmed.
    explicit TBNavegador(QWidget *parent = nullptr);
    ~TBNavegador() override;
    Q_DISABLE_COPY(TBNavegador)

    static constexpr int kButtonCount = 12;
    static constexpr int kButtonWidth = 24;
    static constexpr int kButtonHeight = 18;

    brisel::DataSource *DataSource() const { return m_source; }
    void setDataSource(brisel::DataSource *source);

    TButtonSet VisibleButtons() const { return m_visible; }
    /// Shows these buttons, packed from the left in 24-pixel steps.
    void setVisibleButtons(TButtonSet buttons);
    bool ConfirmDelete() const { return m_confirmDelete; }
    void setConfirmDelete(bool on) { m_confirmDelete = on; }
    /// The buttons' hints. Setting fewer than twelve keeps the standard hint for the rest; an
    /// empty list gives every button its standard hint back.
    QStringList Hints() const { return m_hints; }
    void setHints(const QStringList &hints);

    /// Carries out a button's action on the dataset, as clicking it does: BeforeAction first (a
    /// throw stops the action), then the action, then OnClick. Errors reach the caller; the
    /// confirmation of a delete goes through the dialog service.
    void BtnClick(TNavigateBtn button);
    /// Runs before every action; throw brisel::Abort to stop it.
    NavigatorEvent &BeforeAction() { return m_beforeAction; }
    /// Runs after every action a button started.
    NavigatorEvent &OnClick() { return m_onClick; }

    QSize sizeHint() const override;

protected:
    /// The buttons themselves (the screens reach them through THabBNavegador).
    QToolButton *Buttons(TNavigateBtn button) const { return m_buttons[button]; }
    /// Enables each button by the dataset's state.
    void updateButtons();
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    int visibleButtonsInt() const { return m_visible.toInt(); }
    void setVisibleButtonsInt(int v) { setVisibleButtons(TButtonSet::fromInt(v)); }
    void layoutButtons();
    void clicked(TNavigateBtn button);

    QPointer<brisel::DataSource> m_source;
    QList<QMetaObject::Connection> m_connections;
    std::array<QToolButton *, kButtonCount> m_buttons{};
    TButtonSet m_visible;
    bool m_confirmDelete = true;
    QStringList m_hints;
    NavigatorEvent m_beforeAction, m_onClick;
};

/// The navigator with its buttons open to the screens (the ancestors show, hide and adjust them).
class THabBNavegador : public TBNavegador {
    Q_OBJECT
public:
    using TBNavegador::TBNavegador;
    using TBNavegador::Buttons;
    using TBNavegador::updateButtons;
};

/// The text of the navigator's own delete confirmation.
QString navigatorDeleteQuestion();
