// resourceids.h: every string, menu, command, dialog and cursor number of the
// program, in one place: the code and the resource scripts (strings.rc,
// menus.rc, dialogs.rc, cursors.rc) include this file, so a number is written
// once.
// Plain #defines, because windres reads this file too. Never renumber:
// a number, once given, stays.
#pragma once

// ---- Strings (strings.rc) ----
#define IDS_NO_MEMORY_FOR_OBJECT 10000    // "There is insufficient memory available to add this object."
#define IDS_NO_MULTIPLE_COPY_CLICK 10002  // "Sorry, multiple objects cannot be copied in this way.\n\nPle..."
#define IDS_NO_MEMORY_TO_MOVE_STAVES 10003  // "There is insufficient memory available to transfer staves"
#define IDS_NO_MEMORY_FOR_NEW_STAFF 10004   // "There is insufficient memory available to create new staff"
#define IDS_NO_MEMORY_TO_SWAP_STAVES 10005  // "There is insufficient memory available to swap staves"
#define IDS_STAVES_CANNOT_BE_SHIFTED \
    10006                               // "The staves cannot be shifted around to produce a suitable l..."
#define IDS_NO_FREE_STAVES_BELOW 10007  // "There are no free instruments left to push the following st..."
#define IDS_NO_FREE_STAVES_ABOVE 10008  // "There are no free instruments left to push the previous sta..."
#define IDS_PAGE_OBJECTS_FULL 10009     // "This page holds as many objects as it can (4096). Delete so..."
#define IDS_ONLY_GREY_SCANS 10011       // "Sorry, only black & white and 4,16 or 256 gray-scale scans c..."
#define IDS_NO_MEMORY_FOR_PAGE 10012    // "Insufficient memory available to process page"
#define IDS_MAX_PAGES_REACHED 10013     // "Sorry, the maximum number of scanned pages has been reached"
#define IDS_DISK_STOP 10015             // "There is less than 1Mb of free disc space to store scanned p..."
#define IDS_DISK_WARNING 10017          // "You have less than 4MB of free disc space to store scanned p..."
#define IDS_DODGY_LEFT_FLAG_BAND 10018  // "Dodgy left-side flag detected!(1)"
#define IDS_DODGY_LEFT_FLAG_ROWS 10019  // "Dodgy left-side flag detected!(2)"
#define IDS_NO_MEMORY_TO_START 10020    // "There is insufficient memory available to load Merrowdale. M..."
#define IDS_NO_MEMORY_TO_LOAD_PROGRAM 10021  // "There is insufficient memory available to load Merrowdale"
#define IDS_NO_MEMORY_TO_READ_PAGE 10024     // "There is insufficient memory available to read page."
#define IDS_NO_MEMORY_TO_LOAD_PAGE 10036     // "Insufficient memory available to load page"
#define IDS_NO_MEMORY_TO_LOAD_FILE 10037     // "Insufficient memory available to load file"
#define IDS_NO_MEMORY_TO_COMPRESS 10038  // "Storing file uncompressed - There is insufficient memory ava..."
#define IDS_NO_MEMORY_TO_DECOMPRESS 10039  // "Insufficient memory available to decompress page"
#define IDS_NO_MEMORY_TO_READ_TEXT 10040   // "There is insufficient memory available to read the text on ..."
#define IDS_NOT_OUR_FILE 10052             // "This is not a file produced by Merrowdale."
#define IDS_CANNOT_NEST_TUPLETS 10053      // "Sorry, you cannot nest tuplets."
#define IDS_TUPLET_WILL_NOT_FIT 10054      // "This will not fit at this position."
#define IDS_NOT_A_VALID_TUPLET 10055       // "This is not a valid tuplet."
#define IDS_NEED 10056                     // "Need"
#define IDS_BYTES_MORE 10057               // "bytes more."
#define IDS_K_MORE 10058                   // "k more."
#define IDS_WILL_EXIT 10059                // "Merrowdale will now exit."
#define IDS_NO_MEMORY_FOR_TASK 10060  // "Sorry, there is insufficient memory available to complete th..."
#define IDS_HEAP_DAMAGED 10061        // "Serious error - The memory heap is corrupted."
#define IDS_TIME_LEFT_MINUTES 10062   // "m"
#define IDS_TIME_LEFT_SECONDS 10063   // "s"
#define IDS_NO_MEMORY_TO_TRACE_SLURS \
    10138                                 // "There is insufficient memory available to trace slurs and ha..."
#define IDS_DISPLAY_NO_HEAP 10139         // "DISPLAY PROBLEM: Cannot allocate heap object for bitmap."
#define IDS_DISPLAY_NO_HEAP_MEMORY 10140  // "DISPLAY PROBLEM: Cannot allocate heap memory for bitmap."
#define IDS_DISPLAY_NO_CONTEXT 10141      // "DISPLAY PROBLEM: Cannot create device context."
#define IDS_DISPLAY_NO_DIB 10142          // "DISPLAY PROBLEM: Cannot create DIB section."
#define IDS_DISPLAY_NO_SELECT 10143       // "DISPLAY PROBLEM: Cannot select bitmap object into current DC."
#define IDS_SEND_DDE_INIT_FAILED 10169  // "Cannot send to external application - DDEML initialization error."
#define IDS_SEND_DDE_STRING_FAILED \
    10171  // "Cannot send to external application - Cannot create DDEML string handle."
#define IDS_TIME_LEFT_UNKNOWN 10245          // "--"
#define IDS_TIME_LEFT_UNKNOWN_SECONDS 10246  // " --"
#define IDS_ALL_STAVES_NARROW 10064          // "All staves are very narrow."
#define IDS_ARE_VERY_NARROW 10065            // "are very narrow."
#define IDS_IS_VERY_NARROW 10066             // "is very narrow."
#define IDS_RESCAN_AT_200_DPI 10067   // "Try re-scanning this page using the 6 mm+ minimum staff heig..."
#define IDS_RESCAN_AT_300_DPI 10068   // "Try re-scanning this page using the 4 - 6 mm minimum staff h..."
#define IDS_RESCAN_AT_400_DPI 10069   // "Try re-scanning this page using the 3 - 4 mm minimum staff h..."
#define IDS_RESCAN_AT_LEAST 10070     // "Try re-scanning this page at a resolution of at least"
#define IDS_STAVES 10071              // "Staves"
#define IDS_STAFF 10072               // "Staff"
#define IDS_DPI_OR_DARKER_SCAN 10073  // "dpi. Alternatively the staves may not have been detected cor..."
#define IDS_OR_DARKER_SCAN 10074      // "Alternatively the staves may not have been detected correctl..."
#define IDS_WARNING_CAPTION 10075     // "Warning from Velkorant Merrowdale"
#define IDS_SAVE_SCORE_FIRST 10076    // "Do you want to save the score first?\n\nNote: If you click N..."
#define IDS_SAVE_CURRENT_SCORE_FIRST \
    10077                                 // "Do you want to save the current score first?\n\nNote: If you..."
