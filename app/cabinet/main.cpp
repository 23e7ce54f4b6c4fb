// The program's entry.
#include "app/cabinet/startup.h"

// The window has shut down and saved its settings when WinMain returns; the process ends there.
int main() { EndProcess(WinMain(ui::SHOW_DEFAULT)); }
