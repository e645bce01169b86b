// pdfbuilder.h: small PDF files made in code for the tests: objects with a
// correct cross-reference table, image pages (raw, Flate or DCT samples), and
// helpers to damage them. Natively (the fuzzers' seeds) without the parts that
// need Windows: TIFF strips through a temporary file, and MD5 and AES from CNG.
#pragma once

#ifdef _WIN32
#include <windows.h>  // before the libraries: their headers must accept rpcndr.h's boolean and basetsd.h's INT32

#include <bcrypt.h>
#endif
#include <jpeglib.h>
#include <tiffio.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace pdftest {

inline std::string Deflated(const std::string& data) {
    uLongf size = compressBound(uLong(data.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
              uLong(data.size()), 9);
    out.resize(size);
    return out;
}

// Baseline grey JPEG of w x h samples (rows top first).
inline std::string Jpeg(const std::vector<uint8_t>& grey, int w, int h, int quality = 95) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(w);
    cinfo.image_height = JDIMENSION(h);
    cinfo.input_components = 1;
    cinfo.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(grey.data() + size_t(cinfo.next_scanline) * size_t(w));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::string out(reinterpret_cast<char*>(buffer), size);
    jpeg_destroy_compress(&cinfo);
    free(buffer);
    return out;
}

#ifdef _WIN32
// The one strip of a w x h TIFF written by libtiff's own encoder: rows of
// bitsPerSample samples (packed, rows top first), compressed with compression
// (COMPRESSION_CCITTFAX4 writes 1 bits as black, and ends with the EOFB code;
// COMPRESSION_LZW is the PDF format's LZW with early change) and the TIFF
// predictor (1 none, 2 horizontal differences).
inline std::string TiffStrip(const std::vector<uint8_t>& rows, int w, int h, int bitsPerSample,
                             int compression, int predictor = 1) {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    std::wstring path =
        std::wstring(folder) + L"pdftest_strip_" + std::to_wstring(GetCurrentProcessId()) + L".tif";
    TIFF* tif = TIFFOpenW(path.c_str(), "w");
    if (!tif) return std::string();
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bitsPerSample);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                 bitsPerSample == 1 ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
    if (predictor != 1) TIFFSetField(tif, TIFFTAG_PREDICTOR, predictor);
    size_t rowBytes = (size_t(w) * size_t(bitsPerSample) + 7) / 8;
    std::vector<uint8_t> row(rowBytes);
    for (int y = 0; y < h; y++) {
        // The encoder may change the row it is given (the predictor does).
        std::copy(rows.begin() + long(y * rowBytes), rows.begin() + long((y + 1) * rowBytes), row.begin());
        TIFFWriteScanline(tif, row.data(), uint32_t(y), 0);
    }
    TIFFClose(tif);
    tif = TIFFOpenW(path.c_str(), "r");
    std::string raw;
    if (tif) {
        raw.resize(size_t(TIFFRawStripSize(tif, 0)));
        TIFFReadRawStrip(tif, 0, raw.data(), tsize_t(raw.size()));
        TIFFClose(tif);
    }
    std::filesystem::remove(path);
    return raw;
}

#endif

// Codes of any widths, most significant bit first, as LZW and JBIG2 pack them.
class BitWriter {
public:
    void Put(uint32_t code, int width) {
        for (int i = width - 1; i >= 0; i--) {
            if (used_ % 8 == 0) bytes_.push_back('\0');
            if (code >> i & 1) bytes_.back() = char(uint8_t(bytes_.back()) | 0x80 >> (used_ % 8));
            used_++;
        }
    }
    const std::string& Bytes() const { return bytes_; }

private:
    std::string bytes_;
    size_t used_ = 0;
};

// Big-endian fields of JBIG2 segment headers and data.
inline std::string Be32(uint32_t v) {
    return {char(v >> 24), char(v >> 16 & 255), char(v >> 8 & 255), char(v & 255)};
}