#define IDS_DELETE_PAGE_QUESTION 10079    // "Are you sure you want to delete this page?"
#define IDS_BACKUP_QUESTION 10081         // "An automatically saved backup file of your work is available..."
#define IDS_OUTPUT_TITLE 10088            // "Output"
#define IDS_PAGE 10089                    // "page"
#define IDS_OF 10090                      // "of"
#define IDS_AT 10091                      // "at"
#define IDS_PREVIEW 10092                 // "Preview"
#define IDS_INVERTING_COLOUR 10098        // "Inverting color"
#define IDS_TURNING_UPSIDE_DOWN 10099     // "Turning upside down"
#define IDS_CONVERTING_TO_BW 10100        // "Converting to Black && White"
#define IDS_TESTING_ON_SIDE 10102         // "Determining whether on side"
#define IDS_CALCULATING_ANGLE 10103       // "Calculating page angle"
#define IDS_MAKING_LEVEL 10104            // "Making level"
#define IDS_TURNING_ON_SIDE 10105         // "Turning on side"
#define IDS_FINDING_BOUNDARY 10107        // "Finding boundary"
#define IDS_LOCATING_STAVES 10108         // "Locating staves"
#define IDS_ERROR_CAPTION 10110           // "Message from Velkorant Merrowdale"
#define IDS_PRINT_REFUSAL 10172           // "To print this score, please open it in Merrowdale and choose..."
#define IDS_FILE_CAPTION_START 10174      // "Processing '"
#define IDS_FILE_CAPTION_END 10175        // "'..."
#define IDS_DASH 10182                    // " - "
#define IDS_SPACE 10183                   // " "
#define IDS_Q5_NOT_INSTALLED 10282        // "Cannot find Q5 installed on your system."
#define IDS_INSTRUMENTS_ITEM 10290        // "Instruments..."
#define IDS_ELLIPSIS 10184                // "..."
#define IDS_OPEN_BRACKET 10186            // " ("
#define IDS_CLOSE_BRACKET 10187           // ") - "
#define IDS_PERCENT 10188                 // "%"
#define IDS_RANGE_MARK 10189              // "-"
#define IDS_TIMING_TOO_LONG 10190         // "+"
#define IDS_TIMING_TOO_SHORT 10191        // "-"
#define IDS_LIST_SEPARATOR 10192          // ", "
#define IDS_NO_PAGE_NUMBER 10193          // "--"
#define IDS_AND_MORE_PAGES 10147          // " and more..."
#define IDS_PAGE_LIST_SEPARATOR 10294     // ", "
#define IDS_NO_PAGE_COUNT 10194           // "0"
#define IDS_UNSAVED_MARK 10195            // " *"
#define IDS_SPLASH_TITLE 10197            // "Loading Merrowdale"
#define IDS_PRODUCT_NAME 10201            // "Velkorant Merrowdale"
#define IDS_TIMER_TABLE_FULL 10208        // "Maximum number of claimed events has been reached!"
#define IDS_IMAGE_CANNOT_OPEN 10262       // "File cannot be opened."
#define IDS_IMAGE_TRUE_COLOUR 10263       // "Cannot load 24-bit images."
#define IDS_IMAGE_BAD_FILE 10266          // "Bad Bitmap file.(2)"
#define IDS_IMAGE_NO_MEMORY 10267         // "Sorry, insufficient memory has been allocated to load Window..."
#define IDS_IMAGE_BMP_READ_FAILED 10268   // "Sorry, there is a problem reading this Windows bitmap file."
#define IDS_IMAGE_BAD_MODE 10269          // "Screen mode not supported"
#define IDS_IMAGE_CANNOT_CREATE 10270     // "File cannot be created."
#define IDS_MIDI_COPYRIGHT 10271          // "Produced using Velkorant Merrowdale - www.velkorant.com"
#define IDS_IMAGE_TOO_WIDE 10273          // "This bitmap is too wide to be saved (>= 16384)."
#define IDS_IMAGE_WRITE_FAILED 10274      // "Sorry, there was a problem saving this bitmap."
#define IDS_IMAGE_NOT_FOUND 10275         // "Sprite name not found."
#define IDS_PROGRESS_CAPTION 10284        // "Progress report"
#define IDS_OPENING_PDF 10285             // "Opening PDF file"
#define IDS_IMAGE_COMPRESSED_BMP 10288    // "Sorry - Merrowdale cannot open compressed .bmp files. Please..."
#define IDS_CLEANING_UP 10289             // "Cleaning up"
#define IDS_EXPORT_FAILED 10291           // "Sorry, there is a problem creating the MusicXML file.\n\nPle..."
#define IDS_NIFF_EXPORT_FAILED 10292      // "Sorry, there is a problem creating the NIFF file.\n\nPlease ..."
#define IDS_TRANSPOSE_FAILED 10293        // "Sorry, there is a problem transposing the staff.\n\nPlease c..."
#define IDS_PAGE_SUFFIX 10295             // " pg"
#define IDS_LOW_DISK_MAIN 10352           // "Sorry - disk space is very low on the main hard disk so this..."
#define IDS_INFO_CAPTION 10408            // "Message from Velkorant Merrowdale"
#define IDS_COM_FAILURE 10419             // "COM could not be initialized - This program will now exit"
#define IDS_CROPPING 10451                // "Cropping"
#define IDS_OPENING_IMAGE 10454           // "Opening image"
#define IDS_IMAGE_TIFF_NO_MEMORY 10457    // "Sorry, insufficient memory has been allocated to load this T..."
#define IDS_IMAGE_TIFF_READ_FAILED 10458  // "Sorry, there is a problem reading this TIFF file."
#define IDS_WRONG_PASSWORD 10463          // "Sorry - this PDF file could not be opened.\n\nAn incorrect p..."
#define IDS_SCANNED_MUSIC_FOLDER 10464    // "Scanned Music"
#define IDS_FILE_OPEN_PROBLEM 10484       // "There was an unexpected problem opening this file."
#define IDS_FILE_NEWER_FORMAT 10493       // "Sorry, this file is in a newer format than the current versi..."
#define IDS_OPENING_FILE 10719            // "Opening file..."
#define IDS_REMOVE_SCORE_SCANS 10721      // "Are you sure you want to remove all scanned pages from this ..."
#define IDS_REMOVE_FORMATTED_SCORE 10746  // "Are you sure you want to remove this formatted score, includ..."
#define IDS_REMOVE_SCAN 10753             // "Are you sure you want to remove this scan?"
#define IDS_REMOVE_READ_SCAN 10754        // "Are you sure you want to remove this scan (this does not rem..."
#define IDS_REMOVE_SELECTED_SCANS 10755   // "Are you sure you want to remove ALL SELECTED scans?"
#define IDS_REMOVE_SELECTED_READ_SCANS \
    10756                                 // "Are you sure you want to remove ALL SELECTED scans and Scriv..."
