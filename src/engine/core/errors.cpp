// errors.cpp: the token table and the engine's reporting point.
#include "engine/core/errors.h"

#include <cstdio>
#include <cstring>

#include "engine/core/hooks.h"

namespace engine {

// Turns the engine's error tokens into numbers and delivers each report to whichever outputs the
// application has switched on. ReportEngineError looks the token up in this table through
// ErrorTokenToCode, then tries a window message, the error box and the log file in that order,
// each independent of the others. The settings live in one module global that
// SetEngineErrorReporting replaces whole, while the window message and the box also need a hook
// from the application. The entry with the empty token must stay in the table, since a null token
// is looked up as an empty one.
const EngineErrorEntry EngineErrorCode[kEngineErrorEntries] = {
    {1101,                "Xftlinterr"    },
    {1102,                "Xnooserr"      },
    {1103,                "Xheapmem"      },
    {1104,                "Xsheapmem"     },
    {1105,                "Xmalloc"       },
    {1201,                "Xargc"         },
    {1301,                "Xgfpinit"      },
    {1302,                "Xmemmags"      },
    {1303,                "Xmemvdist"     },
    {1304,                "Xrdprldat"     },
    {1305,                "Xreaddat"      },
    {1311,                "Xrdocrdat"     },
    {1312,                "Xnewldocr"     },
    {1321,                "Xrdomrdat"     },
    {1322,                "Xnewldomr"     },
    {1331,                "Xspllinit"     },
    {1332,                "Xspllstp"      },
    {1334,                "Xmemudic"      },
    {1335,                "Xudicinit"     },
 // The user dictionary's read failure has a number of its own beside the
  // dictionary's other two, rather than reporting as unknown.
    {1336,                "Xudicfile"     },
    {1341,                "Xorvkinit"     },
    {1342,                "Xdmainit"      },
    {1343,                "Xcountry"      },
    {1344,                "Xscrapdir"     },
    {1401,                "Xopen1bpp"     },
    {1402,                "Xread1bpp"     },
    {1403,                "Xmem1bpp"      },
    {1404,                "Xbmpbig"       },
    {1410,                "Xloadbmp"      },
    {1411,                "Xmembmp"       },
    {1412,                "Xbmp1bpp"      },
    {1413,                "Xopenbmp"      },
    {1414,                "Xloadbmpv4v5"  },
    {1415,                "Xloadbmprgb"   },
    {1416,                "Xloadbmpplanes"},
    {1501,                "Xrdorvkcfg"    },
    {1502,                "Xbadorvkcfg"   },
    {1601,                "Xnovsegs"      },
    {1602,                "Xtoocomplex"   },
    {1603,                "Xtoonoisy"     },
    {1604,                "Xnostaves"     },
    {1605,                "Xbigstaves"    },
    {1701,                "Xmsmakesq"     },
    {1702,                "Xmsmultstv"    },
    {1703,                "Xmsfixtsig"    },
    {1711,                "Xmemniff"      },
    {1712,                "Xopenniff"     },
    {1713,                "Xwritniff"     },
    {1721,                "Xmsopenw"      },
    {1722,                "Xmswrite"      },
    {1731,                "Xopenxml"      },
    {1732,                "Xwritexml"     },
    {1741,                "Xopenmidi"     },
    {1742,                "Xwritmidi"     },
    {1743,                "Xmidimem"      },
    {1744,                "Xputcmidi"     },
    {kUnknownEngineError, ""              },
};

// Static storage starts zeroed, so the log path is an empty string and a report made before any
// settings arrive finds every output off.
static EngineErrorReporting gReporting;  // all off until the application asks

int32_t ErrorTokenToCode(EngineErrorToken token) {
    // strcmp must not be given null; the empty string matches the last entry and so yields 1999.
    if (!token) token = "";
    for (const EngineErrorEntry& entry : EngineErrorCode)
        if (std::strcmp(entry.token, token) == 0) return entry.code;
    // Reached by a non-empty token that no entry holds, because the last entry matches only the
    // empty one.
    return kUnknownEngineError;
}

void SetEngineErrorReporting(const EngineErrorReporting& options) {
    gReporting = options;
    // ReportEngineError takes strlen of this path, so a caller's array filled to its last byte
    // must still end; such a path loses its final character.
    gReporting.logFilePath[kEnginePathSize - 1] = '\0';
}

int ShowEngineErrorBox(const char* text) {
    const EngineHooks& hooks = GetEngineHooks();
    return hooks.showErrorBox ? hooks.showErrorBox(text, kEngineErrorBoxCaption) : 0;
}

void ReportEngineError(EngineErrorToken token) {
    int32_t code = ErrorTokenToCode(token);
    const EngineHooks& hooks = GetEngineHooks();
    // All three are needed: the switch, a target window and the application's hook. "Xnostaves",
    // for example, is posted as (2, 1604).
    if (gReporting.notify && gReporting.notifyWindow && hooks.postWindowMessage)
        hooks.postWindowMessage(gReporting.notifyWindow, gReporting.notifyMessage, 2, code);
    // The longest 32-bit number takes 11 characters, so the text needs at most 27 bytes with its
    // terminator.
    char text[40];
    std::snprintf(text, sizeof text, "error number %d\n\n", static_cast<int>(code));
    if (gReporting.messageBox) ShowEngineErrorBox(text);
    if (std::strlen(gReporting.logFilePath) >= 2) {
        // Append mode keeps earlier reports, and the text's two newlines leave a blank line
        // between them. When the file cannot be opened, the entry is dropped silently.
        if (FILE* log = OpenEngineFile(gReporting.logFilePath, "a")) {
            std::fputs(text, log);
            std::fclose(log);
        }
    }
}

}  // namespace engine