// Objects numbered from 1 in the order added; Build writes them with a
// classic cross-reference table and trailer.
class PdfBuilder {
public:
    int Add(const std::string& body) {
        bodies_.push_back(body);
        return int(bodies_.size());
    }
    // A stream object; dictEntries go inside "<< >>" beside /Length.
    int AddStream(const std::string& dictEntries, const std::string& data) {
        return Add("<< " + dictEntries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
                   "\nendstream");
    }
    // Reserves a number to fill in later with Set (for parents named by kids).
    int Reserve() { return Add(""); }
    void Set(int num, const std::string& body) { bodies_[size_t(num - 1)] = body; }

    std::string Build(int root, const std::string& extraTrailer = "") const {
        std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
        std::vector<size_t> offsets;
        for (size_t i = 0; i < bodies_.size(); i++) {
            offsets.push_back(out.size());
            out += std::to_string(i + 1) + " 0 obj\n" + bodies_[i] + "\nendobj\n";
        }
        size_t xref = out.size();
        out += "xref\n0 " + std::to_string(bodies_.size() + 1) + "\n0000000000 65535 f \n";
        char line[32];
        for (size_t off : offsets) {
            snprintf(line, sizeof line, "%010zu 00000 n \n", off);
            out += line;
        }
        out += "trailer\n<< /Size " + std::to_string(bodies_.size() + 1) + " /Root " + std::to_string(root) +
               " 0 R " + extraTrailer + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        return out;
    }

private:
    std::vector<std::string> bodies_;
};

enum class Codec { kRaw, kFlate, kDct };

// One page showing one grey image.
struct ImagePage {
    double widthPt;
    double heightPt;
    int imageWidth;
    int imageHeight;
    std::vector<uint8_t> grey;  // rows top first
    Codec codec = Codec::kFlate;
    std::string placement;  // the "cm" operands; empty: the image fills the page
};

inline ImagePage GreyPage(double widthPt, double heightPt, int imageWidth, int imageHeight,
                          std::vector<uint8_t> grey, Codec codec = Codec::kFlate,
                          std::string placement = "") {
    return {widthPt, heightPt, imageWidth, imageHeight, std::move(grey), codec, std::move(placement)};
}

// A document of image pages under one page-tree node.
inline std::string ImagePdf(const std::vector<ImagePage>& pages) {
    PdfBuilder b;
    int catalog = b.Reserve();
    int tree = b.Reserve();
    std::string kids;
    for (const ImagePage& p : pages) {
        std::string samples(p.grey.begin(), p.grey.end());
        std::string dict = "/Type /XObject /Subtype /Image /Width " + std::to_string(p.imageWidth) +
                           " /Height " + std::to_string(p.imageHeight) +
                           " /ColorSpace /DeviceGray /BitsPerComponent 8";
        int image = 0;
        if (p.codec == Codec::kFlate)
            image = b.AddStream(dict + " /Filter /FlateDecode", Deflated(samples));
        else if (p.codec == Codec::kDct)
            image = b.AddStream(dict + " /Filter /DCTDecode", Jpeg(p.grey, p.imageWidth, p.imageHeight));
        else
            image = b.AddStream(dict, samples);
        std::string placement =
            p.placement.empty() ? std::to_string(p.widthPt) + " 0 0 " + std::to_string(p.heightPt) + " 0 0"
                                : p.placement;
        int content = b.AddStream("/Filter /FlateDecode", Deflated("q " + placement + " cm /Im0 Do Q"));
        int page = b.Add("<< /Type /Page /Parent " + std::to_string(tree) + " 0 R /MediaBox [0 0 " +
                         std::to_string(p.widthPt) + " " + std::to_string(p.heightPt) +
                         "] /Resources << /XObject << /Im0 " + std::to_string(image) +
                         " 0 R >> >> /Contents " + std::to_string(content) + " 0 R >>");
        kids += std::to_string(page) + " 0 R ";
    }
    b.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
    b.Set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
    return b.Build(catalog);
}

// A w x h grey picture: white, with a black left half of the top half-rows
// (so position and orientation both show).
inline std::vector<uint8_t> QuadrantPicture(int w, int h) {
    std::vector<uint8_t> g(size_t(w) * size_t(h), 255);
    for (int y = 0; y < h / 2; y++)
        for (int x = 0; x < w / 2; x++) g[size_t(y) * size_t(w) + size_t(x)] = 0;
    return g;
}