#define IDS_REMOVE_SCRIVLET_SCORE 10757   // "Are you sure you want to remove this Scrivlet score (this do..."
#define IDS_SCANS_HEADER 11523            // "Scans"
#define IDS_SCORES_HEADER 11524           // "Scores"
#define IDS_UNKNOWN_SCORE 11525           // "Unknown Score"
#define IDS_READ_AS 11527                 // "Read As:"
#define IDS_READ_AS_HANDWRITTEN 11528     // "Handwritten"
#define IDS_READ_AS_PRINTED 11529         // "Printed"
#define IDS_DONT_READ 11530               // "Don't Read"
#define IDS_READ 11531                    // "Read"
#define IDS_REMOVE 11532                  // "Remove"
#define IDS_BACKUP_NAME 11533             // "Backup"
#define IDS_CANCEL_READING 11534          // "Cancel"
#define IDS_CANCELING_READING 11535       // "Canceling..."
#define IDS_PROBLEM_FOUND 11536           // "Problem found - double-click to view"
#define IDS_DELETE_FIRST_PAGE_BUSY 11537  // "Please cancel all reading first if you wish to delete the fi..."
#define IDS_CLOSE_BUSY 11538              // "Please cancel all reading first if you wish to close the sco..."
#define IDS_READING_REFUSAL 11540         // "It is not possible to exit Merrowdale whilst it is reading.\..."
#define IDS_READING_BUSY 11541            // "It is not possible to open Merrowdale files whilst Merrowdal..."
#define IDS_UNSTABLE 11542                // "SERIOUS ERROR: Merrowdale has become unstable for an unknown..."
#define IDS_KEEP 11581                    // "Keep"
#define IDS_SEARCH_NO_MATCHES 11583       // "Search complete. No matches can be found."
#define IDS_SEARCH_FROM_BEGINNING 11584   // "No matches can be found. Would you like to search from the ..."
#define IDS_REPLACEMENTS_MADE 11587       // "Search complete. %d replacements were made."
#define IDS_REPLACEMENT_MADE 11588        // "Search complete. %d replacement was made."
#define IDS_TOO_MANY_STAVES 11590         // "This file cannot be opened as it contains more staves than t..."
#define IDS_READING_MAX_PAGES 11591       // "The maximum number of pages in a score (400) has been reached."
#define IDS_FIRST_NOTE_VALUE 11901        // "<32nd>"
#define IDS_NOTE_VALUE_16TH 11902         // "<16th>"
#define IDS_NOTE_VALUE_EIGHTH 11903       // "<Eighth>"
#define IDS_NOTE_VALUE_QUARTER 11904      // "<Quarter>"
#define IDS_NOTE_VALUE_HALF 11905         // "<Half>"
#define IDS_NOTE_VALUE_WHOLE 11906        // "<Whole>"
#define IDS_NOTE_VALUE_DOTTED 11907       // "<Dotted>"
// The handwriting style dialogs: the object types' list texts and Remove's question.
#define IDS_STYLE_TYPE_PRESETS 950        // "Presets"
#define IDS_STYLE_TYPE_NOTEHEADS 951      // "Noteheads"
#define IDS_STYLE_TYPE_ACCIDENTALS 952    // "Accidentals"
#define IDS_STYLE_TYPE_RESTS 953          // "Rests"
#define IDS_STYLE_TYPE_UNBEAMED 954       // "Unbeamed notes"
#define IDS_STYLE_TYPE_BEAMED 955         // "Beamed notes"
#define IDS_STYLE_TYPE_LEGER_LINES 956    // "Leger lines"
#define IDS_STYLE_TYPE_GENERAL 957        // "General"
#define IDS_STYLE_TYPE_NOTATION 958       // "Notation"
#define IDS_REMOVE_HW_STYLE 11558         // "Are you sure you want to remove this handwritten music style?"
#define IDS_SETTINGS_CANNOT_READ 25000    // "Can't read registry"
#define IDS_SETTINGS_CANNOT_ACCESS 25001  // "Can't access registry properly"
#define IDS_SETTINGS_CANNOT_OPEN 25002    // "Can't open registry"
#define IDS_TOO_MANY_PAGES 25010          // "Sorry, there are more pages in this score than this version ..."
#define IDS_DELETE_FAILED 25012           // "File could not be deleted"
#define IDS_CANNOT_OPEN 25013             // "Cannot open "
#define IDS_CLOSE_FAILED 25014            // "File could not be closed"
#define IDS_SEEK_FAILED 25015             // "File could not be seeked"
#define IDS_WRITE_FAILED 25016            // "Bytes were not stored properly"
#define IDS_OPEN_FAILED 25017             // "File could not be opened"
#define IDS_LOAD_FAILED 25018             // "File could not be loaded"
#define IDS_SHORT_LOAD 25019              // "File was not loaded properly"
#define IDS_COPY_FAILED 25020             // "File was not copied properly"
#define IDS_NO_ROOM_FOR_SAVE 25021        // "There is insufficient disk space on the drive containing the..."
#define IDS_RENAME_FAILED 25022           // "File could not be renamed"
#define IDS_HELP_FILE_MISSING 25023       // "The help file %s could not be found. Installing Velkoran..."
#define IDS_HELP_FILE_NOT_OPENED 25024    // "The help file %s could not be opened (error %d). Reading ..."
#define IDS_RHYTHM_ERRORS_TITLE 12        // "Bad Timing Navigator"
#define IDS_DETAIL_TITLE 22               // "Full Detail"
#define IDS_PAGE_LABEL 23                 // "Page"
#define IDS_OF_LABEL 24                   // "of"
#define IDS_KEYPAD_TITLE 26               // "Keypad"
#define IDS_MAX_SCORE_PAGES 10014         // "Sorry, the maximum number of pages in a score for this versi..."
// The reading queue, its notices and score names from page names.
#define IDS_NO_STAVES_LOCATED 10027        // "No staves can be located on this page."
#define IDS_REREAD_QUESTION_1 10082        // "Since this scan has already been read as page"
#define IDS_REREAD_QUESTION_2 10083        // "in the current score, re-reading it will REPLACE page"
#define IDS_REREAD_QUESTION_3 10084        // " and any corrections made to it will be lost.\n\nPress Yes..."
#define IDS_PAGE_WORD 10308                // "page"
#define IDS_NO_ORDINARY_STAVES 10455       // "No non-percussion staves can be found on this page, which c..."
#define IDS_SCORE_NAME_PREFIX 10459        // "Score "
#define IDS_PAGE_WORD_SHORT 10693          // "pg"
#define IDS_NO_HANDWRITTEN_STAVES 10694    // "No 5-line handwritten staves can be located on this page."
#define IDS_SCORE_WINDOW_TITLE 10218       // "Output display"
#define IDS_STAFF_NUMBERED 302             // "Staff"
#define IDS_STAFF_SHORT 303                // "Sta."
#define IDS_PAGE_NOT_EDITABLE 10043        // "This page cannot be edited - either it was not fully read..."
#define IDS_CLICK_TO_EDIT 10044            // "Click on page to edit"
#define IDS_SCAN_NOT_AVAILABLE 10045       // "The original scanned page is no longer available"
#define IDS_STRIP_HINT 10114               // "Double-click here to re-scan, edit staves or re-read page"
#define IDS_PAGE_CAPTION 10204             // "Page "
#define IDS_INSTRUMENT_RENAME 300          // "&Rename"
#define IDS_INSTRUMENT_CREATE 301          // "&Create"
#define IDS_INSTRUMENT_CANCEL 306          // "Ca&ncel"
#define IDS_NAME_COLUMN 10129              // "Name"
#define IDS_AVAILABLE_COLUMN 10212         // "&Available"
#define IDS_SECTION_COLUMN 10213           // "&Section"
#define IDS_BASE_STAFF 10256               // "Base"
#define IDS_COPYRIGHT_SIGN 10257           // U+00A9, the copyright sign
#define IDS_COPYRIGHT_WORD 10258           // "copyright"
#define IDS_ALL_RIGHTS_RESERVED 10287      // "all rights reserved"
#define IDS_SAVE_CREATED_SCORE 10476       // "Would you like to save the existing created score first?"
#define IDS_CREATING_SCORE 10668           // "Creating score"
#define IDS_LAYOUT_TROUBLE 10728           // "Merrowdale is having trouble laying out the score..."
#define IDS_MANY_STAVES_PER_SYSTEM 10735   // "This score contains a high number of staves per system..."
#define IDS_LAYOUT_RECORDS_LOST 10739      // "Some of the score did not fit on its page..."
#define IDS_NO_BAD_TIMING 11574            // "No bad timing found"
#define IDS_BAD_TIMING_PAGE 11575          // "Page "
#define IDS_BAD_TIMING_STAFF_SEP 11576     // ", "
#define IDS_BAD_TIMING_BAR 11577           // ", Bar "
#define IDS_BAD_TIMING_MORE 11578          // "Plus %d more..."
#define IDS_SAME_NAME_SUFFIX 11579         // " (%c)"
#define IDS_RESCORE_PAGE_SIZE_FIRST 55000  // "Letter": the Rescore page sizes, 55000 to 55017 in table order
// Stave markings and stave editing of the scanned-page view.
#define IDS_NO_STAVES_ON_PAGE 10028   // "No staves can be located on this page."
#define IDS_STAVES_WERE_FOUND 10029   // "staves were found."
#define IDS_MAX_STAVES_REACHED 10032  // "Sorry, maximum number of staves reached."
#define IDS_STAVE_NEEDS_ADJUSTMENT \
    10433  // "  May Require Manual Adjustment"; 10433 + line count: the stave's type
#define IDS_STAVE_TYPE_1_LINE 10434  // "-line percussion staff"
#define IDS_STAVE_TYPE_2_LINES 10435
#define IDS_STAVE_TYPE_3_LINES 10436
#define IDS_STAVE_TYPE_4_LINES 10437  // "-line bass TAB staff"
#define IDS_STAVE_TYPE_5_LINES 10438  // "-line staff"
#define IDS_STAVE_TYPE_6_LINES 10439  // "-line TAB staff"
#define IDS_STAVE_TYPE_7_LINES 10440
#define IDS_STAVE_TYPE_8_LINES 10441
#define IDS_STAVE_TYPE_9_LINES 10442
#define IDS_STAVE_ALIGNED 10443  // "Aligned"
#define IDS_NO_LOCATING_WHILE_READING \
    11522  // "Sorry - Merrowdale cannot locate staves whilst it is reading other pages."
#define IDS_PAGE_BEING_READ_NO_EDIT \
    11539  // "This page is currently being read so it is not possible to edit..."
// Toolbar buttons: tooltip 26000 + button key, label 26100 + button key.
#define IDS_TOOLBAR_TIP_BASE 26000
#define IDS_TOOLBAR_LABEL_BASE 26100

// ---- Menu bars and the accelerator table (menus.rc) ----
#define IDR_EMPTY_FRAME_MENU 102
#define IDR_SCORE_MENU 103
#define IDR_PAGE_MENU 104
#define IDR_HANDWRITING_MENU 111
#define IDR_ACCELERATORS 130

