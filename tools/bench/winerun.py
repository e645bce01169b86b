"""The Windows build's tools run under Wine from the measuring scripts: each
run is `wine TOOL.exe ...`, inside one Wine environment (the prefix
BUILD/wineprefix, where tools/dev-test.sh keeps its own, and one wineserver
for the whole script), which with-wine.sh starts around the script."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def build_folder(exe):
    """The build folder of BUILD/tools/TOOL/TOOL.exe."""
    return os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(exe))))


def enter_wine_environment(exe):
    """Returns at once inside a Wine environment; otherwise starts the calling
    script again inside with-wine.sh (never returns)."""
    if os.environ.get("WINEPREFIX"):
        return
    prefix = os.path.join(build_folder(exe), "wineprefix")
    sys.stdout.flush()
    os.execv("/bin/bash", ["bash", os.path.join(HERE, "with-wine.sh"), prefix, sys.executable,
                           os.path.abspath(sys.argv[0])] + sys.argv[1:])


def tool_command(args, wine):
    """args as a command line: the Windows tool through wine, or the native one."""
    return ["wine"] + list(args) if wine else list(args)


def tool_path(path, wine):
    """A file's path as the tool takes it: under Wine through drive Z:, which
    holds the whole Linux file system, whatever the current drive is."""
    return "Z:" + os.path.abspath(path) if wine else path
