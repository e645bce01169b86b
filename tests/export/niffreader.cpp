// niffreader.cpp: see niffreader.h. The file is read twice: first its
// container structure (sizes and pads), then, with the chunk length table in
// hand wherever it stands, every chunk's fields and tags.
#include "export/niffreader.h"

#include <algorithm>
#include <map>
#include <set>

namespace niffread {

namespace {

// Fixed-field sizes that NIFF 6b gives the chunk types it defines (0 for an
// empty required part, -1 for a chunk that takes no tags).
const std::map<std::string, int32_t>& StandardSizes() {
    // An id missing here is not held against a fixed size: ReadClt then reports only a length
    // below -1. Ids are four characters long, so the trailing space in "tie " belongs to the key.
    static const std::map<std::string, int32_t> sizes = {
        {"acdl", 1 },
        {"artc", 2 },
        {"augd", 0 },
        {"barl", 4 },
        {"beam", 2 },
        {"clef", 3 },
        {"dynm", 1 },
        {"gttb", 2 },
        {"hrpn", 1 },
        {"keys", 1 },
        {"lyrc", 5 },
        {"nnfo", 14},
        {"note", 6 },
        {"part", 14},
        {"pghd", 0 },
        {"rept", 3 },
        {"rest", 6 },
        {"slur", 0 },
        {"stbl", -1},
        {"stem", 0 },
        {"sthd", 0 },
        {"syhd", 0 },
        {"text", 4 },
        {"tie ", 0 },
        {"time", 2 },
        {"tmsl", 5 },
        {"tupl", 0 },
    };
    return sizes;
}

// Where each list type may stand.
const std::map<std::string, std::string>& ListParents() {
    // "NIFF" is the form's type, not a list's. Run stores it in form.type, so Structure can check
    // the top level with the same comparison as nested lists.
    static const std::map<std::string, std::string> parents = {
        {"setp", "NIFF"},
        {"data", "NIFF"},
        {"prts", "setp"},
        {"page", "data"},
        {"syst", "page"},
        {"staf", "syst"},
    };
    return parents;
}

// Where a string offset lies in a chunk's fixed fields.
const std::map<std::string, std::vector<size_t>>& StringFields() {
    // Positions count from the chunk's first data byte, and each names a four-byte signed number:
    // a part has one in bytes 2 to 5 and another in bytes 6 to 9.
    static const std::map<std::string, std::vector<size_t>> fields = {
        {"part", {2, 6}},
        {"text", {0}   },
        {"lyrc", {0}   },
    };
    return fields;
}

const std::set<std::string>& SpannerKinds() {
    static const std::set<std::string> kinds = {"beam", "tupl", "slur", "tie ", "hrpn"};
    return kinds;
}

constexpr uint8_t kTagId = 18;
constexpr uint8_t kTagNumberOfNodes = 28;
// Bounds the recursion of Structure, and so that of FindTables and Emit, which walk the tree it
// builds. The nesting in ListParents needs far less: form 0, data 1, page 2, syst 3, staf 4.
constexpr int kMostDepth = 32;

// A node of the tree that the first reading builds. It holds positions in the byte buffer, not
// copies. Structure adds an item to its parent only once its data is known to lie inside that
// parent, so the second reading uses data and size without checking them against the file again.
struct Item {
    std::string id;
    std::string type;  // lists
    size_t data = 0;   // first byte after the size field (a list's type included)
    size_t size = 0;
    int depth = 0;
    std::vector<Item> children;
};

// Progress of one spanner ID within a staff. nodes is the count so far and also the zero-based
// index of the next node, which CheckSpanner compares with a beam's parts.
struct OpenSpanner {
    int expected = 0;
    int nodes = 0;
    std::string where;
};

// State of one reading. Structure must finish before FindTables, and FindTables before Emit,
// because the tables may stand after the chunks that need them. A problem is recorded and reading
// goes on where it can, so one fault may lead to several entries: first those on structure, then
// those on the length table, then those on fields, strings and spanners.
class Reader {
public:
    Reader(const uint8_t* b, size_t n, NiffReading& out) : b_(b), n_(n), out_(out) {}