// ---- Commands: menu items and accelerators (menus.rc) ----
#define IDM_TRANSLUCENT_KEYPAD 461
#define IDM_ABOUT 40002
#define IDM_TILE_HORIZONTALLY 40004
#define IDM_TILE_VERTICALLY 40005
#define IDM_CLOSE_ALL 40006
#define IDM_SAVE_AS 40011
#define IDM_EXIT 40012
#define IDM_TOGGLE_SCORES_PANE 40013
#define IDM_SCAN_PAGES 40014
#define IDM_SCANNER_SETUP 40016
#define IDM_OPEN 40017
#define IDM_SAVE_MUSICXML 40019
#define IDM_CASCADE 40028
#define IDM_DELETE_PAGE 40034
#define IDM_CLOSE 40039
#define IDM_BAR_REST_ONE 40046
#define IDM_MULTIREST 40047
#define IDM_KEY_SIGNATURE_BY_NUMBER 40050
#define IDM_KEY_CB_MAJOR 40051
#define IDM_KEY_GB_MAJOR 40052
#define IDM_KEY_DB_MAJOR 40053
#define IDM_KEY_AB_MAJOR 40054
#define IDM_KEY_EB_MAJOR 40055
#define IDM_KEY_BB_MAJOR 40056
#define IDM_KEY_F_MAJOR 40057
#define IDM_KEY_C_MAJOR 40058
#define IDM_KEY_G_MAJOR 40059
#define IDM_KEY_D_MAJOR 40060
#define IDM_KEY_A_MAJOR 40061
#define IDM_KEY_E_MAJOR 40062
#define IDM_KEY_B_MAJOR 40063
#define IDM_KEY_F_SHARP_MAJOR 40064
#define IDM_KEY_C_SHARP_MAJOR 40065
#define IDM_KEY_AB_MINOR 40066
#define IDM_KEY_EB_MINOR 40067
#define IDM_KEY_BB_MINOR 40068
#define IDM_KEY_F_MINOR 40069
#define IDM_KEY_C_MINOR 40070
#define IDM_KEY_G_MINOR 40071
#define IDM_KEY_D_MINOR 40072
#define IDM_KEY_A_MINOR 40073
#define IDM_KEY_E_MINOR 40074
#define IDM_KEY_B_MINOR 40075
#define IDM_KEY_F_SHARP_MINOR 40076
#define IDM_KEY_C_SHARP_MINOR 40077
#define IDM_KEY_G_SHARP_MINOR 40078
#define IDM_KEY_D_SHARP_MINOR 40079
#define IDM_KEY_A_SHARP_MINOR 40080
#define IDM_TIME_SIGNATURE 40081
#define IDM_VOICE_COLORS 40082
#define IDM_BAD_TIMING 40083
#define IDM_PLACE_BEFORE_CURRENT_PAGE 40087
#define IDM_PLACE_AFTER_CURRENT_PAGE 40088
#define IDM_REPLACE_CURRENT_PAGE 40089
#define IDM_BARLINE 41000
#define IDM_CLEF 41100
#define IDM_SAVE 42002
#define IDM_PLACE_AT_END_OF_SCORE 42003
#define IDM_HELP 42005
#define IDM_RE_SCAN_PAGE 42007
#define IDM_TURN_UPSIDE_DOWN 42009
#define IDM_KEYPAD 42010
#define IDM_FULL_DETAIL 42011
#define IDM_DELETE 42012
#define IDM_SELECT_ALL 42013
#define IDM_DESELECT_ALL 42014
#define IDM_ATTACHMENT 42018
#define IDM_TURN_ON_SIDE_ANTI_CLOCKWISE 42026
#define IDM_TUPLET 42027
#define IDM_PLAY_PAUSE 42028
#define IDM_CRESCENDO 42031
#define IDM_DIMINUENDO 42032
#define IDM_SLUR_ABOVE 42033
#define IDM_SLUR_BELOW 42034
#define IDM_REPEAT_ENDING 42035
#define IDM_VELKORANT_ON_THE_WEB 42045
#define IDM_SCAN_ONE_PAGE 42048
#define IDM_FIRST_EXPRESSION 42049
#define IDM_NO_EXPRESSION 42050
#define IDM_POCO_ESPRESS 42051
#define IDM_ESPRESSIVO 42052
#define IDM_MOLTO_ESPRESS 42053
#define IDM_FIRST_SWING 42054
#define IDM_LIGHT_SWING 42055
#define IDM_STANDARD_SWING 42056
#define IDM_HEAVY_SWING 42057
#define IDM_NOTES_INEGALES 42058
#define IDM_DOTTED_EIGHTHS 42059
#define IDM_REVERB 42060
#define IDM_SHADED_MUSIC 42061
#define IDM_SCANNING_TIPS 42064
#define IDM_SEND_TO_NOTATION 42068
#define IDM_SEND_TO_GUITAR 42069
#define IDM_TRANSPOSE 42072
#define IDM_ZOOM_OUT 42074
#define IDM_ZOOM_IN 42075
#define IDM_ZOOM_TO_FIT 42082
#define IDM_ZOOM_TO_50 42083
#define IDM_ZOOM_TO_100 42084
#define IDM_ZOOM_TO_200 42085
#define IDM_PREFERENCES 42088
#define IDM_PRINT_GUITAR_TAB_RHYTHM 42089
#define IDM_REHEARSAL_MARK 42200
#define IDM_CHORD_DIAGRAM 42208
#define IDM_CHORD_SYMBOL 42210
#define IDM_FINGERING 42212
#define IDM_PERFORMANCE_MODE 42230
#define IDM_STOP 42244
#define IDM_SYMBOL 42251
#define IDM_MOVE_UP_A_STAFF 42254
#define IDM_MOVE_DOWN_A_STAFF 42255
#define IDM_HIDE_OR_SHOW_RESTS 42256
#define IDM_OPEN_PDFS 42271
#define IDM_TURN_ON_SIDE_CLOCKWISE 42275
#define IDM_LOCATE_STAVES 42276
#define IDM_RESCORE 42293
#define IDM_BAD_TIMING_NAVIGATOR 42294
#define IDM_FIND_AND_REPLACE 42296
#define IDM_EXPRESSION 42300
#define IDM_TECHNIQUE 42301
#define IDM_TEMPO 42302
#define IDM_LYRICS 42303
#define IDM_MISCELLANEOUS 42304
#define IDM_TITLE 42305
#define IDM_SUBTITLE 42306
#define IDM_COMPOSER 42307
#define IDM_LYRICIST 42308
#define IDM_COPYRIGHT 42309
#define IDM_HELP_GERMAN 42310
#define IDM_TIPS_GERMAN 42311
#define IDM_HELP_FRENCH 42312
#define IDM_TIPS_FRENCH 42313
#define IDM_NEW_SCRIVLET_SCORE 42314
#define IDM_CREATE_FORMATTED_SCORE 42316
#define IDM_FIRST_PLACEMENT 42322  // handwriting placement items: this + placement
#define IDM_HANDWRITING_AREA_AT_BOTTOM 42323
#define IDM_HANDWRITING_AREA_OVERLAID 42324
#define IDM_HANDWRITING_AREA_OVERLAID_TYPESET 42325
#define IDM_TOGGLE_FULL_SCREEN 42326
#define IDM_CREATE_SCRIVLET_SCORE 42327
#define IDM_SCRIVLET_HELP 42329
#define IDM_SHOW_FORMATTED_PAGES 42330
#define IDM_FIRST_MDI_CHILD 50000    // the document windows' items in the Window menu count from here
#define IDM_FIRST_BAR_LINE 52000     // Create > Barline's owner-drawn items count from here
#define IDM_FIRST_CLEF 53000         // the clef popup's owner-drawn items: this + clef choice 0..16
#define IDM_FIRST_SYMBOL 54000       // Create > Symbol's owner-drawn items count from here
#define IDM_FIRST_RECENT_FILE 55000  // the File menu's recent files: this + 0..9
#define IDM_PRINT 57607
#define IDM_COPY 57634
#define IDM_CUT 57635
#define IDM_PASTE 57637
#define IDM_UNDO 57643
#define IDM_REDO 57644

