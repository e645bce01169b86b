// programfonts.h: the fonts the program brings with it, in "Resources\Fonts"
// beside the executable: the music font "Merrowdale Extra" and the text fonts
// Windows does not have (EB Garamond, Tangerine). They are added for this
// process only and removed at shutdown; the program never installs a font
// into, or deletes one from, the system's Fonts folder. UI thread.
#pragma once

// Adds every font file (".ttf", ".otf") of folder privately. Returns the
// number of files that gave at least one font; a file already added by an
// earlier call is not added twice. A missing folder adds nothing: the music
// face is then missing and glyphs fall back to the font already selected.
int LoadProgramFonts(const wchar_t* folder);
// The start-up form: the "Fonts" folder of the program's "Resources".
int LoadProgramFontsFromResources();
// Removes every font LoadProgramFonts added; harmless when there is none.
void UnloadProgramFonts();
