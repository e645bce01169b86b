// handwritingsymbols.h: connects the handwriting mode's symbols as ink
// (handwriting/symbols) to the rest of the mode: the barline a new bar ends with, text symbols from the
// palette, the column symbols and variants that ink editing and pen input ask
// for, and the painters' symbol codes.
#pragma once

// Installs them into the store's, the items', ink editing's, pen input's,
// the painters' and the bar columns' hooks. InstallProgramHooks calls it
// after the mode's and the controls' own hooks.
void ConnectHandwritingSymbols();
// The symbol palette's rows and the part navigation the area asks for.
void ConnectSymbolPalette();