// ---- Dialogs and their controls (dialogs.rc) ----
#define IDD_PROGRESS 1105
#define IDC_PROGRESS_TEXT 1105
#define IDC_PROGRESS_BAR 1104
#define IDC_PROGRESS_HINT 1106
#define IDD_SCAN_ADVICE 315
#define IDC_SCAN_ADVICE_OK 1112
#define IDC_SHOW_NEXT_TIME 1113
#define IDD_RESCORE 1294
#define IDC_RESCORE_PORTRAIT 1022
#define IDC_RESCORE_LANDSCAPE 1023
#define IDC_RESCORE_OK 1301
#define IDC_RESCORE_STAVES 1302
#define IDC_RESCORE_CANCEL 1303
#define IDC_RESCORE_TO_TOP 1304
#define IDC_RESCORE_UP_FOUR 1305
#define IDC_RESCORE_UP 1306
#define IDC_RESCORE_DOWN 1307
#define IDC_RESCORE_DOWN_FOUR 1308
#define IDC_RESCORE_TO_BOTTOM 1309
#define IDC_RESCORE_PAGE_SIZE 1314
#define IDD_INSTRUMENTS 1123
#define IDC_INSTRUMENT_RENAME 1186
#define IDC_INSTRUMENT_NEW 1187
#define IDC_INSTRUMENT_DELETE 1188
#define IDC_INSTRUMENT_STAVES 1189
#define IDC_INSTRUMENT_TO_TOP 1190
#define IDC_INSTRUMENT_UP_FOUR 1191
#define IDC_INSTRUMENT_UP 1192
#define IDC_INSTRUMENT_DOWN 1193
#define IDC_INSTRUMENT_DOWN_FOUR 1194
#define IDC_INSTRUMENT_TO_BOTTOM 1195
#define IDC_INSTRUMENT_CLOSE 1196
#define IDD_INSTRUMENT 1281
#define IDC_INSTRUMENT_SECTIONS 1025
#define IDC_INSTRUMENT_AVAILABLE 1026
#define IDC_INSTRUMENT_BACK 1028
#define IDC_INSTRUMENT_CONTINUE 1029
#define IDC_INSTRUMENT_ENGLISH 1051
#define IDC_INSTRUMENT_GERMAN 1052
#define IDC_INSTRUMENT_ITALIAN 1053
#define IDC_INSTRUMENT_NAME 1054
#define IDC_INSTRUMENT_SECTION_LABEL 1068
#define IDC_INSTRUMENT_AVAILABLE_LABEL 1069
#define IDC_INSTRUMENT_NAME_LABEL 1070
// The handwriting style dialogs: Select (1292) and Edit (1293). The example
// and the option grid are hidden static controls whose rectangles the dialogs
// paint into.
#define IDD_SELECT_HW_STYLE 1292
#define IDC_SELECT_HW_STYLE_NEW 1294
#define IDC_SELECT_HW_STYLE_EDIT 1295
#define IDC_SELECT_HW_STYLE_EXAMPLE 1296
#define IDC_SELECT_HW_STYLE_REMOVE 1297
#define IDC_SELECT_HW_STYLE_LIST 1298
#define IDD_EDIT_HW_STYLE 1293
#define IDC_EDIT_HW_STYLE_DESCRIPTION 1027
#define IDC_EDIT_HW_STYLE_EXAMPLE 1294
#define IDC_EDIT_HW_STYLE_CANCEL 1295
#define IDC_EDIT_HW_STYLE_APPLY 1296
#define IDC_EDIT_HW_STYLE_TYPES 1297
#define IDC_EDIT_HW_STYLE_GRID 1298

// ---- Preferences (122, pages 301 to 304) and text recognition preferences
// (244) (preferencedialogs.rc); control numbers repeat across the pages ----
#define IDD_PREFERENCES 122
#define IDD_PREFS_SCANNING 301
#define IDD_PREFS_READING 302
#define IDD_PREFS_EDITING 303
#define IDD_PREFS_ADVANCED 304
#define IDD_TEXT_RECOGNITION 244
#define IDC_PREFS_OK 1002
#define IDC_PREFS_CANCEL 1009
#define IDC_PREFS_TABS 1107
#define IDC_PREFS_DRAG 1022
#define IDC_PREFS_SHIFT_DRAG 1023
#define IDC_PREFS_OWN_KEYPAD 1026
#define IDC_PREFS_OTHER_KEYPAD 1027
#define IDC_PREFS_ARTICULATION 1048
#define IDC_PREFS_GUITAR_FRAMES 1049
#define IDC_PREFS_MOVE_OUTPUT_SCAN 1052
#define IDC_PREFS_PAGE_MARGINS 1054
#define IDC_PREFS_SLURS 1060
#define IDC_PREFS_TEXT 1061
#define IDC_PREFS_ADVANCED_TEXT 1062
#define IDC_PREFS_AUTO_ROTATE 1064
#define IDC_PREFS_SMALL_NOTES 1066
#define IDC_PREFS_TUPLETS 1067
#define IDC_PREFS_AUTO_READ 1071
#define IDC_PREFS_HANDWRITTEN 1078
#define IDC_PREFS_PROMPT_NEXT_PAGE 1089
#define IDC_PREFS_FASTER_SCAN 1090
#define IDC_PREFS_TRANSPOSING 1091
#define IDC_PREFS_SPLASH 1119
#define IDC_PREFS_IGNORE_REPEATS 1120
#define IDC_PREFS_WHOLE_SYSTEM 1121
#define IDC_PREFS_AUTOMATIC_SCANNING 1228
#define IDC_PREFS_OWN_SCAN_DIALOG 1229
#define IDC_PREFS_TWAIN_DIALOG 1230
#define IDC_PREFS_PROMPT_NOTE 1231
#define IDC_PREFS_SCANNER_LABEL 1232
#define IDC_PREFS_SCANNER_LIST 1233
#define IDC_PREFS_SELECT_TWAIN 1234
#define IDC_PREFS_FASTER_NOTE 1235
#define IDC_PREFS_SYSTEM_PLAYBACK 1242
#define IDC_PREFS_AUTO_SAVE 1244
#define IDC_PREFS_MIDI_DEVICE 1277
#define IDC_TEXT_EXPRESSION 1047
#define IDC_TEXT_CLOSE 1048
#define IDC_TEXT_TEMPO 1049
#define IDC_TEXT_TECHNIQUE 1050
#define IDC_TEXT_INSTRUMENTS 1051
#define IDC_TEXT_MORE_ONLINE 1052
#define IDC_TEXT_LYRICS 1054
#define IDC_TEXT_BAR_NUMBERS 1055
#define IDC_TEXT_FINGERING 1056
#define IDC_TEXT_TUPLETS 1057
#define IDC_TEXT_TITLE 1058
#define IDC_TEXT_COMPOSER 1059
#define IDC_TEXT_LYRICIST 1060
#define IDC_TEXT_COPYRIGHT 1061
#define IDC_TEXT_PAGE_NUMBERS 1062
#define IDC_TEXT_CHORDS 1063
#define IDC_TEXT_MISCELLANEOUS 1064
#define IDC_TEXT_LANGUAGE 1065
#define IDS_CLOSE_SCANNING_FIRST 10168    // "Please close the current scanning interface first."
#define IDS_OCR_LANGUAGE_FIRST 10501      // 10501 + code: the name of OCR language code (0 to 136)
#define IDS_NO_PLAYBACK_DEVICES 10686     // "No playback devices available"
#define IDS_SELECT_PLAYBACK_DEVICE 10695  // "Please select a MIDI playback device from Preferences."
#define IDS_PREFS_TAB_FIRST 45000  // 45000 to 45003: " Scanning ", " Reading ", " Editing ", " Advanced "

// ---- The program's own cursors (cursors.rc) ----
#define IDCUR_CROSSHAIR 109      // small crosshair: the score view beside an image strip
#define IDCUR_INSERT_VOICE1 148  // up-right arrow filled blue: inserting in voice 1
#define IDCUR_HAND_GRABBING 149  // closed hand: dragging an object
#define IDCUR_HAND_OPEN 150      // open hand
#define IDCUR_INSERT_VOICE2 206  // the arrow filled green
#define IDCUR_SIZE_COLUMNS 208   // horizontal two-headed arrow across a vertical double bar
#define IDCUR_SIZE_ROWS 209      // vertical two-headed arrow across a horizontal double bar
#define IDCUR_INSERT_VOICE3 210  // the arrow filled orange
#define IDCUR_INSERT_VOICE4 211  // the arrow filled pink
#define IDCUR_INSERT_DARK 212    // the arrow filled dark blue
#define IDCUR_INK_DOT 564        // small filled dot, hot spot in the middle
#define IDCUR_INK_RING 565       // small ring, hot spot in the middle

// ---- File dialogs: filter descriptions and the score save template ----
#define IDS_FILTER_ALL_COMPATIBLE 176  // "All compatible files"
#define IDS_FILTER_BMP 177             // "Windows bitmap files"
#define IDS_FILTER_OWN 178             // "Merrowdale files"
#define IDS_FILTER_MIDI 179            // "MIDI files"
#define IDS_FILTER_MUSICXML 186        // "MusicXML files"
#define IDS_FILTER_NIFF 187            // "NIFF files"
#define IDS_FILTER_PDF 190             // "PDF files"
#define IDS_FILTER_TIFF 220            // "TIFF files"
#define IDS_FILTER_OWN_VERSION3 228    // "Merrowdale files for Tamberly & Q5 3"
#define IDS_FILTER_OWN_VERSION4 229    // "Merrowdale files for Tamberly 4"
#define IDS_FILTER_SCRIVLET 240        // "Scrivlet files"
#define IDS_FILTER_JPEG 655            // "JPEG files"
#define IDD_SCORE_SAVE_OPTIONS 344
#define IDC_OPTIMISE_FOR_PLAYBACK 1144
#define IDC_TRACK_PER_VOICE 1145

