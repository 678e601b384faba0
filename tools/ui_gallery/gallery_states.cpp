/*
 * Describes the widget gallery as a list of states, each a name, a window size and a callback that
 * fills an empty page with widgets, some with a second callback for what must happen once the page
 * is shown. Building the list creates no widget; that waits until a state's callback runs, so the
 * callbacks capture what they need by value. The helpers at the top produce families of similar
 * states (row cards, focus rings, forms) and galleryStates() strings them together with the
 * one-off pages. Several entries are adjusted through states.back() right after being pushed, so
 * the order of those statements matters.
 */
#include "gallery_states.h"

#include "core/api_exception.h"
#include "shared/widgets.h"

#include <QCheckBox>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

namespace veltrix::gallery {

using namespace veltrix::ui;

namespace {

// Installs the layout on the page as well as returning it, so a builder calls this once and adds
// to the result; a widget takes only one layout.
QVBoxLayout *column(QWidget *page, int margin = 24)
{
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(16);
    return layout;
}

// The label has no parent yet; adding it to a layout that is installed on a widget hands over its
// ownership.
QLabel *caption(const QString &text)
{
    auto *label = new QLabel(text);
    applyTextRole(label, TextRole::labelSmall);
    return label;
}

QWidget *avatar(const QString &letters)
{
    auto *label = new QLabel(letters);
    // The fixed 36 by 36 square and the 18px radius in the style sheet belong together: half the
    // side as radius makes a circle, so change both or neither.
    label->setFixedSize(36, 36);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(font(TextRole::labelLarge));
    label->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 18px;")
                             .arg(hex(AppColors::primarySoft), hex(AppColors::primaryDark)));
    return label;
}

// companyRows() cycles through these by index, so the count of names decides where the numbered
// repeats begin.
const QStringList companyNames{"Acme Traders",      "Globe Stores",    "Mangalam Agencies", "Sri Balaji Enterprises",
                               "Kaveri Textiles",   "Northwind Foods", "Vardhman Steel",    "Sunrise Pharma",
                               "Lotus Electricals", "Indus Hardware"};

// Makes rows that depend only on their index, so a state looks the same on each run. Index 0 gives
// "Acme Traders", synced 1 min ago with 120 vouchers; index 229 gives "Indus Hardware 23", synced
// 30 min ago with 27600 vouchers.
std::vector<TableRowData> companyRows(int count)
{
    std::vector<TableRowData> rows;
    for (int i = 0; i < count; ++i) {
        // The first pass through the list uses the bare names; later passes add a number starting
        // at 2. Index 10 wraps to name 0 and 10 / 10 + 1 = 2, giving "Acme Traders 2", which keeps
        // names distinct in long lists.
        const QString name = companyNames[i % companyNames.size()]
                             + (i >= companyNames.size() ? QStringLiteral(" %1").arg(i / companyNames.size() + 1)
                                                         : QString());
        const QString subtitle = QStringLiteral("Synced %1 min ago \u00B7 %2 vouchers").arg(i % 50 + 1).arg(120 * (i + 1));
        // The cell callback runs after this loop has ended, so it copies the name, subtitle and
        // index. The last field joins both visible texts into one string.
        rows.push_back(
            TableRowData{name,
                         [name, subtitle, i](QWidget *existing) -> QWidget * {
                             // A row's content never changes, so a widget made earlier is handed
                             // back as it is; only a null argument builds a new one.
                             if (existing)
                                 return existing;
                             // Every fourth row, at index 3, 7, 11 and so on, shows the warning
                             // badge, so a list needs at least four rows to contain both tones.
                             auto *badge = new StatusBadge(i % 4 == 3 ? "Syncing off" : "In sync",
                                                           i % 4 == 3 ? BadgeTone::warning : BadgeTone::success);
                             return new ListRow(avatar(name.left(1)), name, subtitle, {badge, textButton("Sync now")});
                         },
                         {},
                         name + QLatin1Char(' ') + subtitle});
    }
    return rows;
}

// Up to ten rows get a window 480 high and more get 900, so 1 row takes the small one and 11 the
// tall one. The optional callback receives the finished card, with its rows set and already placed
// in the page, to page or search in it.
GalleryState rowsCardState(const QString &name, int count, std::function<void(RowsCard *)> then = {})
{
    return {name, QSize(880, count > 10 ? 900 : 480), [count, then](QWidget *page) {
                auto *layout = column(page);
                auto *card = new RowsCard("Search this list");
                card->setObjectName("galleryCard");
                card->setEmptyState(new EmptyState(IconKind::inbox, "No companies yet",
                                                   "Open a company in TallyPrime and it appears here."));
                card->setRows(companyRows(count));
                auto *scroll = new QScrollArea;
                // Lets the holder follow the width of the viewport instead of keeping its own size
                // hint, so the card fills the window.
                scroll->setWidgetResizable(true);
                auto *holder = new QWidget;
                auto *inner = new QVBoxLayout(holder);
                inner->setContentsMargins(0, 0, 0, 0);
                inner->addWidget(card);
                // Takes up the spare height below a short card; without it the card itself would
                // be stretched to the viewport.
                inner->addStretch();
                scroll->setWidget(holder);
                layout->addWidget(scroll);
                // An empty std::function throws when called, and the default argument is an empty
                // one.
                if (then)
                    then(card);
            }};
}

// Works in two steps joined by the object name "focused": the first callback gives that name to
// whatever make returns, and the second finds it again by that name and moves the focus there. The
// name must therefore stay the same in both.
GalleryState focusState(const QString &kind, std::function<QWidget *(QWidget *)> make)
{
    return {"focus_" + kind, QSize(360, 140),
            [make](QWidget *page) {
        auto *layout = column(page);
        layout->addWidget(caption(QStringLiteral("KEYBOARD FOCUS")));
        QWidget *control = make(page);
        control->setObjectName("focused");
        layout->addWidget(control, 0, Qt::AlignLeft);
        layout->addStretch();
            },
            [](QWidget *page) {
        auto *control = page->findChild<QWidget *>("focused");
        // A TextField is a compound widget, so the focus has to go to the line edit inside it
        // rather than to the field.
        if (auto *field = qobject_cast<TextField *>(control))
            control = field->lineEdit();
        // The first control already holds the focus the window gave it on showing.
        control->clearFocus();
        QTest::keyClick(page, Qt::Key_Shift); // the ring is for someone on the keyboard
        // Setting focus on a widget that already has it does nothing, so this counts only after
        // the clearFocus() above; the Tab reason is what tells the widget the focus came from the
        // keyboard.
        control->setFocus(Qt::TabFocusReason);
    }};
}

// Leaves the last `invalid` of the five fields empty and fills the others. With 1 only "Company
// code" is empty (i >= 4); with 4 everything but "Tally host" is (i >= 1). The messages appear
// only when the second callback validates the card, which it finds by the name "form".
GalleryState formState(const QString &name, int invalid)
{
    return {name, QSize(520, 620),
            [invalid](QWidget *page) {
        auto *layout = column(page);
        auto *card = new SectionCard("Connection");
        card->setObjectName("form");
        const QStringList labels{"Tally host", "Tally port", "E-mail address", "Password", "Company code"};
        // Read with the same index as the labels, so both lists need the same length and order.
        const QStringList errors{"Enter the host.", "Enter a port between 1 and 65535.", "Enter your e-mail address.",
                                 "Enter your password.", "Enter the company code."};
        for (int i = 0; i < labels.size(); ++i) {
            auto *field = new TextField(labels[i]);
            field->setMinimumWidth(420);
            const bool bad = i >= labels.size() - invalid;
            // One filler text serves for all fields, the port included, because the validators
            // below test only for emptiness.
            field->setText(bad ? QString() : QStringLiteral("localhost"));
            // An empty string means the field is valid. The message is copied into the validator,
            // since the list it comes from is gone once the builder returns.
            field->setValidator([message = errors[i]](const QString &t) { return t.isEmpty() ? message : QString(); });
            card->addWidget(field);
        }
        layout->addWidget(card);
        layout->addStretch();
            },
            [](QWidget *page) { validateForm(page->findChild<QWidget *>("form")); }};
}

} // namespace

