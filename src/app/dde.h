// dde.h: the DDE server "Merrowdale", through which the shell or another
// program asks the running program to open a document ("[open(\"path\")]" on
// topic "System") or to come to the front (topic "Activate"). Open requests
// that arrive during start-up wait in the open queue until start-up ends.
// UI thread only: DDEML delivers the callbacks through its message dispatch.
#pragma once

#include <windows.h>
#include <ddeml.h>

#include <cstddef>

extern DWORD DdeInstance;  // 0 while there is no server

// Registers the server; a failure leaves the program without DDE.
void StartDdeServer();
// Removes the server (DdeUninitialize).
void EndDdeServer();

HDDEDATA CALLBACK DdeServerCallback(UINT type, UINT format, HCONV conversation, HSZ topic, HSZ item,
                                    HDDEDATA data, ULONG_PTR data1, ULONG_PTR data2);

const int kDdeTextBytes = 512;  // topic and command limit, terminator included

// What an execute command on an accepted topic asks for.
enum class DdeRequest { kRefused, kActivate, kOpen, kPrint };

// Classifies a command under a topic. For kOpen, path receives the file name
// (capacity characters): the command must be exactly [open("name")] (the word
// in any case), the name non-empty, without quotation marks, shorter than 260
// characters and of a type the program opens; anything else is kRefused.
DdeRequest ClassifyDdeCommand(const wchar_t* topic, const wchar_t* command, wchar_t* path, size_t capacity);

// True for the extensions the program opens (.bmp .tif .tiff .pdf .opt .mri
// .bwp .jpg .jpeg .svl, any case).
bool IsOpenableFileName(const wchar_t* path);

// Queues an open request and, once start-up is complete, restores and raises
// the frame and opens the queue. Returns DDE_FACK (a full queue drops the name
// but still acknowledges).
HDDEDATA QueueDdeOpen(const wchar_t* path);
