// viewconnect.h: connects the views to the shell and to the score editor's
// state: the settings they read, the Detail window's placement they write,
// Performance Mode, drags, the selection and the reading and preview flags.
#pragma once

// Start-up calls it once, after the page store's hooks are set.
void ConnectViewsToShell();
