// Application code for the engine's tests: a root widget that paints, and a
// record of what the engine did to it, one fact a line, in the file named by
// VELTRIX_TEST_APP_LOG. Arguments: --refuse-start makes the entry fail;
// --smoke-test prints "first frame" and quits after the first paint on screen;
// --quit-after-paint quits after the first paint, on screen or not.
#include <veltrix_engine.h>

#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void record(const std::string &line)
{
    const char *path = std::getenv("VELTRIX_TEST_APP_LOG");
    if (!path || !*path)
        return;
    if (FILE *file = std::fopen(path, "ab")) {
        std::fwrite(line.data(), 1, line.size(), file);
        std::fputc('\n', file);
        std::fclose(file);
    }
}

std::string flag(bool value)
{
    return value ? "1" : "0";
}

// Runs at unload, when the library's static objects go.
struct UnloadWitness {
    ~UnloadWitness() { record("unloaded qapp=" + flag(QCoreApplication::instance() != nullptr)); }
} unloadWitness;

class Straggler : public QObject {
public:
    ~Straggler() override { record("straggler destroyed"); }
};

class TestRootView : public QWidget {
public:
    TestRootView(bool smokeTest, bool quitAfterPaint) : smokeTest_(smokeTest), quitAfterPaint_(quitAfterPaint)
    {
        setObjectName("testRootView");
    }

    ~TestRootView() override
    {
        record("root destroyed qapp=" + flag(QCoreApplication::instance() != nullptr));
        // Let go of the way a real screen does; the engine must still run it.
        (new Straggler)->deleteLater();
    }

protected:
    void showEvent(QShowEvent *) override { record("shown"); }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0x2F, 0x6F, 0xEB));
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Veltrix test application"));
        const bool onScreen = window()->isVisible() && window()->windowHandle() && window()->windowHandle()->isExposed();
        record("paint visible=" + flag(onScreen));
        if (onScreen && smokeTest_ && !quitting_) {
            quitting_ = true;
            std::puts("first frame");
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        if (quitAfterPaint_ && !quitting_) {
            quitting_ = true;
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
    }

private:
    bool smokeTest_ = false;
    bool quitAfterPaint_ = false;
    bool quitting_ = false;
};

} // namespace

extern "C" VELTRIX_PLUGIN_EXPORT void *veltrix_app_main(VeltrixEngineRef engine, int argc, const char *const *argv)
{
    record("argc " + std::to_string(argc));
    bool smokeTest = false;
    bool quitAfterPaint = false;
    bool refuse = false;
    for (int i = 0; i < argc; ++i) {
        record(std::string("arg ") + argv[i]);
        smokeTest = smokeTest || std::strcmp(argv[i], "--smoke-test") == 0;
        quitAfterPaint = quitAfterPaint || std::strcmp(argv[i], "--quit-after-paint") == 0;
        refuse = refuse || std::strcmp(argv[i], "--refuse-start") == 0;
    }
    record("argv_terminated " + flag(argv[argc] == nullptr));
    record("qapp " + flag(qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr));
    (void)engine; // null when run without the engine (the benchmark's plain program)
    if (refuse)
        return nullptr;
    return new TestRootView(smokeTest, quitAfterPaint);
}
