// The same program without the engine layer, for comparison: a plain Qt main
// that links the application code, calls its entry and shows its root widget
// at once, as a program of its own would.
#include <veltrix_engine.h>

#include <QApplication>
#include <QWidget>

#include <memory>

extern "C" void *veltrix_app_main(VeltrixEngineRef engine, int argc, const char *const *argv);

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    std::unique_ptr<QWidget> root(static_cast<QWidget *>(veltrix_app_main(nullptr, argc - 1, argv + 1)));
    if (!root)
        return 1;
    root->setWindowTitle(QStringLiteral("Veltrix"));
    root->resize(1100, 820);
    root->show();
    return QApplication::exec();
}