// One page of w x h points drawing content; resources is the inside of the
// page's /Resources dictionary, and extra objects (numbered from 4 in order)
// may be named there as "4 0 R" and on. The content is Flate-compressed
// unless deflate is false.
inline std::string ContentPagePdf(const std::string& content, const std::string& resources = "",
                                  const std::vector<std::string>& extra = {}, double w = 72, double h = 36,
                                  bool deflate = true) {
    PdfBuilder b;
    b.Add("<< /Type /Catalog /Pages 2 0 R >>");
    b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    int page = b.Reserve();
    for (const std::string& body : extra) b.Add(body);
    int stream = deflate ? b.AddStream("/Filter /FlateDecode", Deflated(content)) : b.AddStream("", content);
    b.Set(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(w) + " " + std::to_string(h) +
                    "] /Resources << " + resources + " >> /Contents " + std::to_string(stream) + " 0 R >>");
    return b.Build(1);
}

// A page of vector drawing as notation programs write it: a staff of
// stroked lines, a dashed line, curves filled by both rules, strokes with
// every cap and join, a clip, a shading pattern and a shading.
inline std::string VectorDrawingPdf(bool deflate = true) {
    const std::string content =
        "q 0.5 w 0 J 0 G 10 80 m 190 80 l 10 84 m 190 84 l 10 88 m 190 88 l 10 92 m 190 92 l "
        "10 96 m 190 96 l S Q "
        "q [6 3] 2 d 1 w 10 70 m 190 70 l S Q "
        "q 1 0 0 1 30 40 cm 0 0 m 10 8 20 8 20 0 c 20 -8 10 -8 0 0 c h 0 0 m 5 4 10 4 10 0 c "
        "10 -4 5 -4 0 0 c h f* Q "
        "q 0.2 0.4 0.6 rg 60 40 m 70 48 80 48 80 40 c 80 32 70 32 60 40 c f Q "
        "q 6 w 1 J 1 j 100 30 m 120 50 l 140 30 l S 2 J 0 j 4 M 150 30 m 170 50 l 190 30 l S Q "
        "q 10 10 m 60 10 l 35 30 l h W n 0 0 1 0 k 0 0 200 100 re f Q "
        "q /Pattern cs /P0 scn 70 5 30 20 re f Q "
        "q 110 5 30 20 re W n /Sh0 sh Q "
        "q 0 w 150 5 m 190 25 l S Q";
    const std::string shading =
        "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] "
        "/Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >>";
    return ContentPagePdf(content,
                          "/Pattern << /P0 << /PatternType 2 /Shading 4 0 R >> >> /Shading << /Sh0 4 0 R >>",
                          {shading}, 200, 100, deflate);
}

// A page of text in the font kinds a file can hold: a Type 3 font whose
// glyph is a box, a left-out Helvetica with its widths, a composite font
// through an embedded CMap whose program is missing, in every render mode,
// with TJ adjustments and the text state operators.
inline std::string TextPagePdf(bool deflate = true) {
    const std::string boxProc = "600 0 0 0 500 700 d1 0 0 500 700 re f";
    const std::string cmap =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange <0000> <FFFF> "
        "endcodespacerange 1 begincidrange <0041> <005A> 1 endcidrange endcmap end end";
    const std::string content =
        "BT /T3 20 Tf 10 10 Td [(AA) -500 (A)] TJ 2 Tc 5 Tw 80 Tz 3 Ts ( A) Tj 12 TL T* (A) ' 1 2 (A) \" ET "
        "BT /F1 24 Tf 1 0 0 1 10 60 Tm 0 Tr (Hi) Tj 1 Tr (Hi) Tj 2 Tr (Hi) Tj 3 Tr (Hi) Tj ET "
        "BT /F1 24 Tf 1 0 0 1 110 60 Tm 4 Tr (A) Tj 5 Tr (B) Tj 6 Tr (C) Tj 7 Tr (D) Tj ET 0.5 g 100 50 90 "
        "40 re f "
        "BT /F2 12 Tf 100 20 Td <00410042> Tj [<0043> 250 <0044>] TJ ET";
    return ContentPagePdf(
        content, "/Font << /T3 4 0 R /F1 6 0 R /F2 7 0 R >>",
        {"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 500 700] /FontMatrix [0.001 0 0 0.001 0 0] "
         "/CharProcs << /box 5 0 R >> /Encoding << /Differences [32 /box 65 /box] >> /FirstChar 65 /LastChar "
         "65 "
         "/Widths [600] >>",
         "<< /Length " + std::to_string(boxProc.size()) + " >>\nstream\n" + boxProc + "\nendstream",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 65 /LastChar 73 "
         "/Widths [667 667 722 722 667 611 778 722 278] /Encoding /WinAnsiEncoding >>",
         "<< /Type /Font /Subtype /Type0 /BaseFont /Missing /Encoding 8 0 R /DescendantFonts [<< /Type /Font "
         "/Subtype /CIDFontType2 /BaseFont /Missing /DW 500 /W [1 [600 700] 3 4 800] /CIDToGIDMap /Identity "
         ">>] >>",
         "<< /Length " + std::to_string(cmap.size()) + " >>\nstream\n" + cmap + "\nendstream"},
        200, 100, deflate);
}

