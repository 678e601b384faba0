// The program: the toolkit, then the application's entry.

#include "app/main.h"

#include <QApplication>
#include <QWidget>

#include <memory>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The program's name: its preferences folder and credential entries are shared with veltrixctl.
    QApplication::setApplicationName(QStringLiteral("Veltrix"));
    const std::unique_ptr<QWidget> window(veltrix::veltrixMain(argc, argv));
    if (!window)
        return 2;
    return QApplication::exec();
}