    void Run() {
        // Twelve bytes hold the id, size and type read below. The length is tested first so that
        // Id(0) does not read from a shorter buffer.
        if (n_ < 12 || Id(0) != "RIFX") {
            Problem("not a RIFX form");
            return;
        }
        Item form;
        form.id = "RIFX";
        form.size = U32(4);
        form.data = 8;
        form.type = Id(8);
        if (form.type != "NIFF") Problem("form type '" + form.type + "', not NIFF");
        // The size field leaves out the 8 header bytes and the pad. Size 101 should end at 8 + 101
        // + 1 = 110, so a file of 109 bytes, lacking only the pad, is reported by the comparison
        // with n_.
        size_t end = 8 + form.size + (form.size & 1);
        if (form.size < 4 || form.size > n_ - 8) {
            Problem("form size " + std::to_string(form.size) + " runs past the file's " + std::to_string(n_) +
                    " bytes");
            // Falls back to the bytes present so that the contents can still be read. The walk
            // below relies on 8 + form.size staying within the buffer.
            form.size = n_ - 8;
        } else if (end != n_) {
            Problem("form ends at " + std::to_string(end) + " but the file has " + std::to_string(n_) +
                    " bytes");
        }
        if ((form.size & 1) && 8 + form.size < n_) Pad(8 + form.size, "form");
        Structure(form, 12, 8 + form.size);
        FindTables(form);
        Emit(form);
    }

private:
    // ---- Bytes --------------------------------------------------------------
    std::string Id(size_t at) const { return std::string(reinterpret_cast<const char*>(b_ + at), 4); }
    // Most significant byte first: 00 00 01 02 gives 258. Nothing here checks bounds, so the
    // caller must know that four bytes are there.
    uint32_t U32(size_t at) const {
        return uint32_t(b_[at]) << 24 | uint32_t(b_[at + 1]) << 16 | uint32_t(b_[at + 2]) << 8 | b_[at + 3];
    }
    int32_t S32(size_t at) const { return int32_t(U32(at)); }
    // The cast to int16_t carries the sign: ff ff reads as -1, not 65535.
    int S16(size_t at) const { return int16_t(uint16_t(b_[at] << 8 | b_[at + 1])); }
    static std::string Hex(const uint8_t* p, size_t n) {
        static const char digits[] = "0123456789abcdef";
        std::string s;
        for (size_t i = 0; i < n; i++) s += {digits[p[i] >> 4], digits[p[i] & 15]};
        return s;
    }
    // An id as the tree shows it: braces would read as a list's start or end.
    static std::string Printable(const std::string& id) {
        std::string s;
        for (char c : id) s += (c >= 32 && c < 127 && c != '{' && c != '}') ? c : '?';
        return s;
    }
    void Problem(const std::string& what) { out_.problems.push_back(what); }
    void Pad(size_t at, const std::string& what) {
        if (at >= n_)
            Problem(what + ": pad byte missing");
        else if (b_[at] != 0)
            Problem(what + ": pad byte is not zero");
    }

