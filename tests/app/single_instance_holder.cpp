// Another launch of the program, for the single-instance tests, as its own
// process: claims the instance and prints what became of it.
//     single_instance_holder NAME FOLDER [--crash] [ARGUMENT...]
// With --crash a first launch ends at once without letting go of anything,
// as a program that crashed leaves its lock file and socket behind.
#include "app/single_instance.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.size() < 2)
        return 2;
    const QString name = arguments.takeFirst();
    const QString folder = arguments.takeFirst();
    const bool crash = !arguments.isEmpty() && arguments.first() == QLatin1String("--crash");
    if (crash)
        arguments.removeFirst();

    veltrix::SingleInstance instance(name, folder);
    const auto claim = instance.claim(arguments);
    std::puts(claim == veltrix::SingleInstance::Claim::first        ? "first"
              : claim == veltrix::SingleInstance::Claim::handedOver ? "handed over"
                                                                    : "unanswered");
    std::fflush(stdout);
    if (crash)
        std::_Exit(EXIT_SUCCESS);
    return EXIT_SUCCESS;
}
