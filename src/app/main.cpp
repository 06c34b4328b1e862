#include <QCoreApplication>
#include <QTextStream>

#ifdef MORVA_WITH_GUI
#include "gui/main_window.h"
#include <QApplication>
#endif

int main(int argc, char** argv)
{
    bool headless = false;
    for (int i = 1; i < argc; ++i)
        if (QByteArray(argv[i]) == "--headless")
            headless = true;
#ifdef MORVA_WITH_GUI
    if (!headless) {
        QApplication app(argc, argv);
        morva::MainWindow w;
        w.show();
        return app.exec();
    }
#endif
    QCoreApplication app(argc, argv);
    return app.exec();
}