    // ---- First reading: lists and chunks -----------------------------------
    void Structure(Item& list, size_t at, size_t end) {
        // A list stopped here still joins the tree, but without children.
        if (list.depth >= kMostDepth) {
            Problem("lists nested too deep");
            return;
        }
        while (at < end) {
            // An id and a size take 8 bytes. Ruling out a shorter rest also keeps end - item.data
            // below from wrapping under zero.
            if (end - at < 8) {
                Problem("in " + Printable(list.type) + ": " + std::to_string(end - at) +
                        " stray bytes at the end");
                return;
            }
            Item item;
            item.id = Id(at);
            item.size = U32(at + 4);
            item.data = at + 8;
            item.depth = list.depth + 1;
            std::string name = Printable(item.id);
            // Comparing with the room left avoids a sum that could overflow. With a wrong size the
            // start of the next item is unknown, so this item and the rest of the list are
            // dropped.
            if (item.size > end - item.data) {
                Problem(name + " at " + std::to_string(at) + ": size " + std::to_string(item.size) +
                        " runs past its list");
                return;
            }
            // An item at 12 with size 5 has its data at 20 and its pad at 25, so the next one
            // starts at 26. The pad must lie inside the same list, even if more bytes follow in
            // the file.
            size_t next = item.data + item.size;
            if (item.size & 1) {
                if (next >= end) {
                    Problem(name + " at " + std::to_string(at) + ": pad byte missing");
                    return;
                }
                Pad(next, name + " at " + std::to_string(at));
                next++;
            }
            if (item.id == "LIST") {
                if (item.size < 4) {
                    Problem("LIST at " + std::to_string(at) + " too short for its type");
                } else {
                    item.type = Id(item.data);
                    auto parent = ListParents().find(item.type);
                    if (parent == ListParents().end())
                        Problem("unknown list type '" + Printable(item.type) + "'");
                    else if (parent->second != list.type)
                        Problem("list " + item.type + " inside " + Printable(list.type));
                    Structure(item, item.data + 4, item.data + item.size);
                }
            } else if (item.id == "RIFX" || item.id == "RIFF") {
                Problem("a form inside " + Printable(list.type));
            }
            list.children.push_back(std::move(item));
            at = next;
        }
    }

    // Walks the whole tree, since the tables are accepted at any level. A second length table adds
    // to or overrides the entries of the first, while a second string table replaces the first.
    void FindTables(const Item& list) {
        for (const Item& item : list.children) {
            if (item.id == "LIST") {
                FindTables(item);
            } else if (item.id == "clt ") {
                if (haveClt_) Problem("a second chunk length table");
                haveClt_ = true;
                ReadClt(item);
            } else if (item.id == "stbl") {
                if (haveStrings_) Problem("a second string table");
                haveStrings_ = true;
                out_.strings.assign(reinterpret_cast<const char*>(b_ + item.data), item.size);
            }
        }
    }

    void ReadClt(const Item& chunk) {
        if (chunk.size % 8) Problem("chunk length table of " + std::to_string(chunk.size) + " bytes");
        std::string last;
        // Takes whole entries only: of 20 bytes it reads two entries and leaves the last 4.
        for (size_t at = chunk.data; at + 8 <= chunk.data + chunk.size; at += 8) {
            std::string id = Id(at);
            int32_t size = S32(at + 4);
            if (clt_.count(id)) Problem("chunk length table names '" + Printable(id) + "' twice");
            // Equal neighbours pass this test, as the line above has already reported them. For a
            // repeated id the later size stays in clt_.
            if (!last.empty() && id < last)
                Problem("chunk length table not in alphabetical order at " + Printable(id));
            last = id;
            clt_[id] = size;
            auto standard = StandardSizes().find(id);
            if (standard != StandardSizes().end() && standard->second != size)
                Problem("chunk length table gives " + Printable(id) + " " + std::to_string(size) +
                        ", the format " + std::to_string(standard->second));
            if (size < -1) Problem("chunk length table gives " + Printable(id) + " " + std::to_string(size));
        }
    }

    // ---- Second reading: fields, tags, strings, spanners --------------------
    void Line(int depth, const std::string& text) {
        // Both vectors must grow together, because Tree and List use one index for the two.
        out_.lines.push_back(text);
        out_.depth.push_back(depth);
    }