// ---- Small dialogs: the text prompt, Time Signature, advice, PDF import,
// reverb, colour warning and About (smalldialogs.rc) ----
#define IDS_TIME_SIGNATURE_DEFAULT 10216  // "4"
#define IDS_PRINTING_SCORE 10283          // "Printing score"
#define IDS_SCAN_NEXT_PAGE 11580          // "&Scan  (page %d)"
#define IDS_PRINT_START_FAILED 56000      // "The printer could not start the document..."
#define IDS_PRINT_PAGE_FAILED 56001       // "The printer stopped while page %d was being sent..."
#define IDS_PRINT_BAD_PRINTER 56002       // "The chosen printer reports no usable page size..."
#define IDS_ABOUT_VERSION 56010           // "Velkorant Merrowdale, version ..."
#define IDS_ABOUT_COPYRIGHT 56011
#define IDS_ABOUT_CREDIT_FIRST 56012  // 56012 to 56015: the credit lines of the About box
#define IDS_ABOUT_CREDIT_LAST 56015
#define IDS_SPLASH_FONT_CREDIT 56016  // the splash window's second credit line
#define IDD_PDF_RESOLUTION 131
#define IDC_PDF_RESOLUTION_LOW 1010
#define IDC_PDF_RESOLUTION_MEDIUM 1011
#define IDC_PDF_RESOLUTION_HIGH 1012
#define IDC_PDF_RESOLUTION_OK 1016
#define IDD_ABOUT 110
#define IDB_ABOUT 456
#define IDD_TIME_SIGNATURE 240
#define IDC_TIME_2_2 1023
#define IDC_TIME_2_4 1024
#define IDC_TIME_3_4 1025
#define IDC_TIME_4_4 1026
#define IDC_TIME_6_8 1027
#define IDC_TIME_CUT 1028
#define IDC_TIME_COMMON 1029
#define IDC_TIME_OTHER 1030
#define IDC_TIME_CANCEL 1031
#define IDC_TIME_OK 1032
#define IDC_TIME_NUMERATOR 1036
#define IDC_TIME_DENOMINATOR 1037
#define IDC_TIME_HIDE 1161
#define IDI_TIME_FIRST IDI_TIME_2_2  // the presets' pictures: this + (radio id - 1023)
#define IDD_BPP_ADVICE 320
#define IDC_BPP_SHOW_NEXT_TIME 1117
#define IDC_BPP_OK 1118
#define IDD_COLOUR_WARNING 341
#define IDC_COLOUR_SHOW_NEXT_TIME 1128
#define IDC_COLOUR_OK 1129
#define IDD_REVERB 343
#define IDC_REVERB_DEAD 1022
#define IDC_REVERB_SMALL_ROOM 1023
#define IDC_REVERB_LARGE_ROOM 1024
#define IDC_REVERB_CONCERT_HALL 1025
#define IDC_REVERB_CHURCH 1026
#define IDC_REVERB_CATHEDRAL 1027
#define IDC_REVERB_CUSTOM 1028
#define IDC_REVERB_USE 1139
#define IDC_REVERB_PERCENT 1140
#define IDC_REVERB_OK 1142
#define IDC_REVERB_CANCEL 1143
#define IDD_RHYTHM_WARNING 345
#define IDC_RHYTHM_NO 1114
#define IDC_RHYTHM_YES 1145
#define IDC_RHYTHM_SHOW_NEXT_TIME 1146
#define IDC_RHYTHM_PAGES 1147
#define IDD_STAVES_ADVICE 1139
#define IDC_STAVES_SHOW_NEXT_TIME 1214
#define IDC_STAVES_TIPS 1215
#define IDC_STAVES_CLOSE 1216
#define IDD_ACCURACY_ADVICE 1140
#define IDC_ACCURACY_TIPS 1173
#define IDC_ACCURACY_CLOSE 1174
#define IDC_ACCURACY_SHOW_NEXT_TIME 1175
#define IDD_PDF_PASSWORD 1142
#define IDC_PDF_PASSWORD 1237
#define IDC_PDF_PASSWORD_OK 1238
#define IDC_PDF_PASSWORD_CANCEL 1335
#define IDD_SCAN_ANOTHER 1297
#define IDC_SCAN_ANOTHER 1328
#define IDC_SCAN_FINISH 1329
#define IDD_PDF_PAGE_RANGE 1299
#define IDC_PDF_PAGES 1332
#define IDC_PDF_PAGES_OK 1333
#define IDC_PDF_PAGES_CANCEL 1334
#define IDD_TEXT_PROMPT 1300
#define IDC_PROMPT_ANSWER 1336
#define IDC_PROMPT_CANCEL 1337
#define IDC_PROMPT_OK 1338
#define IDC_PROMPT_LABEL 1339

// ---- Score object, Text, Chord Symbol, Find and replace and Transpose
// dialogs (scoredialogs.rc) ----
#define IDS_STYLE_EXPRESSION 500  // "Expression": 500-508 the staff text styles
#define IDS_STYLE_REPEAT_ENDING 508
#define IDS_STYLE_TITLE 550  // "Title": 550-555 the heading styles
#define IDS_STYLE_HEADING_MISC 555
#define IDS_FIND_STYLE_ANY 598       // "Any"
#define IDS_REPLACE_STYLE_KEEP 599   // "Keep existing"
#define IDS_INTERVAL_TYPE_FIRST 700  // "Augmented", "Major/Perfect", "Minor/Diminished"
#define IDS_INTERVAL_FIRST 703       // "Unison" ... "2 octaves" (703-717)
#define IDS_CANNOT_OPEN_TWAIN_MANAGER \
    10047                                 // "Cannot open TWAIN Source manager. Probable cause: It is al..."
#define IDS_SCANNER_NOT_RESPONDING 10048  // "The scanner is not responding.\n\nPlease check it is power..."
#define IDS_CANNOT_SET_UP_SCANNER 10049   // "Cannot set the scanner up, possibly because the selected T..."
#define IDS_SCANNER_NOT_SUITABLE 10050    // "The currently selected scanner is not suitable for using t..."
#define IDS_WHOLE_SCORE 11543             // "Whole Score"
#define IDS_CHORD_ROOT_FIRST 12000        // "C" ... "B" (12000-12016)
#define IDS_CHORD_QUALITY_FIRST 12100     // "major" ... "dim7" (12100-12148)
#define IDS_SCAN_RESOLUTION_UNSUITABLE \
    10133                                  // "This page has been scanned at too low or high a resolution..."
#define IDS_SCAN_COLOURS_UNSUITABLE 10134  // "This page has been scanned with an unsuitable number of co..."
#define IDS_SCAN_NO_MEMORY 10137           // "Not enough memory could be allocated to hold the page.\n\n..."
#define IDS_EFFECT_QUARTERS_PER_MIN 10150  // " quarter notes/min"
#define IDS_EFFECT_NONE 10151              // "No effect"
#define IDS_EFFECT_MARKER 10152            // "Attaches marker text to note"
#define IDS_EFFECT_LYRIC 10153             // "Attaches lyric to note"
#define IDS_EFFECT_COPYRIGHT 10154         // "Adds copyright text"
#define IDS_EFFECT_VOLUME_TO 10155         // "Changes velocity/volume to "
#define IDS_EFFECT_DURATIONS_TO 10156      // "Changes note durations to "
#define IDS_EFFECT_VOLUME_UP 10157         // "Increases velocity/volume by "
#define IDS_EFFECT_VOLUME_DOWN 10158       // "Decreases velocity/volume by "
#define IDS_EFFECT_TEMPO_TO 10159          // "Changes tempo to "
#define IDS_EFFECT_INSTRUMENT_TO 10160     // "Changes instrument to "
#define IDS_EFFECT_GENERAL_TEXT 10161      // "Adds general text"
#define IDS_EFFECT_TRACK_NAME 10162        // "Adds track name"
#define IDS_EFFECT_TEMPO_SCALE 10163       // "Scales tempo to "
#define IDS_EFFECT_VOLUME_SLIDE 10164      // "Slides velocity/volume to 100%"
#define IDS_EFFECT_INSTRUMENT_DEFAULT 10166  // "Changes instrument to default"
#define IDS_EMPTY_PAGE_NAME 10215            // "1"
#define IDS_CANNOT_GET_CAPABILITY 10252      // "Can't get TWAIN capability "
#define IDS_CANNOT_SET_CAPABILITY 10253      // "Can't set TWAIN capability "
#define IDS_CANNOT_ACCESS_IMAGE 10254        // "Scanning problem - Cannot access image."
#define IDS_NO_WIA_SCANNERS 10444            // "No scanners found - try TWAIN"
#define IDS_SELECTED_SCANNER_NOT_RESPONDING \
    10445  // "The currently selected scanner is not responding.\n\nPleas..."