// ---- Encryption as a writer does it (standard handler, revision 3, RC4 128) ----

#ifdef _WIN32
inline std::string Md5(const std::string& data) {
    BCRYPT_ALG_HANDLE alg = nullptr;
    BCryptOpenAlgorithmProvider(&alg, BCRYPT_MD5_ALGORITHM, nullptr, 0);
    std::string out(16, '\0');
    BCryptHash(alg, nullptr, 0, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())), ULONG(data.size()),
               reinterpret_cast<PUCHAR>(out.data()), 16);
    BCryptCloseAlgorithmProvider(alg, 0);
    return out;
}
#endif

inline std::string Rc4(const std::string& key, std::string data) {
    uint8_t s[256];
    for (int i = 0; i < 256; i++) s[i] = uint8_t(i);
    for (int i = 0, j = 0; i < 256; i++) {
        j = (j + s[i] + uint8_t(key[size_t(i) % key.size()])) & 255;
        std::swap(s[i], s[j]);
    }
    for (int i = 0, j = 0, n = 0; n < int(data.size()); n++) {
        i = (i + 1) & 255;
        j = (j + s[i]) & 255;
        std::swap(s[i], s[j]);
        data[size_t(n)] = char(uint8_t(data[size_t(n)]) ^ s[(s[i] + s[j]) & 255]);
    }
    return data;
}

inline std::string Rc4Rounds(const std::string& key, std::string data) {
    for (int i = 0; i < 20; i++) {
        std::string k = key;
        for (char& c : k) c = char(uint8_t(c) ^ i);
        data = Rc4(k, data);
    }
    return data;
}

inline std::string PadPassword(const std::string& pw) {
    static const char kPad[] =
        "\x28\xBF\x4E\x5E\x4E\x75\x8A\x41\x64\x00\x4E\x56\xFF\xFA\x01\x08"
        "\x2E\x2E\x00\xB6\xD0\x68\x3E\x80\x2F\x0C\xA9\xFE\x64\x53\x69\x7A";
    return pw + std::string(kPad, 32 - pw.size());
}

inline std::string Hex(const std::string& bytes) {
    std::string out = "<";
    char two[3];
    for (char c : bytes) {
        snprintf(two, sizeof two, "%02X", uint8_t(c));
        out += two;
    }
    return out + ">";
}

