// The program's entry.
#include "app/startup.h"

int main() { return WinMain(ui::SHOW_DEFAULT); }