    void Emit(const Item& list) {
        Line(list.depth, (list.id == "LIST" ? "LIST " : "RIFX ") + Printable(list.type) + " {");
        // Spanners are counted within one staff, but used_ is not cleared: an ID stays taken for
        // its kind through the rest of the file.
        if (list.type == "staf") spanners_.clear();
        for (const Item& item : list.children) {
            if (item.id == "LIST")
                Emit(item);
            else
                Chunk(item);
        }
        if (list.type == "staf") {
            // Finished spanners are still in the map, with equal counts. CheckSpanner does not
            // count surplus nodes, so a difference here means that nodes are lacking.
            for (const auto& [key, spanner] : spanners_)
                if (spanner.nodes != spanner.expected)
                    Problem(spanner.where + ": " + std::to_string(spanner.nodes) + " of " +
                            std::to_string(spanner.expected) + " nodes by the end of its staff");
            spanners_.clear();
        }
        Line(list.depth, "}");
    }

    void Chunk(const Item& chunk) {
        std::string name = Printable(chunk.id);
        if (chunk.id == "clt ") {
            Line(chunk.depth, name);
            return;
        }
        // Without an entry there is no telling where the fixed fields end and the tags begin, so
        // only the id is shown.
        auto entry = clt_.find(chunk.id);
        if (entry == clt_.end()) {
            Problem("chunk '" + name + "' has no entry in the chunk length table");
            Line(chunk.depth, name);
            return;
        }
        int32_t fixed = entry->second;
        if (fixed < 0) {
            Line(chunk.depth, name);
            return;
        }
        // Negative lengths have to be gone by now: -1 cast to size_t would be larger than any
        // chunk.
        if (size_t(fixed) > chunk.size) {
            Problem(name + ": " + std::to_string(chunk.size) + " bytes, shorter than its fixed " +
                    std::to_string(fixed));
            Line(chunk.depth, name);
            return;
        }
        Line(chunk.depth, fixed ? name + " " + Hex(b_ + chunk.data, size_t(fixed)) : name);
        CheckStrings(chunk, size_t(fixed));
        std::map<uint8_t, std::pair<size_t, size_t>> tags;  // id: data, size
        size_t end = chunk.data + chunk.size;
        // A tag is an id byte, a size byte, the data and a pad after an odd size. The bytes 18 2 0
        // 0 give size 2, the line "  +18 0000" and a next tag 4 bytes on.
        for (size_t at = chunk.data + size_t(fixed); at < end;) {
            if (end - at < 2) {
                Problem(name + ": a stray byte after its tags");
                break;
            }
            uint8_t id = b_[at];
            size_t size = b_[at + 1];
            size_t next = at + 2 + size + (size & 1);
            if (next > end) {
                Problem(name + ": tag " + std::to_string(id) + " runs past its chunk");
                break;
            }
            if (size & 1) Pad(at + 2 + size, name + " tag " + std::to_string(id));
            std::string tag = "  +" + std::to_string(id);
            Line(chunk.depth, size ? tag + " " + Hex(b_ + at + 2, size) : tag);
            // The spanner check sees the first tag of an id; repeats are still printed.
            if (!tags.count(id)) tags[id] = {at + 2, size};
            at = next;
        }
        if (SpannerKinds().count(chunk.id)) CheckSpanner(chunk, tags);
    }

    void CheckStrings(const Item& chunk, size_t fixed) {
        auto fields = StringFields().find(chunk.id);
        if (fields == StringFields().end()) return;
        for (size_t field : fields->second) {
            // The file's own table may declare fewer fixed bytes than the field needs, and then
            // there is no offset to read.
            if (field + 4 > fixed) continue;
            int32_t offset = S32(chunk.data + field);
            if (offset == -1) continue;  // no string
            std::string where = Printable(chunk.id) + " string offset " + std::to_string(offset);
            // With the table "Oboe\0Ob\0", offset 5 is good because byte 4 is zero, 3 falls inside
            // "Oboe", and 8 equals the table's size and so lies outside.
            const std::string& table = out_.strings;
            if (!haveStrings_)
                Problem(where + " without a string table");
            else if (offset < 0 || size_t(offset) >= table.size())
                Problem(where + " outside the string table");
            else if (offset > 0 && table[size_t(offset) - 1] != '\0')
                Problem(where + " inside a string");
            else if (table.find('\0', size_t(offset)) == std::string::npos)
                Problem(where + ": string without its terminator");
        }
    }

