#include "cli/CoreApplication.h"

std::unique_ptr<QCoreApplication> OwnCoreApplication() {
    if (QCoreApplication::instance())
        return nullptr;
    // Qt keeps argc and argv for the object's whole life.
    static int argc = 1;
    static char name[] = "quillon-cli";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QCoreApplication>(argc, argv);
}
