#!/usr/bin/env python3
"""Writes the recognition engine's data folder, resources/Orvak.

The notehead and symbol prototypes (Learned/nhOLD, Learned/fssOLD) and the text
classifier (Learned/Text) are trained by tools/train (see
tools/train/README.md); this script copies the trained files as they are
committed. The language models (Langs) and the user dictionary
(User/dict.txt) are written by tools/make-language-data.py.
Run it from anywhere; it rewrites the files in place.

    tools/make-orvak-data.py [--out DIR]
"""
import argparse
import pathlib

def trained_prototypes(root: pathlib.Path, name: str) -> bytes:
    return (root / "resources" / "Orvak" / "Learned" / name).read_bytes()


def main() -> None:
    root = pathlib.Path(__file__).resolve().parent.parent
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", type=pathlib.Path, default=root / "resources" / "Orvak")
    out = parser.parse_args().out

    files = {
        "Learned/Text": trained_prototypes(root, "Text"),
        "Learned/nhOLD": trained_prototypes(root, "nhOLD"),
        "Learned/fssOLD": trained_prototypes(root, "fssOLD"),
    }
    for name, data in files.items():
        path = out / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
    print(f"wrote {len(files)} files under {out}")


if __name__ == "__main__":
    main()
