/*
 * Starts the application, shows its window and runs the event loop.
 */
#include <QApplication>

#include "app/application.h"
#include "app/un_Main.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    // Needs the QApplication above: qApp owns the translators.
    terv::app::setUpApplication();
    TfrmMain window;
    window.show();
    return application.exec();
}
