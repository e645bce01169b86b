// document.cpp: cross-reference, objects and page tree of a PDF file.
#include "platform/pdf/document.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/pdf/crypt.h"
#include "platform/pdf/filters.h"
#include "platform/pdf/lexer.h"

namespace pdf {

namespace {

// Turns the bytes of a PDF into numbered objects and a flat list of pages. Parse fills xref_ and
// trailer_ from the cross-reference chain, or from a scan of the whole file when the chain fails,
// and then creates security_ if the trailer has an Encrypt entry. Objects are loaded on demand
// after that: Get looks in cache_, LoadObject parses and decrypts, and the result stays cached.
// Pages of an encrypted file can be read only once security_ has its key. Loading one object can
// start a rebuild, which replaces xref_ and empties the cache in the middle of a call.
const int kMaxXrefSections = 256;  // a longer /Prev chain is a loop or damage
const int kMaxLoadDepth = 32;      // objects needed while loading another
const int kMaxPageTreeDepth = 64;
// "startxref" is looked for only in this many bytes at the end of the file.
const size_t kStartxrefSearchBytes = 4096;
const int kMaxFilters = 8;
// Upper limit for the /N of an object stream, 1048576, checked before its header is read.
const int64_t kMaxObjectsInStream = 1 << 20;

// Stands for a missing object. Get and Resolve return its address, so their callers can read the
// type without testing for a null pointer.
const Object kNullObject;

[[noreturn]] void Fail(const char* message) { throw PdfException(message); }

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// Reads "n g obj" at pos without a lexer: the scan of a rebuild runs it at
// every digit of the file.
bool MatchObjHeader(const uint8_t* d, size_t size, size_t pos, int64_t* num, int64_t* gen) {
    size_t i = pos;
    // At most ten digits are read per number, which fits easily in 64 bits. An eleventh digit then
    // fails the white space test below, so a longer number is refused and not cut short.
    int64_t values[2] = {0, 0};
    for (int k = 0; k < 2; k++) {
        size_t start = i;
        while (i < size && IsDigit(d[i]) && i - start < 10) values[k] = values[k] * 10 + (d[i++] - '0');
        if (i == start || i >= size || !IsPdfWhite(d[i])) return false;
        while (i < size && IsPdfWhite(d[i])) i++;
    }
    if (i + 3 > size || memcmp(d + i, "obj", 3) != 0) return false;
    // "obj" has to end here, so "1 0 object" does not match while "1 0 obj<<" does.
    if (i + 3 < size && !IsPdfWhite(d[i + 3]) && !IsPdfDelimiter(d[i + 3])) return false;
    *num = values[0];
    *gen = values[1];
    return true;
}

// Brings an angle into 0..270 in steps of 90, rounding down: -90 becomes 270, 450 becomes 90, and
// 100 becomes 90.
int NormaliseRotation(int64_t degrees) {
    // The remainder of a negative number is negative or zero in C++, hence the correction on the
    // next line.
    int64_t r = degrees % 360;
    if (r < 0) r += 360;
    return int(r / 90 * 90);
}

// Reads four numbers, each of which may be a reference, and orders the corners: [612 792 0 0]
// gives x 0..612 and y 0..792. When it answers false because the area is empty, box has already
// been overwritten, so callers must not use it then.
bool ReadBox(Document& doc, const Object* o, PageBox* box) {
    o = doc.Resolve(o);
    if (!o || o->type != ObjectType::kArray || o->items.size() != 4) return false;
    double v[4];
    for (int i = 0; i < 4; i++) {
        const Object* n = doc.Resolve(&o->items[size_t(i)]);
        if (!n->IsNumber() || !std::isfinite(n->Number())) return false;
        v[i] = n->Number();
    }
    box->x0 = std::min(v[0], v[2]);
    box->x1 = std::max(v[0], v[2]);
    box->y0 = std::min(v[1], v[3]);
    box->y1 = std::max(v[1], v[3]);
    return box->Width() > 0 && box->Height() > 0;
}

}  // namespace

Document::Document() = default;
Document::~Document() = default;

// What an earlier file left in the tables has to go before Parse runs, because Parse already looks
// up objects. A leftover xref_ entry would win over the new one in AddEntry, and a leftover
// security_ would decrypt with the wrong key.
void Document::LoadBytes(std::string bytes) {
    data_ = std::move(bytes);
    xref_.clear();
    DropCache();
    objectStreams_.clear();
    pages_.clear();
    pagesLoaded_ = false;
    rebuilt_ = false;
    security_.reset();
    Parse();
}

void Document::Parse() {
    // The header may come after other bytes, as long as it starts and ends within the first 1024.
    if (FindBytes(reinterpret_cast<const uint8_t*>(data_.data()), std::min(data_.size(), size_t(1024)), 0,
                  "%PDF-") == std::string::npos)
        Fail("Not a PDF file (no header)");
    bool chainOk = false;
    try {
        // A damaged chain is not fatal: an exception or a false answer both lead to the rebuild
        // below.
        chainOk = ReadXrefChain();
    } catch (const PdfException&) {
        chainOk = false;
    }
    if (chainOk) {
        try {
            // The chain may parse well and still point at wrong places, so the catalogue is loaded
            // as a test. This lookup can itself start a rebuild through LoadObject.
            const Object* root = Lookup(trailer_, "Root");
            chainOk = root && root->type == ObjectType::kDict;
        } catch (const PdfException&) {
            chainOk = false;
        }
    }
    if (!chainOk) Rebuild();
    if (const Object* encrypt = trailer_.Find("Encrypt")) {
        const Object* dict = Resolve(encrypt);
        if (!dict->IsDict()) Fail("PDF encryption dictionary missing");
        const Object* ids = Lookup(trailer_, "ID");
        std::string firstId;
        // Without a usable ID array the handler is created with an empty firstId.
        if (ids && ids->type == ObjectType::kArray && !ids->items.empty() &&
            ids->items[0].type == ObjectType::kString)
            firstId = ids->items[0].text;
        security_ = SecurityHandler::Create(*dict, firstId);
        // The encryption dictionary itself is never encrypted: keep it as read.
        if (encrypt->type == ObjectType::kRef) security_->SetExemptObject(encrypt->integer);
        // Objects cached so far were loaded while security_ was unset. They are dropped so that
        // later loads pass through Decrypt with the handler in place.
        DropCache();
    }
}

// Follows the sections from the newest to the oldest through /Prev. AddEntry keeps the first entry
// for a number, so the newest version of an object wins.
bool Document::ReadXrefChain() {
    const uint8_t* d = reinterpret_cast<const uint8_t*>(data_.data());
    size_t from = data_.size() > kStartxrefSearchBytes ? data_.size() - kStartxrefSearchBytes : 0;
    // The search runs backward because each incremental update appends its own "startxref", and
    // the last one counts.
    size_t at = FindBytesBackward(d, data_.size(), from, "startxref");
    if (at == std::string::npos) return false;
    Lexer lex(d, data_.size(), at + 9);
    Token t = lex.Next();
    if (t.type != TokenType::kInt || t.integer <= 0 || uint64_t(t.integer) >= data_.size()) return false;
    std::set<size_t> visited;
    size_t offset = size_t(t.integer);
    bool first = true;
    while (offset != 0) {
        // A repeated offset or too long a chain ends the walk without an error, and the entries
        // gathered so far are kept.
        if (visited.count(offset) || int(visited.size()) >= kMaxXrefSections) break;
        visited.insert(offset);
        Object trailer;
        size_t prev = ReadXrefSection(offset, &trailer);
        // The first section read is the newest, and its trailer is the one that describes the
        // file.
        if (first) trailer_ = trailer;
        first = false;
        offset = prev;
    }
    return !xref_.empty() && trailer_.Find("Root");
}

// Reads one section and answers its /Prev (0 for none).
size_t Document::ReadXrefSection(size_t offset, Object* trailer) {
    Lexer lex(reinterpret_cast<const uint8_t*>(data_.data()), data_.size(), offset);
    Token t = lex.Next();
    if (t.type == TokenType::kKeyword && t.text == "xref") {
        ReadXrefTable(lex.Pos(), trailer);
        // A hybrid file lists its compressed objects in a stream beside the table.
        if (const Object* stm = trailer->Find("XRefStm"))
            if (stm->type == ObjectType::kInt && stm->integer > 0 && uint64_t(stm->integer) < data_.size()) {
                Object ignored;
                // The table was read first, so its entries take precedence over those of this
                // stream. The stream's own dictionary is not needed, as /Prev is taken from the
                // table's trailer.
                ReadXrefStream(size_t(stm->integer), &ignored);
            }
    } else {
        ReadXrefStream(offset, trailer);
    }
    const Object* prev = trailer->Find("Prev");
    if (!prev || !prev->IsNumber()) return 0;
    double p = prev->Number();
    // The range is tested on the double, before the conversion to size_t, which is undefined for
    // values that do not fit.
    if (p <= 0 || p >= double(data_.size())) Fail("PDF cross-reference /Prev outside the file");
    return size_t(p);
}

void Document::ReadXrefTable(size_t offset, Object* trailer) {
    Lexer lex(reinterpret_cast<const uint8_t*>(data_.data()), data_.size(), offset);
    for (;;) {
        Token t = lex.Next();
        // The keyword is tested before a second token is read, because the token after "trailer"
        // already belongs to the dictionary.
        if (t.type == TokenType::kKeyword && t.text == "trailer") break;
        Token count = lex.Next();
        if (t.type != TokenType::kInt || count.type != TokenType::kInt || t.integer < 0 || count.integer < 0)
            Fail("Damaged PDF cross-reference table");
        // Each entry takes at least 18 bytes ("0 0 n" and its separators are fewer
        // only in damage): a count the rest of the file cannot hold is refused.
        if (t.integer > kMaxObjectNumber || count.integer > kMaxObjectNumber - t.integer ||
            uint64_t(count.integer) > (data_.size() - lex.Pos()) / 6)
            Fail("PDF cross-reference count too large");
        // Subsection "5 2" describes objects 5 and 6: the number is not stored with the entry but
        // follows from its position.
        for (int64_t i = 0; i < count.integer; i++) {
            Token off = lex.Next();
            Token gen = lex.Next();
            Token kind = lex.Next();
            if (off.type != TokenType::kInt || gen.type != TokenType::kInt ||
                kind.type != TokenType::kKeyword)
                Fail("Damaged PDF cross-reference entry");
            // Only entries in use with an offset inside the file are added; others are passed over
            // without an error.
            if (kind.text == "n" && off.integer > 0 && uint64_t(off.integer) < data_.size())
                AddEntry(t.integer + i, {1, off.integer, gen.integer}, false);
        }
    }
    Object dict = lex.ParseObject();
    if (dict.type != ObjectType::kDict) Fail("Damaged PDF trailer");
    *trailer = std::move(dict);
}

void Document::ReadXrefStream(size_t offset, Object* trailer) {
    // The section's object number is not known here, so -1 accepts any. Going around Get also
    // means that nothing is decrypted, which is right because cross-reference streams are stored
    // unencrypted.
    std::unique_ptr<Object> o = ParseIndirectAt(offset, -1);
    if (o->type != ObjectType::kStream || !o->Find("Type") || !o->Find("Type")->IsName("XRef"))
        Fail("PDF cross-reference not found");
    std::string data = DecodeStream(*o);
    const Object* w = o->Find("W");
    if (!w || w->type != ObjectType::kArray || w->items.size() < 3)
        Fail("Damaged PDF cross-reference stream");
    int widths[3];
    int rowBytes = 0;
    for (int k = 0; k < 3; k++) {
        const Object& v = w->items[size_t(k)];
        // Eight bytes is the most that a 64-bit field can hold.
        if (v.type != ObjectType::kInt || v.integer < 0 || v.integer > 8)
            Fail("Damaged PDF cross-reference stream");
        widths[k] = int(v.integer);
        rowBytes += widths[k];
    }
    // Rows of zero bytes would never advance pos, so the data could not end the row loop below.
    if (rowBytes == 0) Fail("Damaged PDF cross-reference stream");
    std::vector<int64_t> index;
    if (const Object* ix = o->Find("Index"); ix && ix->type == ObjectType::kArray) {
        // An item that is not an integer becomes -1, which the range check below refuses.
        for (const Object& v : ix->items) index.push_back(v.type == ObjectType::kInt ? v.integer : -1);
    } else {
        const Object* size = o->Find("Size");
        // Without /Index the stream covers one run of objects, from 0 up to /Size.
        index = {0, size && size->type == ObjectType::kInt ? size->integer : 0};
    }
    size_t pos = 0;
    for (size_t s = 0; s + 1 < index.size(); s += 2) {
        int64_t start = index[s], count = index[s + 1];
        // Subtracting start from the limit avoids the overflow that start + count could cause.
        if (start < 0 || count < 0 || start > kMaxObjectNumber || count > kMaxObjectNumber - start)
            Fail("Damaged PDF cross-reference stream");
        // Data that ends early stops the loop at the last complete row, and the rows before it are
        // kept.
        for (int64_t i = 0; i < count && pos + size_t(rowBytes) <= data.size(); i++) {
            int64_t field[3];
            for (int k = 0; k < 3; k++) {
                int64_t v = 0;
                // Fields are big-endian. With widths 1, 2, 1 the row 01 04 D2 00 gives type 1,
                // offset 1234 and generation 0.
                for (int b = 0; b < widths[k]; b++) v = v << 8 | uint8_t(data[pos++]);
                field[k] = v;
            }
            // A type field of width zero means type 1, an object at a file offset.
            if (widths[0] == 0) field[0] = 1;
            if (field[0] == 1 && field[1] > 0 && uint64_t(field[1]) < data_.size())
                AddEntry(start + i, {1, field[1], field[2]}, false);
            else if (field[0] == 2 && field[1] > 0 && field[1] <= kMaxObjectNumber)
                AddEntry(start + i, {2, field[1], field[2]}, false);
        }
    }
    // The stream's dictionary doubles as the trailer, so it is turned into a plain dictionary
    // without the table data.
    o->type = ObjectType::kDict;
    o->streamData.clear();
    *trailer = std::move(*o);
}

// Without override the first entry for a number stays, which suits the chain read from newest to
// oldest. With override the last one wins, which suits a scan from the start of the file.
void Document::AddEntry(int64_t num, const XrefEntry& e, bool override) {
    if (num <= 0 || num > kMaxObjectNumber) return;
    if (override)
        xref_[num] = e;
    else
        xref_.emplace(num, e);
}

// Finds every "n g obj" in the file (later copies win, as incremental updates
// append them) and the last trailer that names a catalogue; objects kept in
// object streams are added from those streams.
void Document::Rebuild() {
    xref_.clear();
    DropCache();
    // Set before any object is loaded below: LoadObject then throws on a bad object and does not
    // start another rebuild.
    rebuilt_ = true;
    const uint8_t* d = reinterpret_cast<const uint8_t*>(data_.data());
    size_t size = data_.size();
    for (size_t i = 0; i < size; i++) {
        // A number must begin after white space or a delimiter; otherwise "12 0 obj" would match
        // again as "2 0 obj".
        if (!IsDigit(d[i]) || (i > 0 && !IsPdfWhite(d[i - 1]) && !IsPdfDelimiter(d[i - 1]))) continue;
        int64_t num = 0, gen = 0;
        if (MatchObjHeader(d, size, i, &num, &gen)) AddEntry(num, {1, int64_t(i), gen}, true);
        while (i + 1 < size && IsDigit(d[i + 1])) i++;
    }
    Object trailer;
    for (size_t at = FindBytes(d, size, 0, "trailer"); at != std::string::npos;
         at = FindBytes(d, size, at + 7, "trailer")) {
        try {
            Lexer lex(d, size, at + 7);
            Object t = lex.ParseObject();
            // Each trailer with a Root replaces the one before, so the last in the file is kept.
            // One that cannot be parsed is skipped.
            if (t.type == ObjectType::kDict && t.Find("Root")) trailer = std::move(t);
        } catch (const PdfException&) {
        }
    }
    // The numbers are copied because the loop below adds entries to xref_ while it runs.
    std::vector<int64_t> numbers;
    for (const auto& entry : xref_) numbers.push_back(entry.first);
    int64_t catalogue = 0;
    for (int64_t num : numbers) {
        const Object* o = nullptr;
        try {
            o = Get(num);
        } catch (const PdfException&) {
            continue;
        }
        const Object* type = o->Find("Type");
        if (!type) continue;
        if (type->IsName("Catalog")) catalogue = num;
        // A file that uses cross-reference streams may have no "trailer" keyword, so the
        // dictionary of such a stream serves when none was found.
        if (type->IsName("XRef") && !trailer.Find("Root") && o->Find("Root")) {
            trailer = *o;
            trailer.type = ObjectType::kDict;
            trailer.streamData.clear();
        }
        if (type->IsName("ObjStm")) {
            try {
                const ObjectStream& stm = GetObjectStream(num);
                // Added without override, so an object found directly in the file keeps its place.
                // The index k lets LoadObject go straight to the right slot.
                for (size_t k = 0; k < stm.offsets.size(); k++)
                    AddEntry(stm.offsets[k].first, {2, num, int64_t(k)}, false);
            } catch (const PdfException&) {
            }
        }
    }
    // As a last resort a trailer is made up with just a Root reference to the catalogue found in
    // the loop.
    if (!trailer.Find("Root")) {
        if (catalogue == 0) Fail("PDF file is damaged: no catalogue found");
        trailer.type = ObjectType::kDict;
        Object ref;
        ref.type = ObjectType::kRef;
        ref.integer = catalogue;
        trailer.entries.emplace_back("Root", ref);
    }
    trailer_ = std::move(trailer);
    // The objects cached above were read while xref_ was still incomplete, so they are loaded
    // afresh when next needed.
    DropCache();
}

// Callers up the stack may still hold objects of the cache (a rebuild can
// start while the page tree is read): they are retired, not freed.
void Document::DropCache() {
    for (auto& entry : cache_) retired_.push_back(std::move(entry.second));
    cache_.clear();
    objectStreams_.clear();
}

// Returns an object owned by the cache. The pointer outlives a DropCache, which moves the object
// to retired_, but a later Get of the same number may then return a different copy.
const Object* Document::Get(int64_t num) {
    if (auto it = cache_.find(num); it != cache_.end()) return it->second.get();
    // A reference to an object that does not exist counts as null in PDF, so this is no error.
    if (!xref_.count(num)) return &kNullObject;
    // loading_ holds the numbers being loaded further up the stack. Meeting one again is a loop,
    // and the size limit bounds the recursion for long chains without one.
    if (loading_.count(num) || int(loading_.size()) >= kMaxLoadDepth)
        Fail("PDF objects refer to each other in a loop");
    loading_.insert(num);
    std::unique_ptr<Object> o;
    try {
        o = LoadObject(num);
    } catch (...) {
        // Without this a failed object would be reported as a loop on the next attempt.
        loading_.erase(num);
        throw;
    }
    loading_.erase(num);
    const Object* result = o.get();
    cache_[num] = std::move(o);
    return result;
}

std::unique_ptr<Object> Document::LoadObject(int64_t num) {
    // A copy, not a reference: parsing a stream can load its /Length, which can start a rebuild
    // that clears xref_.
    const XrefEntry e = xref_.at(num);
    if (e.type == 2) {
        // Nothing is decrypted on this path, because the containing stream was already decrypted
        // as a whole when Get loaded it.
        const ObjectStream& stm = GetObjectStream(e.where);
        size_t k = size_t(e.index);
        // The stored index is only a hint. If that slot holds another number, the stream's list is
        // searched, and an object not in it becomes a default Object.
        if (k >= stm.offsets.size() || stm.offsets[k].first != num) {
            k = 0;
            while (k < stm.offsets.size() && stm.offsets[k].first != num) k++;
            if (k == stm.offsets.size()) return std::make_unique<Object>();
        }
        Lexer lex(reinterpret_cast<const uint8_t*>(stm.data.data()), stm.data.size(), stm.offsets[k].second);
        return std::make_unique<Object>(lex.ParseObject());
    }
    try {
        std::unique_ptr<Object> o = ParseIndirectAt(size_t(e.where), num);
        // For an entry of type 1 the index field holds the generation number, which decryption
        // needs along with the object number.
        Decrypt(o.get(), num, e.index, 0);
        return o;
    } catch (const PdfException&) {
        if (rebuilt_) throw;
    }
    // The table points at the wrong place: the file was changed without its
    // cross-reference. Find the objects again and retry once.
    Rebuild();
    if (!xref_.count(num)) return std::make_unique<Object>();
    // The second attempt runs with rebuilt_ set, so another failure is thrown and the recursion
    // ends.
    return LoadObject(num);
}

// Parses "n g obj" and the value after it. A negative expectNum accepts any object number;
// otherwise a mismatch throws, which is how LoadObject notices a stale offset. Stream data is
// returned as stored, neither decrypted nor decoded.
std::unique_ptr<Object> Document::ParseIndirectAt(size_t offset, int64_t expectNum, int64_t* foundNum) {
    const uint8_t* d = reinterpret_cast<const uint8_t*>(data_.data());
    Lexer lex(d, data_.size(), offset);
    Token num = lex.Next(), gen = lex.Next(), obj = lex.Next();
    if (num.type != TokenType::kInt || gen.type != TokenType::kInt || obj.type != TokenType::kKeyword ||
        obj.text != "obj" || (expectNum >= 0 && num.integer != expectNum))
        Fail("PDF object not found where the cross-reference says");
    if (foundNum) *foundNum = num.integer;
    auto o = std::make_unique<Object>(lex.ParseObject());
    size_t afterValue = lex.Pos();
    Token next = lex.Next();
    if (o->type == ObjectType::kDict && next.type == TokenType::kKeyword && next.text == "stream")
        ReadStreamBody(lex.Pos(), o.get());
    else
        lex.Seek(afterValue);
    return o;
}

void Document::ReadStreamBody(size_t afterKeyword, Object* o) {
    const uint8_t* d = reinterpret_cast<const uint8_t*>(data_.data());
    size_t size = data_.size();
    size_t start = afterKeyword;
    // The line end after "stream" is not data. CR LF, a lone LF and a lone CR are all accepted.
    if (start < size && d[start] == '\r') start++;
    if (start < size && d[start] == '\n') start++;
    size_t length = std::string::npos;
    if (const Object* len = o->Find("Length")) {
        const Object* v = len;
        if (len->type == ObjectType::kRef) {
            try {
                // The length can fail to load, for example when it refers to the stream being
                // loaded. It then counts as null and the search for "endstream" takes over.
                v = Get(len->integer);
            } catch (const PdfException&) {
                v = &kNullObject;
            }
        }
        if (v->type == ObjectType::kInt && v->integer >= 0 && uint64_t(v->integer) <= size - start) {
            // The length is believed only if "endstream" follows the data. Testing just the start
            // of the token also accepts "endstreamendobj".
            Lexer check(d, size, start + size_t(v->integer));
            Token end = check.Next();
            if (end.type == TokenType::kKeyword && end.text.rfind("endstream", 0) == 0)
                length = size_t(v->integer);
        }
    }
    if (length == std::string::npos) {
        // A wrong /Length: the data runs to "endstream", less the line end before it.
        size_t end = FindBytes(d, size, start, "endstream");
        if (end == std::string::npos) Fail("PDF stream has no end");
        length = end - start;
        // At most one line end is removed: "abc" CR LF before "endstream" has length 5, then 4,
        // then 3.
        if (length > 0 && d[start + length - 1] == '\n') length--;
        if (length > 0 && d[start + length - 1] == '\r') length--;
    }
    o->type = ObjectType::kStream;
    o->streamData.assign(data_, start, length);
}

// Decodes an object stream once and keeps its data with a list of object numbers and offsets. The
// reference is good until DropCache clears objectStreams_, so it must not be held across a call
// that may rebuild.
const Document::ObjectStream& Document::GetObjectStream(int64_t num) {
    if (auto it = objectStreams_.find(num); it != objectStreams_.end()) return it->second;
    auto entry = xref_.find(num);
    // The container must be of type 1, stored directly in the file. This keeps object streams from
    // being nested in one another.
    if (entry == xref_.end() || entry->second.type != 1) Fail("PDF object stream missing");
    const Object* o = Get(num);
    if (o->type != ObjectType::kStream) Fail("PDF object stream missing");
    ObjectStream stm;
    stm.data = DecodeStream(*o);
    const Object* n = o->Find("N");
    const Object* first = o->Find("First");
    if (!n || !first || n->type != ObjectType::kInt || first->type != ObjectType::kInt || n->integer < 0 ||
        n->integer > kMaxObjectsInStream || first->integer < 0 || uint64_t(first->integer) > stm.data.size())
        Fail("Damaged PDF object stream");
    // The lexer sees only the header, the bytes before /First, so a wrong /N cannot make it read
    // object data as numbers.
    Lexer lex(reinterpret_cast<const uint8_t*>(stm.data.data()), size_t(first->integer));
    for (int64_t i = 0; i < n->integer; i++) {
        Token objNum = lex.Next(), off = lex.Next();
        // A damaged pair ends the list, and the objects listed before it stay available.
        if (objNum.type != TokenType::kInt || off.type != TokenType::kInt || off.integer < 0 ||
            uint64_t(off.integer) > stm.data.size() - size_t(first->integer))
            break;
        // Offsets count from /First. With First 20, the header "11 0 12 35" places object 11 at 20
        // and object 12 at 55.
        stm.offsets.emplace_back(objNum.integer, size_t(first->integer + off.integer));
    }
    return objectStreams_[num] = std::move(stm);
}

// Decrypts in place all strings and stream data inside one object. Nested values use the num and
// gen of the object that contains them. Until the key is ready it does nothing, so objects loaded
// by then are cached as stored.
void Document::Decrypt(Object* o, int64_t num, int64_t gen, int depth) {
    if (!security_ || !security_->Ready() || security_->IsExempt(num) || depth > kMaxNesting) return;
    if (o->type == ObjectType::kString) o->text = security_->DecryptString(o->text, num, gen);
    for (Object& item : o->items) Decrypt(&item, num, gen, depth + 1);
    for (auto& entry : o->entries) Decrypt(&entry.second, num, gen, depth + 1);
    if (o->type == ObjectType::kStream) {
        const Object* type = o->Find("Type");
        if (!(type && type->IsName("XRef")))
            o->streamData = security_->DecryptStream(o->streamData, num, gen);
    }
}

// Follows one reference and never returns a null pointer: a missing value gives kNullObject.
const Object* Document::Resolve(const Object* o) {
    if (!o) return &kNullObject;
    if (o->type != ObjectType::kRef) return o;
    return Get(o->integer);
}

// A missing key gives nullptr, but a key whose reference leads nowhere gives the null object, so
// callers test both the pointer and the type.
const Object* Document::Lookup(const Object& dict, const char* key) {
    const Object* v = dict.Find(key);
    return v ? Resolve(v) : nullptr;
}

// Undoes the filters of a stream in order. If the last one is an image format and the caller
// passed imageCodec, its name is reported there and the returned data is still in that format.
// Without imageCodec such a filter throws.
std::string Document::DecodeStream(const Object& stream, std::string* imageCodec, Object* codecParms) {
    std::vector<std::string> filters;
    std::vector<Object> parms;
    const Object* f = Lookup(stream, "Filter");
    const Object* p = Lookup(stream, "DecodeParms");
    if (f && f->type == ObjectType::kName) {
        filters.push_back(f->text);
        parms.push_back(p && p->IsDict() ? *p : Object());
    } else if (f && f->type == ObjectType::kArray) {
        for (size_t i = 0; i < f->items.size() && i < size_t(kMaxFilters); i++) {
            const Object* name = Resolve(&f->items[i]);
            filters.push_back(name->type == ObjectType::kName ? name->text : std::string());
            // Parameters are matched to filters by position, and a missing or null one becomes a
            // default Object, so parms stays as long as filters.
            const Object* pi =
                p && p->type == ObjectType::kArray && i < p->items.size() ? Resolve(&p->items[i]) : nullptr;
            parms.push_back(pi && pi->IsDict() ? *pi : Object());
        }
    }
    std::string data = stream.streamData;
    // The first filter listed is undone first: for [ASCII85Decode FlateDecode] the text is turned
    // into bytes, which are then inflated.
    for (size_t i = 0; i < filters.size(); i++) {
        const std::string& name = filters[i];
        if (name == "FlateDecode" || name == "Fl") {
            data = ApplyPredictor(FlateDecode(data, kMaxDecodedBytes), parms[i]);
        } else if (name == "LZWDecode" || name == "LZW") {
            const Object* early = parms[i].Find("EarlyChange");
            // The value is 1 unless the file gives the integer 0.
            int earlyChange = early && early->type == ObjectType::kInt && early->integer == 0 ? 0 : 1;
            data = ApplyPredictor(LzwDecode(data, earlyChange, kMaxDecodedBytes), parms[i]);
        } else if (name == "ASCIIHexDecode" || name == "AHx") {
            data = AsciiHexDecode(data);
        } else if (name == "ASCII85Decode" || name == "A85") {
            data = Ascii85Decode(data);
        } else if (name == "RunLengthDecode" || name == "RL") {
            data = RunLengthDecode(data, kMaxDecodedBytes);
        } else if (imageCodec && i + 1 == filters.size() &&
                   (name == "DCTDecode" || name == "DCT" || name == "CCITTFaxDecode" || name == "CCF" ||
                    name == "JBIG2Decode" || name == "JPXDecode")) {
            *imageCodec = name == "DCT" ? "DCTDecode" : name == "CCF" ? "CCITTFaxDecode" : name;
            if (codecParms) *codecParms = parms[i];
        } else {
            // The name comes from the file, so only its first 32 bytes go into the message.
            throw PdfException("Unsupported PDF filter: " + name.substr(0, 32));
        }
    }
    return data;
}

bool Document::IsEncrypted() const { return security_ != nullptr; }

bool Document::Readable() const { return !security_ || security_->Ready(); }

// Tries a password, and answers true at once for a file that is not encrypted. After a failure the
// document is unchanged here and another password can be tried.
bool Document::InitStdSecurityHandler(const std::string& password) {
    if (!security_) return true;
    if (!security_->Authenticate(password)) return false;
    // Objects cached before the key was ready still hold encrypted strings and streams, so they
    // and the page list have to be read again.
    DropCache();
    pagesLoaded_ = false;
    return true;
}

int Document::PageCount() {
    LoadPages();
    return int(pages_.size());
}

// The first call loads the page list and can throw for a damaged or locked file. The reference
// points into pages_, which a new load clears.
const PageInfo& Document::Page(int index) {
    LoadPages();
    if (index < 0 || size_t(index) >= pages_.size()) Fail("PDF page number out of range");
    return pages_[size_t(index)];
}

void Document::LoadPages() {
    if (pagesLoaded_) return;
    if (!Readable()) Fail("PDF document is encrypted and no password was accepted");
    // An earlier attempt that threw may have left some pages behind.
    pages_.clear();
    const Object* root = Lookup(trailer_, "Root");
    const Object* tree = root && root->IsDict() ? Lookup(*root, "Pages") : nullptr;
    if (!tree || !tree->IsDict()) Fail("PDF file has no page tree");
    std::set<int64_t> seen;
    // The root of the tree is noted as visited, so a kid that points back to it is caught.
    if (const Object* ref = root->Find("Pages"); ref && ref->type == ObjectType::kRef)
        seen.insert(ref->integer);
    Object inherited;
    inherited.type = ObjectType::kDict;
    CollectPages(*tree, inherited, 0, &seen);
    // Set last, so that a load that throws is tried again on the next call.
    pagesLoaded_ = true;
}

// Walks the tree depth first and appends the pages in reading order. Each level works on its own
// copy of the inherited values, so what one branch sets does not reach its siblings.
void Document::CollectPages(const Object& node, const Object& inherited, int depth, std::set<int64_t>* seen) {
    if (depth > kMaxPageTreeDepth) Fail("PDF page tree too deep");
    static const char* const kInheritable[] = {"Resources", "MediaBox", "CropBox", "Rotate"};
    Object here = inherited;
    for (const char* key : kInheritable)
        if (const Object* v = node.Find(key)) {
            // A value on this node replaces the inherited one, so the nearest ancestor wins.
            if (Object* old = here.Find(key))
                *old = *v;
            else
                here.entries.emplace_back(key, *v);
        }
    const Object* kids = Lookup(node, "Kids");
    const Object* type = Lookup(node, "Type");
    // A node without a Kids array is taken as a page whatever its Type says, and one marked Page
    // is a page even if it has Kids.
    bool isTree = kids && kids->type == ObjectType::kArray && !(type && type->IsName("Page"));
    if (!isTree) {
        if (int(pages_.size()) >= kMaxPages) Fail("PDF file has too many pages");
        PageInfo page;
        // The page gets its own copy of the dictionary, completed with inherited values for the
        // keys it lacks.
        page.dict = node;
        for (const auto& entry : here.entries)
            if (!page.dict.Find(entry.first.c_str())) page.dict.entries.push_back(entry);
        page.dict.type = ObjectType::kDict;
        page.dict.streamData.clear();
        PageBox media;
        // ReadBox may have written an empty area before it failed, so the default box is put back.
        if (!ReadBox(*this, page.dict.Find("MediaBox"), &media)) media = PageBox();
        PageBox crop;
        page.box = media;
        if (ReadBox(*this, page.dict.Find("CropBox"), &crop)) {
            // The visible box is the overlap of both: media x 0..612 with crop x -10..600 gives
            // 0..600. If they do not overlap, the media box is used.
            page.box.x0 = std::max(media.x0, crop.x0);
            page.box.y0 = std::max(media.y0, crop.y0);
            page.box.x1 = std::min(media.x1, crop.x1);
            page.box.y1 = std::min(media.y1, crop.y1);
            if (page.box.Width() <= 0 || page.box.Height() <= 0) page.box = media;
        }
        const Object* rotate = Lookup(page.dict, "Rotate");
        page.rotate = rotate && rotate->type == ObjectType::kInt ? NormaliseRotation(rotate->integer) : 0;
        const Object* unit = Lookup(page.dict, "UserUnit");
        if (unit && unit->IsNumber() && unit->Number() > 0 && unit->Number() < 75000)
            page.userUnit = unit->Number();
        pages_.push_back(std::move(page));
        return;
    }
    for (const Object& kid : kids->items) {
        if (kid.type != ObjectType::kRef) continue;
        // Each number may occur once in the whole tree, so this stops loops and also refuses a
        // page that is listed twice.
        if (!seen->insert(kid.integer).second) Fail("PDF page tree refers to itself");
        const Object* child = Get(kid.integer);
        // A kid that is missing or not a dictionary is skipped, and the other pages stay readable.
        if (child->IsDict()) CollectPages(*child, here, depth + 1, seen);
    }
}

}  // namespace pdf
