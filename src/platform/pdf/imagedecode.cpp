// imagedecode.cpp: image samples to grey: colour spaces, decode arrays, and
// the DCT (libjpeg) and CCITT fax (libtiff) codecs.
#include "platform/pdf/imagedecode.h"

#ifdef _WIN32
#include <windows.h>  // before the libraries: their headers must accept rpcndr.h's boolean and basetsd.h's INT32
#endif

#include <jerror.h>
#include <jpeglib.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>

namespace pdf {

namespace {

// ReadColourSpace starts at depth 0 and adds one for each nested space, so depths 0 to 4 are read
// and depth 5 is refused. Without the limit, an Indexed space naming itself as its base would
// recurse until the stack ran out.
const int kMaxColourSpaceDepth = 4;

// The weights add up to 1000 and the 500 rounds to nearest, so the result stays within a byte:
// white gives 255500 / 1000 = 255, and pure red gives (76245 + 500) / 1000 = 76.
uint8_t RgbToGrey(int r, int g, int b) { return uint8_t((299 * r + 587 * g + 114 * b + 500) / 1000); }

// The coloured inks are weighted to at most 255 together and black is added on top, so the sum can
// reach 510 and has to be capped before the subtraction. Cyan alone at 255 makes 76 of ink, a grey
// of 179.
uint8_t CmykToGrey(int c, int m, int y, int k) {
    int ink = (300 * c + 590 * m + 110 * y) / 1000 + k;
    return uint8_t(255 - std::min(ink, 255));
}

int BaseComponents(Space s) { return s == Space::kRgb ? 3 : s == Space::kCmyk ? 4 : 1; }

// A count other than 3 or 4 is taken as grey, so a damaged count still gives a usable space.
Space SpaceOfComponents(int64_t n) { return n == 3 ? Space::kRgb : n == 4 ? Space::kCmyk : Space::kGray; }

}  // namespace

// Turns a colour space, given as a name or an array, into the few facts the grey conversion needs.
// Callers start at depth 0. Unsupported or damaged spaces throw PdfException, while a null object
// leaves the result at its defaults.
ColourSpace ReadColourSpace(Document& doc, const Object* cs, int depth) {
    ColourSpace out;
    cs = doc.Resolve(cs);
    if (depth > kMaxColourSpaceDepth) throw PdfException("PDF colour space nested too deeply");
    if (cs->type == ObjectType::kName) {
        const std::string& n = cs->text;
        if (n == "DeviceRGB" || n == "RGB" || n == "CalRGB")
            out.space = Space::kRgb;
        else if (n == "DeviceCMYK" || n == "CMYK")
            out.space = Space::kCmyk;
        else if (n == "DeviceGray" || n == "G" || n == "CalGray")
            out.space = Space::kGray;
        else
            throw PdfException("Unsupported PDF colour space: " + n.substr(0, 32));
        out.components = BaseComponents(out.space);
        return out;
    }
    if (cs->type != ObjectType::kArray || cs->items.empty()) {
        if (cs->IsNull()) return out;
        throw PdfException("Damaged PDF colour space");
    }
    const Object* family = doc.Resolve(&cs->items[0]);
    const std::string name = family->type == ObjectType::kName ? family->text : std::string();
    // The ICC profile itself is not applied: only its component count N picks the space. A missing
    // or non-integer N counts as 1, which gives grey.
    if (name == "ICCBased" && cs->items.size() >= 2) {
        const Object* stream = doc.Resolve(&cs->items[1]);
        const Object* n = stream->IsDict() ? doc.Lookup(*stream, "N") : nullptr;
        out.space = SpaceOfComponents(n && n->type == ObjectType::kInt ? n->integer : 1);
        out.components = BaseComponents(out.space);
        return out;
    }
    // The array form is read again by its family name alone, which ends in the name branch above.
    // Calibration data in the later items is ignored.
    if (name == "CalRGB" || name == "CalGray" || name == "DeviceRGB" || name == "DeviceGray" ||
        name == "DeviceCMYK")
        return ReadColourSpace(doc, family, depth + 1);
    if ((name == "Indexed" || name == "I") && cs->items.size() >= 4) {
        ColourSpace base = ReadColourSpace(doc, &cs->items[1], depth + 1);
        const Object* hival = doc.Resolve(&cs->items[2]);
        const Object* lookup = doc.Resolve(&cs->items[3]);
        out.space = Space::kIndexed;
        out.components = 1;
        // The base is kept as a plain Space, with no table of its own, so an Indexed base falls
        // back to grey.
        out.base = base.space == Space::kIndexed ? Space::kGray : base.space;
        // Clamped to the range of a one-byte index. When it is not an integer it becomes 0, and
        // every index then reads the first table entry.
        out.hival = hival->type == ObjectType::kInt ? int(std::clamp<int64_t>(hival->integer, 0, 255)) : 0;
        out.lookup = lookup->type == ObjectType::kStream ? doc.DecodeStream(*lookup) : lookup->text;
        return out;
    }
    // The alternate space and tint transform are not evaluated. The colourants are only counted,
    // and inverted records that their values are amounts of ink, where more means darker.
    if ((name == "Separation" || name == "DeviceN") && cs->items.size() >= 2) {
        const Object* names = doc.Resolve(&cs->items[1]);
        out.components =
            names->type == ObjectType::kArray ? int(std::max<size_t>(1, names->items.size())) : 1;
        if (out.components > 32) throw PdfException("Damaged PDF colour space");
        out.inverted = true;
        return out;
    }
    throw PdfException("Unsupported PDF colour space: " + name.substr(0, 32));
}

namespace {

// The table is packed, one byte a component: with an RGB base, index 2 reads bytes 6, 7 and 8.
// Indexes above hival use the last entry, and bytes beyond the end of a short table read as 0. The
// index must not be negative.
uint8_t IndexedGrey(const ColourSpace& cs, int index) {
    index = std::min(index, cs.hival);
    int n = BaseComponents(cs.base);
    size_t at = size_t(index) * size_t(n);
    auto v = [&](int k) {
        return at + size_t(k) < cs.lookup.size() ? uint8_t(cs.lookup[at + size_t(k)]) : 0;
    };
    if (cs.base == Space::kRgb) return RgbToGrey(v(0), v(1), v(2));
    if (cs.base == Space::kCmyk) return CmykToGrey(v(0), v(1), v(2), v(3));
    return v(0);
}

}  // namespace

// Components are fractions from 0 to 1, scaled to bytes with rounding, so 0.5 becomes 128.
// Missing, NaN or infinite ones count as 0, since they must not reach the integer conversion.
uint8_t ColourGrey(const ColourSpace& cs, const double* components, size_t count) {
    auto c = [&](size_t k) {
        double v = k < count && std::isfinite(components[k]) ? components[k] : 0;
        return int(std::lround(std::clamp(v, 0.0, 1.0) * 255));
    };
    switch (cs.space) {
    case Space::kRgb: return RgbToGrey(c(0), c(1), c(2));
    case Space::kCmyk: return CmykToGrey(c(0), c(1), c(2), c(3));
    case Space::kIndexed: {
        // An index is a table position and not a fraction, so it skips the scaling in c() and is
        // only clamped and truncated.
        double index = count > 0 && std::isfinite(components[0]) ? components[0] : 0;
        return IndexedGrey(cs, int(std::clamp(index, 0.0, 255.0)));
    }
    default: break;
    }
    if (!cs.inverted) return uint8_t(c(0));
    int ink = 0;  // the tints of every colourant add up
    // Two tints of 0.6 add 153 each, 306 in all, which the cap below turns into black.
    for (size_t k = 0; k < size_t(cs.components); k++) ink += c(k);
    return uint8_t(255 - std::min(ink, 255));
}

// Zeros are black for grey and RGB and the first entry for Indexed. CMYK needs full black ink, and
// tints start at full ink. Writing v[3] relies on components being 4 whenever the space is kCmyk,
// as ReadColourSpace sets it.
std::vector<double> InitialColour(const ColourSpace& cs) {
    std::vector<double> v(size_t(cs.components), 0.0);
    if (cs.space == Space::kCmyk) v[3] = 1;
    if (cs.inverted) v.assign(v.size(), 1.0);
    return v;
}

namespace {

// The abbreviation is tried only when the full key is absent. A full key holding something other
// than an integer gives the fallback.
int64_t IntEntry(Document& doc, const Object& dict, const char* key, const char* abbreviation,
                 int64_t fallback) {
    const Object* v = doc.Lookup(dict, key);
    if (!v && abbreviation) v = doc.Lookup(dict, abbreviation);
    return v && v->type == ObjectType::kInt ? v->integer : fallback;
}

const Object* Entry(Document& doc, const Object& dict, const char* key, const char* abbreviation) {
    const Object* v = doc.Lookup(dict, key);
    return v ? v : doc.Lookup(dict, abbreviation);
}

// True when the decode array maps the first component from 1 down to 0.
bool DecodeInverts(Document& doc, const Object& dict) {
    const Object* d = Entry(doc, dict, "Decode", "D");
    // Only the direction of the first pair counts: [1 0] inverts, while a partial range such as
    // [0.2 0.8] is treated like the default.
    if (!d || d->type != ObjectType::kArray || d->items.size() < 2) return false;
    return doc.Resolve(&d->items[0])->Number() > doc.Resolve(&d->items[1])->Number();
}

// Samples of bpc bits, MSB first, rows byte-aligned, to grey. With colour key
// ranges (min and max of the raw sample value per component), a pixel whose
// every component lies in its range gets alpha 0, every other pixel 255.
void SamplesToGrey(const std::string& data, const ColourSpace& cs, int bpc, int32_t w, int32_t h, bool invert,
                   std::vector<uint8_t>* grey, const std::vector<int64_t>* keyRanges = nullptr,
                   std::vector<uint8_t>* alpha = nullptr) {
    // Rounds each row up to whole bytes: 10 one-bit samples give (10 + 7) / 8 = 2 bytes.
    size_t rowBytes = (size_t(w) * size_t(cs.components) * size_t(bpc) + 7) / 8;
    grey->assign(size_t(w) * size_t(h), 255);
    // Keying needs a min and max for every component. A shorter list is ignored and leaves alpha
    // untouched, which also keeps the range lookups below in bounds.
    bool keyed = keyRanges && alpha && keyRanges->size() >= 2 * size_t(cs.components);
    if (keyed) alpha->assign(grey->size(), 255);
    // Capped at 8 bits because 16-bit samples are turned to grey from their high byte alone.
    int maxValue = (1 << std::min(bpc, 8)) - 1;
    std::vector<int> comp(size_t(cs.components));
    for (int32_t y = 0; y < h; y++) {
        size_t rowStart = size_t(y) * rowBytes;
        if (rowStart + rowBytes > data.size()) break;  // cut short: the rest stays white
        const uint8_t* row = reinterpret_cast<const uint8_t*>(data.data()) + rowStart;
        size_t bit = 0;
        for (int32_t x = 0; x < w; x++) {
            bool keyedOut = keyed;
            for (int k = 0; k < cs.components; k++) {
                int v, raw;
                // raw keeps the full sample for the colour key test, and v is what becomes grey.
                // Below 8 bits, the sample is shifted down from the top of the byte: at 2 bits a
                // sample and bit offset 2, the shift is 8 - 2 - 2 = 4. Depths of 1, 2 and 4 never
                // straddle two bytes.
                if (bpc == 8)
                    raw = v = row[bit / 8];
                else if (bpc == 16)
                    v = row[bit / 8], raw = v << 8 | row[bit / 8 + 1];  // grey from the high byte
                else
                    raw = v = (row[bit / 8] >> (8 - bpc - int(bit % 8))) & maxValue;
                bit += size_t(bpc);
                if (keyedOut && (raw < (*keyRanges)[size_t(2 * k)] || raw > (*keyRanges)[size_t(2 * k + 1)]))
                    keyedOut = false;
                // Stretches short samples to the full byte range: a 4-bit 7 becomes 7 * 255 / 15 =
                // 119. Indexed samples stay as they are, because they select a table entry.
                if (cs.space != Space::kIndexed && bpc < 8) v = v * 255 / maxValue;
                comp[size_t(k)] = v;
            }
            if (keyedOut) (*alpha)[size_t(y) * size_t(w) + size_t(x)] = 0;
            uint8_t g;
            switch (cs.space) {
            case Space::kRgb: g = RgbToGrey(comp[0], comp[1], comp[2]); break;
            case Space::kCmyk: g = CmykToGrey(comp[0], comp[1], comp[2], comp[3]); break;
            case Space::kIndexed: g = IndexedGrey(cs, comp[0]); break;
            default: g = uint8_t(cs.inverted ? 255 - comp[0] : comp[0]); break;
            }
            (*grey)[size_t(y) * size_t(w) + size_t(x)] = invert ? uint8_t(255 - g) : g;
        }
    }
}

// The blocks allocated between setjmp and a decoding error live here, in
// memory rather than in locals, so the error path can free them after longjmp.
struct JpegTrap {
    jpeg_error_mgr mgr;  // first member: libjpeg only sees a jpeg_error_mgr*
    jmp_buf jump;
    // The size libjpeg's format_message may fill. DecodeDct's buffer has the same size, so the
    // copy fits.
    char message[JMSG_LENGTH_MAX];
    uint8_t* row = nullptr;
};

// libjpeg requires that error_exit does not return, so this jumps back to the setjmp in RunJpeg.
// The text is formatted first, while the failing state is still there.
void JpegErrorExit(j_common_ptr info) {
    JpegTrap* trap = reinterpret_cast<JpegTrap*>(info->err);
    info->err->format_message(info, trap->message);
    longjmp(trap->jump, 1);
}

// Keeps warnings and traces off stderr. Corrupt data that libjpeg can recover from therefore still
// yields an image.
void JpegSilence(j_common_ptr, int) {}

// libjpeg's part, kept free of C++ objects with destructors because of longjmp.
bool RunJpeg(const uint8_t* bytes, size_t size, int32_t* width, int32_t* height, uint8_t** out,
             char* message) {
    jpeg_decompress_struct cinfo;
    JpegTrap trap;
    // The handlers must be in place before jpeg_create_decompress, which can already report an
    // error.
    cinfo.err = jpeg_std_error(&trap.mgr);
    trap.mgr.error_exit = JpegErrorExit;
    trap.mgr.emit_message = JpegSilence;
    *out = nullptr;
    // Any libjpeg call below can return here with 1 through JpegErrorExit. The row and *out are
    // then each null or a live block, and free accepts both.
    if (setjmp(trap.jump)) {
        jpeg_destroy_decompress(&cinfo);
        free(trap.row);
        free(*out);
        *out = nullptr;
        strcpy(message, trap.message);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    bool cmyk = cinfo.num_components == 4;
    // libjpeg does the conversion to grey itself, except for four components, which it delivers as
    // CMYK for CmykToGrey.
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_GRAYSCALE;
    jpeg_start_decompress(&cinfo);
    // Held in 64 bits so that the products below cannot wrap. The limits are checked before
    // anything is allocated from the file's sizes.
    int64_t w = cinfo.output_width, h = cinfo.output_height;
    if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide || w * h > kMaxImagePixels) {
        strcpy(message, "JPEG image too large");
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    int n = cinfo.output_components;
    *out = static_cast<uint8_t*>(malloc(size_t(w * h)));
    trap.row = static_cast<uint8_t*>(malloc(size_t(w * n)));
    uint8_t* row = trap.row;
    if (!*out || !row) {
        free(row);
        free(*out);
        *out = nullptr;
        strcpy(message, "Not enough memory for a JPEG image");
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // Adobe's CMYK JPEGs store their samples inverted.
    bool adobeInverted = cmyk && cinfo.saw_Adobe_marker;
    while (cinfo.output_scanline < cinfo.output_height) {
        // Read before the call, because jpeg_read_scanlines advances output_scanline.
        int64_t y = cinfo.output_scanline;
        JSAMPROW rows[1] = {row};
        jpeg_read_scanlines(&cinfo, rows, 1);
        for (int64_t x = 0; x < w; x++) {
            uint8_t* s = row + x * n;
            if (!cmyk) {
                (*out)[y * w + x] = s[0];
            } else if (adobeInverted) {
                (*out)[y * w + x] = CmykToGrey(255 - s[0], 255 - s[1], 255 - s[2], 255 - s[3]);
            } else {
                (*out)[y * w + x] = CmykToGrey(s[0], s[1], s[2], s[3]);
            }
        }
    }
    free(row);
    // jpeg_finish_decompress can still fail and jump to the error path, which would free the row a
    // second time if the pointer were left.
    trap.row = nullptr;
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    *width = int32_t(w);
    *height = int32_t(h);
    return true;
}

}  // namespace

// RunJpeg hands over a malloc block only on success, and it is copied and freed here. The
// exception is thrown from this side so that no C++ unwinding mixes with the longjmp. The width
// and height are set only when decoding succeeds.
void DecodeDct(const std::string& data, int32_t* width, int32_t* height, std::vector<uint8_t>* grey) {
    uint8_t* pixels = nullptr;
    char message[JMSG_LENGTH_MAX] = "";
    if (!RunJpeg(reinterpret_cast<const uint8_t*>(data.data()), data.size(), width, height, &pixels, message))
        throw PdfException(std::string("JPEG image could not be decoded: ") + message);
    grey->assign(pixels, pixels + size_t(*width) * size_t(*height));
    free(pixels);
}

namespace {

// The data of the /JBIG2Globals stream named in the codec's parameters.
std::string Jbig2Globals(Document& doc, const Object& codecParms) {
    const Object* g = doc.Lookup(codecParms, "JBIG2Globals");
    return g && g->type == ObjectType::kStream ? doc.DecodeStream(*g) : std::string();
}

// The colour key ranges of a /Mask array, or nothing when it is not one.
std::vector<int64_t> ColourKeyRanges(Document& doc, const Object& dict) {
    std::vector<int64_t> ranges;
    const Object* mask = doc.Lookup(dict, "Mask");
    if (!mask || mask->type != ObjectType::kArray) return ranges;
    for (const Object& item : mask->items) {
        const Object* v = doc.Resolve(&item);
        // One entry that is not a number drops all the ranges, so the image is drawn without a
        // colour key.
        if (!v->IsNumber()) return {};
        ranges.push_back(int64_t(v->Number()));
    }
    return ranges;
}

// Samples the mask (the image's own orientation, any size) at the image's
// pixels, nearest neighbour.
std::vector<uint8_t> ScaledOpacity(const GreyImage& mask, int32_t w, int32_t h) {
    std::vector<uint8_t> alpha(size_t(w) * size_t(h));
    for (int32_t y = 0; y < h; y++) {
        // A mask 2 rows high over an image of 4 rows reads mask rows 0, 0, 1, 1. As y stays below
        // h, the result stays below the mask's height, and the 64-bit product cannot overflow.
        // Both image sides must be above zero.
        size_t my = size_t(int64_t(y) * mask.height / h);
        for (int32_t x = 0; x < w; x++) {
            size_t at = my * size_t(mask.width) + size_t(int64_t(x) * mask.width / w);
            // A mask image paints (lets the image show) where its samples are 0.
            alpha[size_t(y) * size_t(w) + size_t(x)] =
                mask.stencil ? uint8_t(mask.paint[at] ? 255 : 0) : mask.grey[at];
        }
    }
    return alpha;
}

// Decodes one image without following its masks, and serves both the picture and its mask image. A
// stencil comes back in paint with grey empty, other images in grey, with alpha filled only by a
// colour key.
GreyImage DecodeSamples(Document& doc, const Object& dict, const std::string& data, const std::string& codec,
                        const Object& codecParms, const std::vector<int64_t>& keyRanges) {
    GreyImage img;
    const Object* mask = Entry(doc, dict, "ImageMask", "IM");
    img.stencil = mask && mask->type == ObjectType::kBool && mask->boolean;
    int64_t w = IntEntry(doc, dict, "Width", "W", 0);
    int64_t h = IntEntry(doc, dict, "Height", "H", 0);
    // The size comes from the JPEG data, not from the dictionary, whose colour space, depth and
    // colour key are not consulted either.
    if (codec == "DCTDecode") {
        int32_t jw = 0, jh = 0;
        DecodeDct(data, &jw, &jh, &img.grey);
        img.width = jw;
        img.height = jh;
        if (DecodeInverts(doc, dict))
            for (uint8_t& g : img.grey) g = uint8_t(255 - g);
        return img;
    }
    if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide || w * h > kMaxImagePixels)
        throw PdfException("PDF image has a bad size");
    img.width = int32_t(w);
    img.height = int32_t(h);
    if (codec == "JPXDecode") throw PdfException("Unsupported PDF image compression: " + codec);
    std::string samples = data;
    // Stencils, fax and JBIG2 data keep this default space and one bit a sample, whatever the
    // dictionary says about colour.
    ColourSpace cs;
    int bpc = 1;
    if (codec == "CCITTFaxDecode") {
        samples = DecodeCcittFax(data, codecParms, img.width, img.height);
    } else if (codec == "JBIG2Decode") {
        samples = DecodeJbig2(data, Jbig2Globals(doc, codecParms), img.width, img.height);
    } else if (!img.stencil) {
        cs = ReadColourSpace(doc, Entry(doc, dict, "ColorSpace", "CS"), 0);
        bpc = int(IntEntry(doc, dict, "BitsPerComponent", "BPC", 8));
        // SamplesToGrey depends on this check: its shift works only for samples that fit evenly
        // into a byte, or take one or two whole bytes.
        if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16)
            throw PdfException("PDF image has a bad depth");
    }
    bool invert = DecodeInverts(doc, dict);
    // Passes false for invert because the inversion is applied below, where stencils and ordinary
    // images need it differently.
    SamplesToGrey(samples, cs, bpc, img.width, img.height, false, &img.grey,
                  img.stencil ? nullptr : &keyRanges, &img.alpha);
    if (img.stencil) {
        // Samples of 0 are painted, unless the decode array turns that round.
        img.paint.resize(img.grey.size());
        // One-bit samples arrive as grey 0 or 255. Without inversion a 0 gives paint 1, and with
        // it a 255 does.
        for (size_t i = 0; i < img.grey.size(); i++) img.paint[i] = uint8_t((img.grey[i] == 0) != invert);
        img.grey.clear();
    } else if (invert) {
        for (uint8_t& g : img.grey) g = uint8_t(255 - g);
    }
    return img;
}

// The opacity of img from a soft mask or an image mask; a mask that cannot be
// read leaves the image opaque rather than losing it.
void ApplyMaskImage(Document& doc, const Object& dict, GreyImage* img) {
    const Object* soft = doc.Lookup(dict, "SMask");
    const Object* hard = doc.Lookup(dict, "Mask");
    // A soft mask wins over a hard one. A /Mask array is not a stream, so it is passed over here
    // and the alpha from its colour key stays.
    const Object* maskImage = soft && soft->type == ObjectType::kStream   ? soft
                              : hard && hard->type == ObjectType::kStream ? hard
                                                                          : nullptr;
    if (!maskImage || img->stencil || img->width <= 0 || img->height <= 0) return;
    try {
        std::string codec;
        Object parms;
        std::string data = doc.DecodeStream(*maskImage, &codec, &parms);
        // Calls DecodeSamples rather than DecodeImage, so a mask's own masks are not followed and
        // a mask that names itself cannot recurse.
        GreyImage mask = DecodeSamples(doc, *maskImage, data, codec, parms, {});
        if (mask.width > 0 && mask.height > 0 && (mask.stencil || !mask.grey.empty()))
            img->alpha = ScaledOpacity(mask, img->width, img->height);
    } catch (const PdfException&) {
    }
}

}  // namespace

// The order matters: the colour key sets alpha first, and a readable mask image then replaces it.
// If the mask fails with a PdfException, the earlier alpha remains. Errors in the image itself
// pass to the caller.
GreyImage DecodeImage(Document& doc, const Object& dict, const std::string& data, const std::string& codec,
                      const Object& codecParms) {
    GreyImage img = DecodeSamples(doc, dict, data, codec, codecParms, ColourKeyRanges(doc, dict));
    ApplyMaskImage(doc, dict, &img);
    return img;
}

}  // namespace pdf
