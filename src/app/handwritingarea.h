// handwritingarea.h: connects the handwriting area's layout to the windows:
// the window size and view zoom it reads, the zoom it sets, the part-name
// widths, the placement items of the frame menu and repainting.
#pragma once

// Installs the area's hooks, fills the staff geometry table and gives both
// own-area panel heights their start value. InstallProgramHooks calls it.
void ConnectHandwritingArea();
