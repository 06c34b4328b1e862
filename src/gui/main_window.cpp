#include "gui/main_window.h"

namespace morva {

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("MORVA v1.2.7 (Build 14)"));
    resize(800, 600);
}

} // namespace morva
