// What a user of a big book feels in the rows card: the CPU cost of one typed
// character (filter, page, redraw of the page on view) and of a republish of
// the same rows (what follows every sync), and the idle window's wake-ups.
//
//     build/bench/ui/rows_card_bench                    (offscreen)
//     xvfb-run -a build/bench/ui/rows_card_bench        (a real X server)

#include "cpu_clock.h"

#include "shared/widgets.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

namespace {

using namespace veltrix::ui;

constexpr int rowCount = 2000;

std::vector<TableRowData> companyRows()
{
    static const QStringList words{"Acme",  "Globe",  "Sri",     "Balaji", "Traders", "Stores", "Agencies",
                                   "Steel", "Pharma", "Textile", "Foods",  "Lotus",   "Kaveri", "Indus"};
    std::vector<TableRowData> rows;
    rows.reserve(rowCount);
    for (int i = 0; i < rowCount; ++i) {
        const QString name = QStringLiteral("%1 %2 %3 %4")
                                 .arg(words[i % words.size()], words[(i / 3) % words.size()], words[(i / 7) % words.size()])
                                 .arg(i);
        const QString subtitle = QStringLiteral("Synced %1 min ago \u00B7 %2 vouchers").arg(i % 60).arg(i * 17);
        rows.push_back(TableRowData{name,
                                    [name, subtitle](QWidget *existing) -> QWidget * {
                                        if (existing)
                                            return existing;
                                        return new ListRow(
                                            nullptr, name, subtitle,
                                            {new StatusBadge("In sync", BadgeTone::success), textButton("Sync now")});
                                    },
                                    {},
                                    name + QLatin1Char(' ') + subtitle});
    }
    return rows;
}

// The card as the home screen holds it: in a scroll area of the 1100 × 820
// window, so a redraw paints the part of the page on view.
struct Window {
    QWidget window;
    RowsCard *card;
    Window()
    {
        auto *layout = new QVBoxLayout(&window);
        auto *scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        card = new RowsCard("Search this list");
        scroll->setWidget(card);
        layout->addWidget(scroll);
        window.resize(1100, 820);
        window.show();
        QApplication::processEvents();
        card->setRows(companyRows());
        window.repaint();
    }
};

// Each iteration types the next character of a query (and clears it at the end),
// then paints the window at once, as the event loop would.
void BM_TypeOneCharacter(benchmark::State &state)
{
    ReduceMotion::instance()->setOverride(state.range(0) == 0);
    Window w;
    const QString query = QStringLiteral("sri balaji traders 1");
    int typed = 0;
    for (auto _ : state) {
        typed = (typed + 1) % (query.size() + 1);
        w.card->searchField()->setText(query.left(typed));
        w.window.repaint();
    }
    state.counters["rows"] = rowCount;
    state.SetLabel(state.range(0) == 0 ? "reduce-motion" : "with entrance");
}
BENCHMARK(BM_TypeOneCharacter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The parts of one typed character: the search alone, and the card's redraw
// without painting.
void BM_VisibleRowsOnly(benchmark::State &state)
{
    const auto rows = companyRows();
    TableViewState view;
    const QString query = QStringLiteral("sri balaji traders 1");
    int typed = 0;
    for (auto _ : state) {
        typed = (typed + 1) % (query.size() + 1);
        view.query = query.left(typed);
        benchmark::DoNotOptimize(visibleRows(rows, view));
    }
}
BENCHMARK(BM_VisibleRowsOnly)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

void BM_TypeWithoutPaint(benchmark::State &state)
{
    ReduceMotion::instance()->setOverride(true);
    Window w;
    const QString query = QStringLiteral("sri balaji traders 1");
    int typed = 0;
    for (auto _ : state) {
        typed = (typed + 1) % (query.size() + 1);
        w.card->searchField()->setText(query.left(typed));
    }
    state.counters["rowWidgetsBuiltPerChar"] = double(w.card->rowWidgetsBuilt()) / double(state.iterations());
}
BENCHMARK(BM_TypeWithoutPaint)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_PaintOnly(benchmark::State &state)
{
    ReduceMotion::instance()->setOverride(true);
    Window w;
    for (auto _ : state)
        w.window.repaint();
}
BENCHMARK(BM_PaintOnly)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_RepublishSameRows(benchmark::State &state)
{
    ReduceMotion::instance()->setOverride(true);
    Window w;
    w.card->cubit().goTo(7);
    const auto rows = companyRows();
    const int builtBefore = w.card->rowWidgetsBuilt();
    for (auto _ : state) {
        w.card->setRows(rows);
        w.window.repaint();
    }
    state.counters["rowWidgetsRebuilt"] = w.card->rowWidgetsBuilt() - builtBefore;
}
BENCHMARK(BM_RepublishSameRows)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// Counts every event-loop wake-up of a window that shows a full card and
// nothing loading, over 10 s, after its entrance has played.
class WakeCounter : public QObject {
public:
    int timers = 0;
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Timer)
            ++timers;
        else if (event->type() == QEvent::UpdateRequest)
            ++paints;
        return false;
    }
};

void BM_IdleWindowWakeUps(benchmark::State &state)
{
    ReduceMotion::instance()->setOverride(false);
    Window w;
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    for (auto _ : state) {
        WakeCounter counter;
        int awake = 0;
        auto *dispatcher = QAbstractEventDispatcher::instance();
        auto connection = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [&awake] { ++awake; });
        qApp->installEventFilter(&counter);
        const double cpuBefore = veltrix::bench::processCpuSeconds();
        QEventLoop loop;
        QTimer::singleShot(10000, &loop, &QEventLoop::quit); // itself one wake-up
        loop.exec();
        const double cpu = veltrix::bench::processCpuSeconds() - cpuBefore;
        qApp->removeEventFilter(&counter);
        QObject::disconnect(connection);
        state.counters["timerEventsPer10s"] = counter.timers;
        state.counters["paintsPer10s"] = counter.paints;
        state.counters["wakeUpsPer10s"] = awake;
        state.counters["cpuMsPer10s"] = cpu * 1000;
    }
}
BENCHMARK(BM_IdleWindowWakeUps)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    applyTheme(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
