#pragma once

// The desktop program: the application, Qt's Turkish texts, the integrator
// clients, the desktop's UiHooks and the main window, until it is closed.
int runGui(int argc, char **argv);

class QApplication;

// Qt's own texts (standard buttons, line-edit menus) in Turkish; without the
// catalogue Qt's English texts remain.
void installTurkishTexts(QApplication &app);
