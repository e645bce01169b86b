// document.h: a PDF file in memory: its cross-reference, objects, page tree
// and the streams' decoded data.
//
// The cross-reference is read from the last "startxref" back through every
// /Prev (classic tables, cross-reference streams, hybrid files), newest entry
// first. When it is missing or wrong, it is rebuilt by scanning the file for
// "n g obj" headers and trailers, as readers of damaged files do. Every count,
// length and offset taken from the file is checked against it; object lookups,
// object streams and the page tree are bounded, so a damaged file throws a
// PdfException and never loops or crashes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/pdf/object.h"

namespace pdf {

class SecurityHandler;

const size_t kMaxFileBytes = size_t(1) << 30;
const int64_t kMaxObjectNumber = 8388607;  // the format's own limit
const int kMaxPages = 100000;

// A page box in default user space units, normalised so that x0 <= x1, y0 <= y1.
struct PageBox {
    double x0 = 0, y0 = 0, x1 = 612, y1 = 792;
    double Width() const { return x1 - x0; }
    double Height() const { return y1 - y0; }
};

struct PageInfo {
    Object dict;     // the page dictionary with the inherited entries filled in
    PageBox box;     // the crop box within the media box
    int rotate = 0;  // 0, 90, 180 or 270, clockwise
    double userUnit = 1;
};

class Document {
public:
    Document();
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Reads and parses the file at path. Throws PdfException.
    void LoadFile(const wchar_t* path);
    void LoadBytes(std::string bytes);

    bool IsEncrypted() const;
    // The standard security handler with a user (or owner) password: true when
    // the password opens the document. Throws for encryption it cannot handle.
    bool InitStdSecurityHandler(const std::string& password);
    // True once the pages can be read: not encrypted, or the password accepted.
    bool Readable() const;

    int PageCount();
    const PageInfo& Page(int index);  // from 0; throws when out of range

    // The object numbered num, or a null object when there is none.
    const Object* Get(int64_t num);
    // o itself, or what the reference o names.
    const Object* Resolve(const Object* o);
    // The value of dict's key, references followed; null when absent.
    const Object* Lookup(const Object& dict, const char* key);

    // The stream's data through its general filters. When the last filter is an
    // image codec (DCTDecode, CCITTFaxDecode, JBIG2Decode, JPXDecode) it is left
    // undone and named in *imageCodec (with its parameters in *codecParms);
    // without imageCodec such a filter is an error.
    std::string DecodeStream(const Object& stream, std::string* imageCodec = nullptr,
                             Object* codecParms = nullptr);

    bool WasRebuilt() const { return rebuilt_; }

private:
    struct XrefEntry {
        uint8_t type;   // 1 at an offset, 2 inside an object stream
        int64_t where;  // file offset, or the object stream's number
        int64_t index;  // generation, or the index in the object stream
    };
    struct ObjectStream {
        std::string data;
        std::vector<std::pair<int64_t, size_t>> offsets;  // object number, offset in data
    };

    void Parse();
    bool ReadXrefChain();
    size_t ReadXrefSection(size_t offset, Object* trailer);
    void ReadXrefTable(size_t offset, Object* trailer);
    void ReadXrefStream(size_t offset, Object* trailer);
    void Rebuild();
    void DropCache();
    void AddEntry(int64_t num, const XrefEntry& e, bool override);
    std::unique_ptr<Object> LoadObject(int64_t num);
    std::unique_ptr<Object> ParseIndirectAt(size_t offset, int64_t expectNum, int64_t* foundNum = nullptr);
    void ReadStreamBody(size_t afterKeyword, Object* o);
    const ObjectStream& GetObjectStream(int64_t num);
    void Decrypt(Object* o, int64_t num, int64_t gen, int depth);
    void LoadPages();
    void CollectPages(const Object& node, const Object& inherited, int depth, std::set<int64_t>* seen);

    std::string data_;
    std::map<int64_t, XrefEntry> xref_;
    Object trailer_;
    std::map<int64_t, std::unique_ptr<Object>> cache_;
    std::vector<std::unique_ptr<Object>> retired_;
    std::map<int64_t, ObjectStream> objectStreams_;
    std::set<int64_t> loading_;
    std::vector<PageInfo> pages_;
    bool pagesLoaded_ = false;
    bool rebuilt_ = false;
    std::unique_ptr<SecurityHandler> security_;
};

}  // namespace pdf