// Returns the states in the order they are pushed. A statement that edits states.back() means the
// state pushed just before it, so insert new states after such an edit, not in between.
std::vector<GalleryState> galleryStates()
{
    std::vector<GalleryState> states;

    states.push_back({"badges", QSize(640, 120), [](QWidget *page) {
                          auto *layout = column(page);
                          auto *line = new QHBoxLayout;
                          line->setSpacing(8);
                          line->addWidget(new StatusBadge("Balances match Tally", BadgeTone::success));
                          line->addWidget(new StatusBadge("3 refused by Tally", BadgeTone::danger));
                          line->addWidget(new StatusBadge("Syncing off", BadgeTone::warning));
                          line->addWidget(new StatusBadge("12 waiting", BadgeTone::info));
                          line->addWidget(new StatusBadge("Not open in Tally", BadgeTone::neutral));
                          line->addStretch();
                          layout->addWidget(caption(QStringLiteral("STATUS BADGES")));
                          layout->addLayout(line);
                          layout->addStretch();
                      }});

    states.push_back({"type_and_text", QSize(560, 560),
                      [](QWidget *page) {
        auto *layout = column(page);
        // Tighter than the 16 that column() sets, since this page stacks ten text samples and more
        // below them.
        layout->setSpacing(6);
        const std::pair<TextRole, const char *> roles[] = {
            {TextRole::headlineLarge, "Headline large 28"}, {TextRole::headlineSmall, "Headline small 22"},
            {TextRole::titleLarge, "Title large 17"},       {TextRole::sectionTitle, "Section title 16"},
            {TextRole::bodyLarge, "Body large 14"},         {TextRole::labelLarge, "Label large 13"},
            {TextRole::bodyMedium, "Body medium 13"},       {TextRole::bodySmall, "Body small 12"},
            {TextRole::secondary, "Secondary line 11"},     {TextRole::labelSmall, "LABEL SMALL 10"},
        };
        for (const auto &[role, text] : roles) {
            auto *label = new QLabel(text);
            applyTextRole(label, role);
            layout->addWidget(label);
        }
        layout->addSpacing(8);
        layout->addWidget(new HelperText("We never store your password on this PC."));
        layout->addWidget(new ErrorText("TallyPrime is not answering on port 9000."));
        auto *spinnerLine = new QHBoxLayout;
        auto *busy = filledButton("Syncing");
        // A layout on the button itself places the spinner inside it. The button paints its own
        // caption outside that layout, hence the left alignment here and the minimum width below,
        // which leaves room for both.
        auto *inButton = new QHBoxLayout(busy);
        inButton->setContentsMargins(10, 0, 0, 0);
        inButton->addWidget(new InlineSpinner(Qt::white), 0, Qt::AlignLeft | Qt::AlignVCenter);
        busy->setMinimumWidth(120);
        setBusy(busy, true);
        spinnerLine->addWidget(busy);
        spinnerLine->addWidget(new InlineSpinner(QColor(AppColors::primary)));
        spinnerLine->addStretch();
        layout->addLayout(spinnerLine);
        layout->addStretch();
                      }});

    states.push_back({"controls", QSize(640, 420), [](QWidget *page) {
                          auto *layout = column(page);
                          auto *buttons = new QHBoxLayout;
                          buttons->addWidget(filledButton("Sync now"));
                          buttons->addWidget(outlinedButton("Check again"));
                          buttons->addWidget(tonalButton("Check"));
                          buttons->addWidget(textButton("Cancel"));
                          buttons->addWidget(destructiveButton("Delete"));
                          auto *disabled = filledButton("Disabled");
                          disabled->setEnabled(false);
                          buttons->addWidget(disabled);
                          buttons->addStretch();
                          layout->addLayout(buttons);
                          auto *choices = new QHBoxLayout;
                          auto *check = new QCheckBox("Include closed companies");
                          check->setChecked(true);
                          choices->addWidget(check);
                          choices->addWidget(new QCheckBox("Unchecked"));
                          auto *radio = new QRadioButton("Every 15 minutes");
                          radio->setChecked(true);
                          choices->addWidget(radio);
                          choices->addWidget(new QRadioButton("Daily"));
                          choices->addStretch();
                          layout->addLayout(choices);
                          auto *third = new QHBoxLayout;
                          auto *on = new ToggleSwitch("Sync this company");
                          on->setChecked(true);
                          third->addWidget(on);
                          third->addWidget(new ToggleSwitch("Off"));
                          auto *sales = chip("Sales");
                          sales->setChecked(true);
                          third->addWidget(sales);
                          third->addWidget(chip("Purchases"));
                          third->addWidget(new SegmentedButtons({"Every", "Daily", "Manual"}));
                          third->addStretch();
                          layout->addLayout(third);
                          auto *field = new TextField("Tally host");
                          field->setText("localhost");
                          field->setHelperText("The PC where TallyPrime runs.");
                          auto *bad = new TextField("Tally port");
                          bad->setText("90000");
                          // Sets the error directly, so this field shows it without a validator or
                          // a second callback; 90000 lies above the 65535 limit named in the
                          // message.
                          bad->setError("Enter a port between 1 and 65535.");
                          auto *fields = new QHBoxLayout;
                          fields->addWidget(field);
                          fields->addWidget(bad);
                          layout->addLayout(fields);
                          layout->addStretch();
                      }});

    // The factories may ignore the page: focusState() adds the returned control to the page's
    // layout, which gives it its parent.
    states.push_back(focusState("push_button", [](QWidget *) { return filledButton("Sync now"); }));
    states.push_back(focusState("outlined_button", [](QWidget *) { return outlinedButton("Check again"); }));
    states.push_back(focusState("text_button", [](QWidget *) { return textButton("Cancel"); }));
    states.push_back(focusState("tool_button", [](QWidget *) { return iconButton(IconKind::nextPage, "Next page"); }));
    states.push_back(focusState("check_box", [](QWidget *) { return new QCheckBox("Include closed companies"); }));
    states.push_back(focusState("radio_button", [](QWidget *) { return new QRadioButton("Daily at 18:00"); }));
    states.push_back(focusState("switch", [](QWidget *) {
        auto *s = new ToggleSwitch("Sync this company");
        s->setChecked(true);
        return s;
    }));
    states.push_back(focusState("segmented_button", [](QWidget *page) {
        auto *segments = new SegmentedButtons({"Every", "Daily", "Manual"}, page);
        segments->button(1)->setObjectName("focused");
        // Returns the widget that holds the buttons, so that is what focusState() names and lays
        // out.
        return segments->button(0)->parentWidget();
    }));
    // Replaces the step focusState() installed, because here the focus must start on the first
    // segment and then move by a key press.
    states.back().afterShown = [](QWidget *page) {
        // As a keyboard user gets there: Tab stops on the chosen segment, the
        // right arrow moves to (and chooses) the next one.
        auto *first = page->findChildren<QPushButton *>().at(0);
        // Cleared first for the same reason as in focusState(): otherwise the focus with the Tab
        // reason would change nothing.
        first->clearFocus();
        QTest::keyClick(page, Qt::Key_Shift);
        first->setFocus(Qt::TabFocusReason);
        QTest::keyClick(first, Qt::Key_Right);
    };
    states.push_back(focusState("chip", [](QWidget *) { return chip("Sales"); }));
    states.push_back(focusState("text_field", [](QWidget *) {
        auto *field = new TextField("Tally host");
        field->setText("localhost");
        field->setMinimumWidth(280);
        return field;
    }));
    // Applies to the text field state just pushed, which gets 20 more pixels of height than
    // focusState() gives.
    states.back().size = QSize(360, 160);

    states.push_back({"skeleton_reduce_motion", QSize(640, 420),
                      [](QWidget *page) { column(page, 0)->addWidget(new LoadingView); }});
    // Same page as the state before; only the trailing values differ. The empty braces stand for
    // no second callback and are needed to reach the values after it.
    states.push_back(
        {"skeleton_shimmer", QSize(640, 420), [](QWidget *page) { column(page, 0)->addWidget(new LoadingView); }, {}, true, 560});

    states.push_back({"empty_state", QSize(520, 320), [](QWidget *page) {
                          auto *layout = column(page);
                          auto *card = makeCard();
                          auto *inner = new QVBoxLayout(card);
                          inner->addWidget(new EmptyState(IconKind::inbox, "No companies yet",
                                                          "Open a company in TallyPrime and it appears here."));
                          layout->addWidget(card);
                      }});

    // Shared by the two states below, which differ only in window size, so the same rows are shown
    // at 820 and at 560 wide. Three rows stop short of index 3, so all of them read "In sync".
    auto rowsPage = [](QWidget *page) {
        auto *layout = column(page);
        auto *card = new SectionCard("Companies in Tally");
        const auto rows = companyRows(3);
        for (const auto &row : rows) {
            card->body()->addWidget(makeDivider());
            // Null asks the callback for a new widget, as there is no earlier one to reuse.
            card->body()->addWidget(row.cell(nullptr));
        }
        layout->addWidget(card);
        layout->addStretch();
    };
    states.push_back({"list_rows_wide", QSize(820, 330), rowsPage});
    states.push_back({"list_rows_narrow", QSize(560, 420), rowsPage});

    states.push_back(rowsCardState("rows_card_0", 0));
    states.push_back(rowsCardState("rows_card_1", 1));
    states.push_back(rowsCardState("rows_card_11", 11));
    states.push_back(rowsCardState("rows_card_230", 230));
    // The argument counts from zero: 2 is the page that the state's name calls 3.
    states.push_back(rowsCardState("rows_card_230_page_3_of_10", 230, [](RowsCard *card) { card->cubit().goTo(2); }));
    // "Acme Traders" returns at every tenth index, so 23 of the 230 names contain this word,
    // though with a capital letter.
    states.push_back(rowsCardState("rows_card_search", 230, [](RowsCard *card) { card->searchField()->setText("acme"); }));
    states.push_back(rowsCardState("rows_card_no_match", 230, [](RowsCard *card) {
        card->cubit().pageSize(10);
        // Occurs in no generated name or subtitle.
        card->searchField()->setText("zebra crossing");
    }));
    // Undoes the 900 height that rowsCardState() picks for 230 rows.
    states.back().size = QSize(880, 480);

    states.push_back({"pager", QSize(760, 80), [](QWidget *page) {
                          auto *layout = column(page, 12);
                          // The pager is given a reference to the cubit, so the cubit is made a
                          // child of the page and lives on after this callback returns.
                          auto *cubit = new TableViewCubit(std::nullopt, page);
                          auto *pager = new TablePager(*cubit, page);
                          auto *card = makeCard();
                          (new QVBoxLayout(card))->addWidget(pager);
                          card->layout()->setContentsMargins(0, 0, 0, 0);
                          // The state is filled in by hand and rendered directly, so the picture
                          // does not depend on any step made through the cubit.
                          TableViewState state;
                          state.page = 2;
                          state.query = "traders";
                          pager->render(tablePage(230, state));
                          layout->addWidget(card);
                      }});
    // Appends a copy of the pager state; the two lines after it change the copy and leave the
    // first one as it was.
    states.push_back(states.back());
    states.back().name = "pager_narrow";
    states.back().size = QSize(420, 140);

    auto snackPage = [](QWidget *page) {
        auto *layout = column(page);
        auto *card = new SectionCard("Connection");
        card->addWidget(new HelperText("The message sits at the bottom of the window for a few seconds."));
        layout->addWidget(card);
        layout->addStretch();
    };
    // The message is raised in the second callback, after the page is shown, and not while the
    // page is being built.
    states.push_back({"snack_bar_error", QSize(640, 260), snackPage, [](QWidget *page) {
                          showError(page, ApiException("TallyPrime is not answering on localhost:9000. "
                                                       "Open TallyPrime and try again."));
                      }});
    states.push_back(
        {"snack_bar_success", QSize(640, 260), snackPage, [](QWidget *page) { showSuccess(page, "Settings saved."); }});

    states.push_back(formState("form_summary_1_invalid", 1));
    states.push_back(formState("form_summary_4_invalid", 4));
    return states;
}

} // namespace veltrix::gallery
