// modeswitching.h: the shell's side of moving scores between the main score
// and the handwriting document: the hooks of the mode switches, the page
// store's and page list's way into handwriting pages, the import of the
// program's own page files, a new score's name and page, and its title.
#pragma once

void InstallModeSwitchHooks();