#ifdef _WIN32
// AES-128 in CBC mode with PKCS#7 padding, the initialisation vector first.
inline std::string AesEncrypt(const std::string& key, const std::string& data) {
    std::string iv = "initialisation!!";
    BCRYPT_ALG_HANDLE alg = nullptr;
    BCRYPT_KEY_HANDLE handle = nullptr;
    BCryptOpenAlgorithmProvider(&alg, BCRYPT_AES_ALGORITHM, nullptr, 0);
    BCryptSetProperty(alg, BCRYPT_CHAINING_MODE,
                      reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_CBC)),
                      sizeof(BCRYPT_CHAIN_MODE_CBC), 0);
    BCryptGenerateSymmetricKey(alg, &handle, nullptr, 0,
                               reinterpret_cast<PUCHAR>(const_cast<char*>(key.data())), ULONG(key.size()), 0);
    std::string out(data.size() / 16 * 16 + 16, '\0');
    std::string chain = iv;
    ULONG got = 0;
    BCryptEncrypt(handle, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())), ULONG(data.size()),
                  nullptr, reinterpret_cast<PUCHAR>(chain.data()), 16, reinterpret_cast<PUCHAR>(out.data()),
                  ULONG(out.size()), &got, BCRYPT_BLOCK_PADDING);
    BCryptDestroyKey(handle);
    BCryptCloseAlgorithmProvider(alg, 0);
    out.resize(got);
    return iv + out;
}
#endif

// The image page of ImagePdf (one page, Flate image) with its streams passed
// through encrypt(object number, data), and encryptDict as /Encrypt.
template <typename Encrypt>
std::string EncryptedPdfWith(const ImagePage& p, Encrypt encrypt, const std::string& encryptDict,
                             const std::string& id) {
    PdfBuilder b;
    b.Add("<< /Type /Catalog /Pages 2 0 R >>");
    b.Add("<< /Type /Pages /Kids [5 0 R] /Count 1 >>");
    std::string samples(p.grey.begin(), p.grey.end());
    b.AddStream("/Type /XObject /Subtype /Image /Width " + std::to_string(p.imageWidth) + " /Height " +
                    std::to_string(p.imageHeight) +
                    " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
                encrypt(3, Deflated(samples)));
    b.AddStream("", encrypt(4, "q " + std::to_string(p.widthPt) + " 0 0 " + std::to_string(p.heightPt) +
                                   " 0 0 cm /Im0 Do Q"));
    b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(p.widthPt) + " " +
          std::to_string(p.heightPt) + "] /Resources << /XObject << /Im0 3 0 R >> >> /Contents 4 0 R >>");
    int dict = b.Add(encryptDict);
    return b.Build(1, "/Encrypt " + std::to_string(dict) + " 0 R /ID [" + Hex(id) + " " + Hex(id) + "]");
}

#ifdef _WIN32
// The image page of ImagePdf (one page, Flate image), its streams encrypted
// with RC4 (revision 3) or AES-128 (revision 4).
inline std::string EncryptedImagePdf(const std::string& user, const std::string& owner, const ImagePage& p,
                                     bool aes = false) {
    const std::string id = "0123456789abcdef";
    const int32_t permissions = -4;
    std::string ownerKey = Md5(PadPassword(owner));
    for (int i = 0; i < 50; i++) ownerKey = Md5(ownerKey);
    std::string o = Rc4Rounds(ownerKey, PadPassword(user));
    std::string input = PadPassword(user) + o;
    for (int i = 0; i < 4; i++) input.push_back(char(uint32_t(permissions) >> (8 * i)));
    std::string key = Md5(input + id);
    for (int i = 0; i < 50; i++) key = Md5(key);
    std::string u = Rc4Rounds(key, Md5(PadPassword("") + id)) + std::string(16, 'u');
    auto objectKey = [&](int num) {
        std::string k = key;
        k += char(num & 255);
        k += char(num >> 8 & 255);
        k += char(num >> 16 & 255);
        k += std::string(2, '\0');
        return Md5(aes ? k + "sAlT" : k);
    };
    auto encrypt = [&](int num, const std::string& data) {
        return aes ? AesEncrypt(objectKey(num), data) : Rc4(objectKey(num), data);
    };
    std::string version =
        aes ? "/V 4 /R 4 /CF << /StdCF << /CFM /AESV2 /Length 16 >> >> /StmF /StdCF /StrF /StdCF"
            : "/V 2 /R 3";
    return EncryptedPdfWith(p, encrypt,
                            "<< /Filter /Standard " + version + " /Length 128 /P " +
                                std::to_string(permissions) + " /O " + Hex(o) + " /U " + Hex(u) + " >>",
                            id);
}
#endif

}  // namespace pdftest
