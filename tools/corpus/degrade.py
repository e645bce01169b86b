"""Degraded copies of a clean 300 dpi grey page, as scanned and photocopied
pages come: each variant draws its strength from the page's own seed, so a
page always degrades the same way.

Every variant but the JPEG ones writes an 8-bit grey LZW TIFF at 300 dpi;
the JPEG ones are scanned at a lower resolution, which readpage must be
told (VARIANT_DPI)."""
import random
import zlib

import numpy as np
from PIL import Image, ImageFilter

SKEW_DEGREES = (0.3, 1.5)
BLUR_RADIUS_PX = (0.7, 1.3)
SALT_PEPPER_SHARE = (0.002, 0.008)
LIGHTING_DARKEST = (0.55, 0.75)   # paper brightness left in the darkest corner
CURVE_DROP_PX = (8, 30)           # how far the page's sides sag below its middle
JPEG_QUALITY = (60, 85)
PAPER_ABOVE = 128                 # a thinned copy's paper: lighter than half grey

VARIANTS = ("clean", "g4", "skew", "noise-blur", "jpeg150", "jpeg200", "thick", "thin", "lighting", "curvature")
VARIANT_DPI = {"jpeg150": 150, "jpeg200": 200}


def suffix(variant):
    return ".jpg" if variant in VARIANT_DPI else ".tif"


def page_rng(name, variant):
    return random.Random(zlib.crc32(f"{name}/{variant}".encode()))


def skew(img, rng):
    angle = rng.uniform(*SKEW_DEGREES) * rng.choice([-1, 1])
    return img.rotate(angle, resample=Image.BICUBIC, fillcolor=255)


def noise_blur(img, rng):
    img = img.filter(ImageFilter.GaussianBlur(rng.uniform(*BLUR_RADIUS_PX)))
    a = np.array(img)
    nrng = np.random.default_rng(rng.randrange(2 ** 32))
    share = rng.uniform(*SALT_PEPPER_SHARE)
    hit = nrng.random(a.shape) < share
    a[hit] = np.where(nrng.random(int(hit.sum())) < 0.5, 0, 255).astype(np.uint8)
    return Image.fromarray(a)


def thick(img, rng):
    # One pixel more on every side of every stroke (a dark photocopy).
    return img.filter(ImageFilter.MinFilter(3))


def thin(img, rng):
    # One pixel less on one side of every stroke (a light copy): each pixel
    # takes the lighter of itself and its left neighbour, then of its upper
    # one. A pixel whose right (lower) neighbour is paper ends its run and
    # keeps its grey, so a stroke drawn one pixel wide (MuseScore's stave
    # lines and stems) stays as it is: a light copy never loses a printed
    # line. A 3x3 filter would erase stave lines two pixels thick.
    a = np.array(img)
    return Image.fromarray(_wear_vertical(_wear_horizontal(a)))


def _wear_horizontal(a):
    out = a.copy()
    ends = np.zeros(a.shape, dtype=bool)
    ends[:, 1:-1] = a[:, 2:] >= PAPER_ABOVE
    out[:, 1:] = np.where(ends[:, 1:], a[:, 1:], np.maximum(a[:, 1:], a[:, :-1]))
    return out


def _wear_vertical(a):
    return _wear_horizontal(a.T).T


def lighting(img, rng):
    a = np.array(img).astype(np.float32)
    h, w = a.shape
    angle = rng.uniform(0, 2 * np.pi)
    ys, xs = np.mgrid[0:h, 0:w].astype(np.float32)
    ramp = (xs / w - 0.5) * np.cos(angle) + (ys / h - 0.5) * np.sin(angle)
    ramp = (ramp - ramp.min()) / max(1e-6, ramp.max() - ramp.min())
    darkest = rng.uniform(*LIGHTING_DARKEST)
    return Image.fromarray(np.clip(a * (1 - (1 - darkest) * ramp), 0, 255).astype(np.uint8))


def curvature(img, rng):
    """A page bowed in its binding: each column sinks by a parabola of its
    distance from the middle."""
    a = np.array(img).astype(np.float32)
    h, w = a.shape
    drop = rng.uniform(*CURVE_DROP_PX)
    xs = np.arange(w, dtype=np.float32)
    dy = drop * ((xs - w / 2) / (w / 2)) ** 2
    ys = np.arange(h, dtype=np.float32)[:, None] - dy[None, :]
    y0 = np.floor(ys).astype(np.int64)
    frac = ys - y0
    valid0 = (y0 >= 0) & (y0 < h)
    valid1 = (y0 + 1 >= 0) & (y0 + 1 < h)
    cols = np.broadcast_to(np.arange(w), (h, w))
    v0 = np.where(valid0, a[np.clip(y0, 0, h - 1), cols], 255)
    v1 = np.where(valid1, a[np.clip(y0 + 1, 0, h - 1), cols], 255)
    return Image.fromarray(np.clip(v0 * (1 - frac) + v1 * frac, 0, 255).astype(np.uint8))


FILTERS = {"skew": skew, "noise-blur": noise_blur, "thick": thick, "thin": thin, "lighting": lighting,
           "curvature": curvature}


def write_variant(clean_tif, variant, out_path, name):
    """Writes one degraded copy of the clean grey page."""
    rng = page_rng(name, variant)
    with Image.open(clean_tif) as src:
        img = src.convert("L")
    if variant in VARIANT_DPI:
        dpi = VARIANT_DPI[variant]
        small = img.resize((round(img.width * dpi / 300), round(img.height * dpi / 300)), Image.LANCZOS)
        small.save(out_path, "JPEG", quality=rng.randint(*JPEG_QUALITY), dpi=(dpi, dpi))
        return
    FILTERS[variant](img, rng).save(out_path, compression="tiff_lzw", dpi=(300, 300))
