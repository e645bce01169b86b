// main.cpp: the program's entry point. The command line and the show command
// are not used: documents arrive through DDE, drag-and-drop and the Open
// command, and the frame's placement comes from the settings.
#include <windows.h>

#include "app/startup.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) { return RunProgram(instance); }
