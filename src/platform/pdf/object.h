// object.h: the values a PDF file is made of, and the error the library raises.
//
// Objects are plain values: an array or dictionary owns its members, a stream
// owns its raw (still encoded) bytes. References stay unresolved until the
// document resolves them, so a damaged file cannot make a value refer to itself.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace pdf {

// Every failure of the library: a damaged or unsupported file, a page it
// cannot draw, a file it cannot write. what() is the message shown to the user.
class PdfException : public std::runtime_error {
public:
    explicit PdfException(const std::string& message) : std::runtime_error(message) {}
};

enum class ObjectType { kNull, kBool, kInt, kReal, kString, kName, kArray, kDict, kRef, kStream };

struct DictEntry;

struct Object {
    ObjectType type = ObjectType::kNull;
    bool boolean = false;
    int64_t integer = 0;  // also the object number of a reference
    double real = 0;
    int32_t generation = 0;          // of a reference
    std::string text;                // string bytes or name (without '/')
    std::vector<Object> items;       // array members
    std::vector<DictEntry> entries;  // dictionary (and stream dictionary)
    std::string streamData;          // raw stream bytes

    bool IsNull() const { return type == ObjectType::kNull; }
    bool IsNumber() const { return type == ObjectType::kInt || type == ObjectType::kReal; }
    bool IsName(const char* name) const { return type == ObjectType::kName && text == name; }
    bool IsDict() const { return type == ObjectType::kDict || type == ObjectType::kStream; }
    double Number() const {
        return type == ObjectType::kInt ? double(integer) : type == ObjectType::kReal ? real : 0;
    }
    // The dictionary entry for key, or null. Direct lookup: references are not followed.
    const Object* Find(const char* key) const;
    Object* Find(const char* key);
};

// A named struct rather than std::pair: a pair of a type still being defined
// is refused by some standard libraries.
struct DictEntry {
    DictEntry(std::string key, Object value) : first(std::move(key)), second(std::move(value)) {}
    std::string first;
    Object second;
};

Object MakeName(const std::string& name);
Object MakeInt(int64_t value);

}  // namespace pdf
