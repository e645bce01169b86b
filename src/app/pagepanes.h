// pagepanes.h: connects the page list pane and the scanned-page view to the
// shell: press and drag tracking, pane routing and hover, keys, the frame's
// layout, the "Read handwritten music" setting, the reading queue and the
// handwriting mode; and installs their painters into the pane dispatcher.
#pragma once

// Start-up calls it once, with the views' other hooks.
void ConnectPagePanesToShell();
