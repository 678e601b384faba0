/*
 * Turns the design tokens into what Qt can apply: a palette, a font and one style sheet.
 * buildTheme() only assembles these values, while applyTheme() registers the resources, installs
 * the style and then hands the values to the application. Colours are given twice on purpose,
 * since the style sheet governs the widget types it names and the palette reaches everything the
 * style paints by itself. The sheet is a template with named placeholders that are replaced by
 * token values each time it is built.
 */
#include "shared/design/theme.h"

#include "shared/design/app_style.h"
#include "shared/design/enter_activates.h"
#include "shared/design/focus_ring.h"
#include "shared/design/tokens.h"

#include <QApplication>
#include <QStyleFactory>

// Resources of a static library must be registered by name.
static void initDesignResources()
{
    // The macro declares a function with external linkage, so it has to be expanded outside any
    // namespace; that is why this helper sits at global scope.
    Q_INIT_RESOURCE(design);
}

namespace veltrix::ui {

namespace {

// Rule order matters where selectors are equally specific, because the later one wins: the
// segment="first" and segment="last" rules must follow the variant="segment" rule that sets radius
// 0, or the outer corners stay square. More attributes or states outrank order, so a filled button
// with busy="true" keeps its primary colour although it is disabled. Qt evaluates these property
// selectors when it polishes a widget; changing variant, error or busy on a visible widget needs a
// re-polish to show.
QString styleSheet()
{
    // Only colours from tokens.h; %1… are filled below.
    QString qss = QStringLiteral(R"(
QWidget#page, QMainWindow, QDialog { background: %pageBackground%; }
QDialog { background: %surface%; }
QToolTip { background: %text%; color: white; border: none; border-radius: %sm%px; padding: 4px 8px; }
QMenu { background: %surface%; border: 1px solid %divider%; border-radius: %md%px; padding: 4px; }
QMenu::item { padding: 6px 16px; border-radius: %sm%px; color: %text%; }
QMenu::item:selected { background: %primarySoft%; }
QMenu::item:disabled { color: %faintText%; }
QMenu::item:disabled:selected { background: transparent; }

QLineEdit, QAbstractSpinBox, QTextEdit, QPlainTextEdit {
    background: %surface%; color: %text%; border: 1px solid %outline%; border-radius: %md%px;
    padding: 7px 10px; selection-background-color: %primarySoft%; selection-color: %text%;
}
QLineEdit:focus, QAbstractSpinBox:focus, QTextEdit:focus, QPlainTextEdit:focus { border-color: %primary%; }
QLineEdit[error="true"], QLineEdit[error="true"]:focus { border-color: %errorText%; }
QLineEdit:disabled { color: %faintText%; background: %pageBackground%; }

QComboBox { background: %surface%; color: %text%; border: 1px solid %outline%; border-radius: %md%px; padding: 5px 10px; }
QComboBox:focus { border-color: %primary%; }
QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; width: 18px; border: none; }
QComboBox::down-arrow { image: url(:/veltrix/chevron_down.png); width: 12px; height: 12px; }
QComboBox QAbstractItemView { background: %surface%; border: 1px solid %divider%; selection-background-color: %primarySoft%; selection-color: %text%; }

QPushButton {
    background: %surface%; color: %primary%; border: 1px solid %outline%; border-radius: %md%px;
    padding: 7px 16px; font-weight: 600;
}
QPushButton:hover { background: %primarySoft%; }
QPushButton:disabled { color: %faintText%; border-color: %divider%; }
QPushButton[variant="filled"] { background: %primary%; color: white; border: none; }
QPushButton[variant="filled"]:hover { background: %primaryDark%; }
QPushButton[variant="filled"]:disabled { background: %divider%; color: %faintText%; }
QPushButton[variant="filled"][busy="true"]:disabled { background: %primary%; color: white; }
QPushButton[variant="tonal"] { background: %primarySoft%; color: %primaryDark%; border: none; }
QPushButton[variant="tonal"]:hover { background: %primarySoftHover%; }
QPushButton[variant="tonal"]:disabled { background: %divider%; color: %faintText%; }
QPushButton[variant="destructive"] { background: %destructive%; color: white; border: none; }
QPushButton[variant="destructive"]:hover { background: #b91c1c; }
QPushButton[variant="text"] { background: transparent; border: none; padding: 7px 10px; }
QPushButton[variant="text"]:hover { background: %primarySoft%; }
QPushButton[variant="chip"] {
    background: %surface%; color: %text%; border: 1px solid %outline%; border-radius: %chipRadius%px;
    padding: 4px 12px; min-height: %chipContent%px; max-height: %chipContent%px; font-weight: 400;
}
QPushButton[variant="chip"]:checked { background: %primarySoft%; color: %primaryDark%; border-color: %primarySoft%; }
QPushButton[variant="segment"] { background: %surface%; color: %text%; border: 1px solid %outline%; border-radius: 0px; padding: 6px 14px; font-weight: 400; }
QPushButton[variant="segment"]:checked { background: %primarySoft%; color: %primaryDark%; }
QPushButton[segment="first"] { border-top-left-radius: %md%px; border-bottom-left-radius: %md%px; }
QPushButton[segment="last"] { border-top-right-radius: %md%px; border-bottom-right-radius: %md%px; }

QToolButton { background: transparent; border: none; border-radius: %md%px; padding: 4px; color: %text%; }
QToolButton:hover { background: %primarySoft%; }

QProgressBar {
    background: %primarySoft%; border: none; border-radius: %barRadius%px;
    min-height: %barHeight%px; max-height: %barHeight%px; text-align: center;
}
QProgressBar::chunk { background: %primary%; border-radius: %barRadius%px; }

QFrame[card="true"] { background: %surface%; border: 1px solid %divider%; border-radius: %lg%px; }
QFrame[divider="true"] { background: %divider%; border: none; min-height: 1px; max-height: 1px; }
QScrollArea { background: transparent; border: none; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }
QScrollBar::handle:vertical { background: %outline%; border-radius: 3px; min-height: 32px; }
QScrollBar::handle:vertical:hover { background: %faintText%; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }
QScrollBar::handle:horizontal { background: %outline%; border-radius: 3px; min-width: 32px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
QScrollArea > QWidget > QWidget { background: transparent; }
)");
    // Every placeholder used in the sheet needs an entry here, or it stays in the text and breaks
    // its rule. Pill radii are derived from the fixed heights: a chip gets min(20, 28 / 2) = 14
    // and a progress bar min(20, 6 / 2) = 3. The chip's content height is 28 - 10 = 18, which with
    // padding and border adds up to 28 again.
    const std::pair<const char *, QString> values[] = {
        {"%primary%", hex(AppColors::primary)},
        {"%primaryDark%", hex(AppColors::primaryDark)},
        {"%primarySoft%", hex(AppColors::primarySoft)},
        {"%text%", hex(AppColors::text)},
        {"%faintText%", hex(AppColors::faintText)},
        {"%divider%", hex(AppColors::divider)},
        {"%outline%", hex(AppColors::outline)},
        {"%pageBackground%", hex(AppColors::pageBackground)},
        {"%surface%", hex(AppColors::surface)},
        {"%errorText%", hex(AppColors::errorText)},
        {"%destructive%", hex(AppColors::destructive)},
        {"%sm%", QString::number(AppRadius::smAll)},
        {"%md%", QString::number(AppRadius::mdAll)},
        {"%lg%", QString::number(AppRadius::lgAll)},
        {"%chipRadius%", QString::number(AppRadius::pill(AppHeights::chip))},
        // The chip's border (1) and padding (4) above and below its text.
        {"%chipContent%", QString::number(AppHeights::chip - 10)},
        {"%barRadius%", QString::number(AppRadius::pill(AppHeights::progressBar))},
        {"%barHeight%", QString::number(AppHeights::progressBar)},
        {"%primarySoftHover%", hex(AppColors::primarySoftHover)},
    };
    // The closing percent sign is part of each key, so "%primary%" cannot match inside
    // "%primaryDark%" and the order of the entries does not matter. No value contains a percent
    // sign, so inserted text is never replaced again.
    for (const auto &[key, value] : values)
        qss.replace(QLatin1String(key), value);
    return qss;
}

} // namespace

// Needs a live QApplication, because the font is derived from the application's current one. It
// changes no global state.
Theme buildTheme()
{
    Theme theme;
    QPalette &p = theme.palette;
    // The tokens carry no alpha bits; this QColor constructor ignores alpha and yields opaque
    // colours.
    const QColor text(AppColors::text), surface(AppColors::surface), page(AppColors::pageBackground);
    p.setColor(QPalette::Window, page);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, surface);
    p.setColor(QPalette::AlternateBase, page);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, surface);
    p.setColor(QPalette::ButtonText, text);
    // A strong highlight with white text, for views the sheet does not cover. Text fields and
    // combo box lists override it there with the soft tint and dark text.
    p.setColor(QPalette::Highlight, QColor(AppColors::primary));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(AppColors::primary));
    p.setColor(QPalette::LinkVisited, QColor(AppColors::primaryDark));
    p.setColor(QPalette::PlaceholderText, QColor(AppColors::faintText));
    // Dark tooltips with white text, the same pair as the sheet's QToolTip rule; change both
    // together.
    p.setColor(QPalette::ToolTipBase, text);
    p.setColor(QPalette::ToolTipText, Qt::white);
    p.setColor(QPalette::Mid, QColor(AppColors::outline));
    p.setColor(QPalette::Midlight, QColor(AppColors::divider));
    // Has to come after the calls above: setColor() without a group writes all groups, so setting
    // Text later would overwrite the disabled grey.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(AppColors::faintText));

    theme.font = QApplication::font();
    // A pixel size replaces the platform font's point size while its family is kept. Building the
    // theme again gives the same 13 pixels.
    theme.font.setPixelSize(13);
    theme.styleSheet = styleSheet();
    return theme;
}

void applyTheme(QApplication &app)
{
    // Comes before the style sheet is set, because the combo box arrow in it is loaded from these
    // resources.
    initDesignResources();
    Theme theme = buildTheme();
    // QApplication takes ownership of the style. Naming Fusion explicitly gives every platform the
    // same base to draw on, instead of its native style.
    app.setStyle(new AppStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
    app.setPalette(theme.palette);
    app.setFont(theme.font);
    app.setStyleSheet(theme.styleSheet);
    FocusRing::install(app);
    installEnterActivates(app);
}

} // namespace veltrix::ui