#define IDS_SCANNER_NOT_FOR_AUTOMATIC \
    10446                                 // "The currently selected scanner is not suitable for automat..."
#define IDS_SCANNING_PAGE 10447           // "Scanning page"
#define IDS_SCANNER_WARMING_UP 10448      // "Scanner warming up"
#define IDS_NO_PAGE_IN_SCANNER 10450      // "Merrowdale cannot detect a page in your scanner.\n\nPleas..."
#define IDS_EFFECT_TO_CODA 10678          // "On repeat, jumps to the Coda section"
#define IDS_EFFECT_ENDING 10679           // "Alternative repeat ending "
#define IDS_EFFECT_CODA 10680             // "Marks the Coda section"
#define IDS_EFFECT_SEGNO 10681            // "Repeats from here after a Dal Segno (D.S.) instruction"
#define IDS_EFFECT_DS_AL_CODA 10682       // "Repeats back to the Segno symbol and when the Coda symbol..."
#define IDS_EFFECT_DS_AL_FINE 10683       // "Repeats back to the Segno symbol and ends piece at the me..."
#define IDS_EFFECT_DAL_SEGNO 10684        // "Repeats back to the Segno symbol"
#define IDS_EFFECT_FINE 10697             // "Playback stops here after a D.S. al Fine"
#define IDS_EFFECT_EIGHTHS_PER_MIN 10722  // " eighth notes/min"
#define IDS_EFFECT_HALVES_PER_MIN 10723   // " half notes/min"
#define IDS_EFFECT_DOTTED_HALVES 10724    // " dotted half notes/min"
#define IDS_EFFECT_DOTTED_QUARTERS 10725  // " dotted quarter notes/min"
#define IDS_EFFECT_DOTTED_WHOLES 10726    // " dotted whole notes/min"
#define IDD_KEY_SIGNATURE 239
#define IDI_KEY_SHARPS 230
#define IDI_KEY_FLATS 231
#define IDC_KEY_FLATS 1022
#define IDC_KEY_OK 1032
#define IDC_KEY_CANCEL 1033
#define IDC_KEY_SHARPS 1056
#define IDC_KEY_NUMBER 1057
#define IDD_MULTIREST 242
#define IDD_SCANNED_PAGE_NAME 249  // the new scanned page's name
#define IDC_MULTIREST_OK 1037
#define IDC_MULTIREST_CANCEL 1038
#define IDC_MULTIREST_BARS 1058
#define IDC_MULTIREST_ARROWS 1071
#define IDD_TEXT 312
#define IDC_TEXT_EDIT 1027
#define IDC_TEXT_STYLE 1036
#define IDC_TEXT_OK 1110
#define IDC_TEXT_CANCEL 1111
#define IDC_TEXT_EFFECT 1138
#define IDC_TEXT_EIGHTH 1325
#define IDC_TEXT_QUARTER 1326
#define IDC_TEXT_DOTTED_QUARTER 1327
#define IDC_TEXT_HALF 1328
#define IDC_TEXT_BOLD 1329
#define IDC_TEXT_ITALIC 1330
#define IDC_TEXT_UNDERLINE 1331
#define IDC_TEXT_HIDE 1332
#define IDI_TEXT_EIGHTH 10425  // 10425-10428 the symbol buttons' icons, in order
#define IDD_TUPLET 319
#define IDC_TUPLET_NUMBER 1027
#define IDC_TUPLET_OK 1114
#define IDC_TUPLET_CANCEL 1115
#define IDC_TUPLET_BRACKET 1116
#define IDC_TUPLET_APPLY_ALL 1149
#define IDD_TRANSPOSE 463
#define IDD_SCAN_PAGE 525  // "Scan page...": the own scan dialog
#define IDC_TRANSPOSE_UP 1022
#define IDC_TRANSPOSE_DOWN 1023
#define IDC_SCAN_STAVES_QUARTER 1024  // 1/4 inch or taller: 200 dpi
#define IDC_SCAN_STAVES_3_16 1025     // 3/16 to 1/4 inch: 300 dpi
#define IDC_SCAN_STAVES_EIGHTH 1026   // 1/8 to 3/16 inch: 400 dpi
#define IDC_SCANNED_NAME 1027
#define IDC_SCAN_CUSTOM 1027  // Custom: the combo's resolution
#define IDC_SCAN_RESOLUTIONS 1036
#define IDC_TRANSPOSE_STAFF 1036
#define IDC_TRANSPOSE_TYPE 1037
#define IDC_TRANSPOSE_INTERVAL 1038
#define IDC_TRANSPOSE_KEYS 1177
#define IDC_TRANSPOSE_CANCEL 1178
#define IDC_TRANSPOSE_OK 1179
#define IDD_CHORD_SYMBOL 1111
#define IDC_CHORD_QUALITY 1037
#define IDC_CHORD_BASS 1038
#define IDC_CHORD_OK 1217
#define IDC_CHORD_CANCEL 1218
#define IDC_CHORD_SHOW_DIAGRAM 1219
#define IDC_CHORD_SHOW_SYMBOL 1220
#define IDC_CHORD_DIAGRAM 1221
#define IDC_CHORD_ROOT 1222
#define IDC_CHORD_BASE_FRET 1223
#define IDD_FINGERING 1124
#define IDC_FINGER_FIRST 1036  // 1036-1040 the five fingers
#define IDC_SCANNED_NAME_OK 1074
#define IDC_SCAN_SELECT_REGION 1085
#define IDC_SCAN_SCAN 1086
#define IDC_SCAN_CANCEL 1087
#define IDC_FINGERING_CANCEL 1225
#define IDC_FINGERING_OK 1226
#define IDD_CLEF 1295
#define IDC_CLEF_REWRITE 1315
#define IDC_CLEF_LIST 1316
#define IDC_CLEF_CANCEL 1317
#define IDC_CLEF_OK 1318
#define IDD_FIND_REPLACE 1296
#define IDC_FIND_STYLE 1319
#define IDC_FIND_TEXT 1320
#define IDC_REPLACE_STYLE 1321
#define IDC_REPLACE_TEXT 1322
#define IDC_FIND_CANCEL 1323
#define IDC_FIND_REPLACE 1324
#define IDC_FIND_REPLACE_ALL 1325
#define IDC_FIND_NEXT 1326
#define IDC_FIND_MATCH_CASE 1327
#define IDC_FIND_WHOLE_WORDS 1328