    void CheckSpanner(const Item& chunk, const std::map<uint8_t, std::pair<size_t, size_t>>& tags) {
        auto id = tags.find(kTagId);
        if (id == tags.end() || id->second.second != 2) {
            Problem(Printable(chunk.id) + " without an ID");
            return;
        }
        int number = S16(id->second.first);
        // The kind is part of the key, so a tie and a beam may both carry ID 0.
        std::string key = Printable(chunk.id) + "#" + std::to_string(number);
        auto count = tags.find(kTagNumberOfNodes);
        auto open = spanners_.find(key);
        if (count != tags.end()) {
            // A count tag of the wrong size becomes -1 and is reported below with the counts under
            // 1.
            int expected = count->second.second == 2 ? S16(count->second.first) : -1;
            if (open != spanners_.end() || used_.count(key)) {
                Problem(key + ": ID used again");
                return;
            }
            if (expected < 1) {
                Problem(key + ": node count " + std::to_string(expected));
                return;
            }
            used_.insert(key);
            // The first node does not return here: it goes on to be checked and counted as node 0.
            open = spanners_.emplace(key, OpenSpanner{expected, 0, key}).first;
        } else if (open == spanners_.end()) {
            Problem(key + ": a node before its first");
            return;
        }
        OpenSpanner& s = open->second;
        if (s.nodes >= s.expected) {
            Problem(key + ": more than " + std::to_string(s.expected) + " nodes");
            return;
        }
        // left counts the nodes before this one and right those after it. In a beam of two, the
        // first node must have (0, 1) and the second (1, 0).
        if (chunk.id == "beam" && chunk.size >= 2) {
            int left = b_[chunk.data], right = b_[chunk.data + 1];
            if (left != s.nodes || right != s.expected - s.nodes - 1)
                Problem(key + ": node " + std::to_string(s.nodes) + " has parts (" + std::to_string(left) +
                        ", " + std::to_string(right) + ")");
        }
        s.nodes++;
    }

    const uint8_t* b_;
    size_t n_;
    NiffReading& out_;
    bool haveClt_ = false, haveStrings_ = false;
    std::map<std::string, int32_t> clt_;
    // Finished spanners stay until the staff ends, so a further node is reported as one too many
    // and not as a node before its first.
    std::map<std::string, OpenSpanner> spanners_;  // open in the current staff
    std::set<std::string> used_;
};

}  // namespace

// The bytes are read in place and need to live only for this call. A size under 12 returns before
// any byte is touched, with one problem and no lines.
NiffReading ReadNiff(const uint8_t* bytes, size_t size) {
    NiffReading reading;
    Reader(bytes, size, reading).Run();
    return reading;
}

std::string NiffReading::Tree() const {
    std::string s;
    for (size_t i = 0; i < lines.size(); i++) {
        s += std::string(size_t(depth[i]) * 2, ' ') + lines[i] + "\n";
    }
    return s;
}

std::vector<std::string> NiffReading::List(const std::string& type, int n) const {
    std::vector<std::string> out;
    for (size_t i = 0; i < lines.size(); i++) {
        // n drops only on a line that matches, because || skips the second test otherwise. With n
        // = 1 the first match is passed over and the second is taken; too large an n gives an
        // empty result.
        if (lines[i] != "LIST " + type + " {" || n-- > 0) continue;
        // Inner lists close with the same "}" but at a greater depth, so comparing depths finds
        // this list's own end. Inner braces are kept in the result.
        for (size_t j = i + 1; j < lines.size() && !(lines[j] == "}" && depth[j] == depth[i]); j++)
            out.push_back(lines[j]);
        break;
    }
    return out;
}

int NiffReading::Count(const std::string& line) const {
    return int(std::count(lines.begin(), lines.end(), line));
}

}  // namespace niffread
