// readingresourcehooks.h: what the start-up loader of the reading resources
// (LoadReadingResources) does in the shell's later subsystems: the classifier
// files and word lists, the score window layout, the editing state, the
// command states, the staves' clefs of the page streams, the OCR languages
// and the MIDI output.
#pragma once

// Puts the shell's entries into ReadingResourceHooks, keeping any hook this
// does not fill. The region textures are loaded before the frame (its panes
// paint them), so the loader does not load them again; the renderer keeps no
// glyph slots of its own, so that hook stays empty.
void InstallReadingResourceHooks();

// The MIDI output at start-up: the player without a port choice, then the
// ports listed with the configured one selected (port 0 when the configured
// number is not below the number of ports), under the wait cursor.
void StartMidiOutputAtStartup();

// Frees what the loader loaded through these hooks and for itself: the word
// lists and its blocks; harmless when nothing was loaded, and twice.
void ReleaseTextDefinitionTables();