// The icons and bitmaps of pictures.rc (tools/make-ui-resources.py writes the
// script by these names and checks them against the numbers it draws).
#define IDI_PROGRAM 101                 // the frame
#define IDI_PROGRAM_SMALL 168           // the frame's small icon
#define IDI_SCORE_SMALL 175             // score documents' small icon
#define IDI_SCORE 190                   // score documents
#define IDI_SCANNED 191                 // page documents
#define IDB_BARLINES_18 200             // bar-line image list, 18 pixels an image
#define IDB_CLEFS_18 201                // clef image list, 18 pixels an image
#define IDI_TIME_2_2 232                // time signature dialog: 2/2
#define IDI_TIME_2_4 233                // time signature dialog: 2/4
#define IDI_TIME_3_4 234                // time signature dialog: 3/4
#define IDI_TIME_4_4 235                // time signature dialog: 4/4
#define IDI_TIME_6_8 236                // time signature dialog: 6/8
#define IDI_TIME_CUT 237                // time signature dialog: cut time
#define IDI_TIME_COMMON 238             // time signature dialog: common time
#define IDB_CLEFS_23 264                // clef image list, 23 x 58 pixels an image
#define IDB_BARLINES_25 265             // bar-line image list, 25 x 27 pixels an image
#define IDI_LIST_FIRST 287              // list order: to the top
#define IDI_LIST_DOWN 289               // list order: one down
#define IDI_LIST_UP 290                 // list order: one up
#define IDI_LIST_LAST 291               // list order: to the end
#define IDI_LIST_UP4 292                // list order: four up
#define IDI_LIST_DOWN4 293              // list order: four down
#define IDB_BUTTON_0 351                // toolbar button picture 0 (button key 0)
#define IDB_BUTTON_1 353                // toolbar button picture 1 (button key 1)
#define IDB_BUTTON_2 354                // toolbar button picture 2 (button key 2)
#define IDB_BUTTON_3 355                // toolbar button picture 3 (button key 5)
#define IDB_BUTTON_4 356                // toolbar button picture 4 (button key 6)
#define IDB_BUTTON_5 358                // toolbar button picture 5 (button key 7)
#define IDB_BUTTON_6 359                // toolbar button picture 6 (button key 8)
#define IDB_BUTTON_7 360                // toolbar button picture 7 (button key 9)
#define IDB_BUTTON_8 362                // toolbar button picture 8 (button key 10)
#define IDB_BUTTON_9 363                // toolbar button picture 9 (button key 11)
#define IDB_BUTTON_10 364               // toolbar button picture 10 (button key 13)
#define IDB_BUTTON_11 365               // toolbar button picture 11 (button key 14)
#define IDB_BUTTON_12 366               // toolbar button picture 12 (button key 15)
#define IDB_BUTTON_13 367               // toolbar button picture 13 (button key 16)
#define IDB_BUTTON_14 368               // toolbar button picture 14 (button key 17)
#define IDB_BUTTON_15 369               // toolbar button picture 15 (button key 18)
#define IDB_BUTTON_16 370               // toolbar button picture 16 (button key 19)
#define IDB_BUTTON_17 371               // toolbar button picture 17 (button key 20)
#define IDB_BUTTON_18 372               // toolbar button picture 18 (button key 21)
#define IDB_BUTTON_19 373               // toolbar button picture 19 (button key 22)
#define IDB_BUTTON_20 374               // toolbar button picture 20 (button key 24)
#define IDB_BUTTON_21 375               // toolbar button picture 21 (button key 26)
#define IDB_BUTTON_22 376               // toolbar button picture 22 (button key 27)
#define IDB_BUTTON_23 377               // toolbar button picture 23 (button key 28)
#define IDB_BUTTON_24 378               // toolbar button picture 24 (button key 29)
#define IDB_BUTTON_25 382               // toolbar button picture 25 (button key 30)
#define IDB_BUTTON_26 383               // toolbar button picture 26 (button key 34)
#define IDB_BUTTON_27 384               // toolbar button picture 27 (button key 35)
#define IDB_BUTTON_28 385               // toolbar button picture 28 (button key 36)
#define IDB_BUTTON_29 386               // toolbar button picture 29 (button key 37)
#define IDB_BUTTON_30 387               // toolbar button picture 30 (button key 38)
#define IDB_DEVICE_0 389                // toolbar device picture 0
#define IDB_FRAME_CLASSIC_0 390         // classic button frame slice 0
#define IDB_DEVICE_1 391                // toolbar device picture 1
#define IDB_FRAME_CLASSIC_2 392         // classic button frame slice 2
#define IDB_DEVICE_2 393                // toolbar device picture 2
#define IDB_FRAME_CLASSIC_3 394         // classic button frame slice 3
#define IDB_DEVICE_3 395                // toolbar device picture 3
#define IDB_FRAME_CLASSIC_4 396         // classic button frame slice 4
#define IDB_DEVICE_4 397                // toolbar device picture 4
#define IDB_FRAME_CLASSIC_1 398         // classic button frame slice 1
#define IDB_FRAME_CLASSIC_6 399         // classic button frame slice 6
#define IDB_DEVICE_5 400                // toolbar device picture 5
#define IDB_FRAME_CLASSIC_5 401         // classic button frame slice 5
#define IDB_DEVICE_6 402                // toolbar device picture 6
#define IDB_FRAME_CLASSIC_7 403         // classic button frame slice 7
#define IDB_DEVICE_7 404                // toolbar device picture 7
#define IDB_FRAME_CLASSIC_8 405         // classic button frame slice 8
#define IDB_DEVICE_8 406                // toolbar device picture 8
#define IDB_FRAME_CLASSIC_9 407         // classic button frame slice 9
#define IDB_DEVICE_9 408                // toolbar device picture 9
#define IDB_FRAME_THEMED_0 409          // themed button frame slice 0
#define IDB_FRAME_THEMED_3 410          // themed button frame slice 3
#define IDB_FRAME_THEMED_2 411          // themed button frame slice 2
#define IDB_FRAME_THEMED_4 412          // themed button frame slice 4
#define IDB_FRAME_THEMED_1 413          // themed button frame slice 1
#define IDB_FRAME_THEMED_5 414          // themed button frame slice 5
#define IDB_FRAME_THEMED_8 415          // themed button frame slice 8
#define IDB_FRAME_THEMED_7 416          // themed button frame slice 7
#define IDB_FRAME_THEMED_9 417          // themed button frame slice 9
#define IDB_FRAME_THEMED_6 418          // themed button frame slice 6
#define IDB_BUTTON_31 419               // toolbar button picture 31 (button key 39)
#define IDB_BUTTON_32 420               // toolbar button picture 32 (button key 40)
#define IDB_BUTTON_33 421               // toolbar button picture 33 (button key 41)
#define IDB_BUTTON_34 422               // toolbar button picture 34 (button key 42)
#define IDB_BUTTON_35 423               // toolbar button picture 35 (button key 46)
#define IDB_BUTTON_36 424               // toolbar button picture 36 (button key 47)
#define IDB_BUTTON_37 425               // toolbar button picture 37 (button key 49)
#define IDB_BUTTON_38 426               // toolbar button picture 38
#define IDB_PALETTE 454                 // the program palette (its colour table)
#define IDB_SPLASH 457                  // the splash picture
#define IDB_BUTTON_39 650               // toolbar button picture 39
#define IDB_KEYPAD_GLYPHS 700           // keypad key glyphs, cell = code
#define IDB_KEYPAD_GLYPHS_WIDE 701      // keypad key glyphs of codes 128.., two cells
#define IDB_KEYPAD_KEY_LIGHT 702        // keypad key background, light
#define IDB_KEYPAD_KEY_DARK 703         // keypad key background, dark
#define IDB_KEYPAD_KEY_VOICE1 704       // keypad key background, voice1
#define IDB_KEYPAD_KEY_VOICE2 705       // keypad key background, voice2
#define IDB_KEYPAD_KEY_VOICE3 706       // keypad key background, voice3
#define IDB_KEYPAD_KEY_VOICE4 707       // keypad key background, voice4
#define IDB_KEYPAD_TALL_KEY_LIGHT 708   // keypad tall-key background, light
#define IDB_KEYPAD_TALL_KEY_DARK 709    // keypad tall-key background, dark
#define IDB_KEYPAD_TALL_KEY_VOICE1 710  // keypad tall-key background, voice1
#define IDB_KEYPAD_TALL_KEY_VOICE2 711  // keypad tall-key background, voice2
#define IDB_KEYPAD_TALL_KEY_VOICE3 712  // keypad tall-key background, voice3
#define IDB_KEYPAD_TALL_KEY_VOICE4 713  // keypad tall-key background, voice4
#define IDB_KEYPAD_TAB_0 714            // keypad tab 0: released, marked, chosen
#define IDB_KEYPAD_TAB_1 715            // keypad tab 1: released, marked, chosen
#define IDB_KEYPAD_TAB_2 716            // keypad tab 2: released, marked, chosen
#define IDB_KEYPAD_TAB_3 717            // keypad tab 3: released, marked, chosen
#define IDB_KEYPAD_TAB_4 718            // keypad tab 4: released, marked, chosen
#define IDB_KEYPAD_VOICE_1 719          // keypad voice 1: released, chosen
#define IDB_KEYPAD_VOICE_2 720          // keypad voice 2: released, chosen
#define IDB_KEYPAD_VOICE_3 721          // keypad voice 3: released, chosen
#define IDB_KEYPAD_VOICE_4 722          // keypad voice 4: released, chosen
#define IDB_KEYPAD_TOGGLE 723           // keypad layout toggle: released, pressed
#define IDI_TEXT_QUARTER 10426          // text dialog: quarter note
#define IDI_TEXT_DOTTED_QUARTER 10427   // text dialog: dotted quarter note
#define IDI_TEXT_HALF 10428             // text dialog: half note
#define IDI_STRIP_PLAY 11901            // score view strip: play
#define IDI_STRIP_PAUSE 11902           // score view strip: paused
#define IDI_STRIP_STOP 11903            // score view strip: stop
#define IDI_HANDWRITING 11910           // handwriting documents

// The system's cursors, loaded with a null module. <windows.h> gives them
// (IDC_ARROW...) as narrow or wide pointers by the UNICODE setting; the wide
// calls take these numbers through MAKEINTRESOURCEW.
#define IDCUR_SYSTEM_ARROW 32512             // IDC_ARROW
#define IDCUR_SYSTEM_WAIT 32514              // IDC_WAIT
#define IDCUR_SYSTEM_SIZE_WEST_EAST 32644    // IDC_SIZEWE
#define IDCUR_SYSTEM_SIZE_NORTH_SOUTH 32645  // IDC_SIZENS
#define IDCUR_SYSTEM_SIZE_ALL 32646          // IDC_SIZEALL
