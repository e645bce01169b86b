// object.cpp: dictionary lookup and small constructors of PDF values.
#include "platform/pdf/object.h"

#include <cstring>

namespace pdf {

// Looks up dictionary values by a linear scan, giving a pointer into the object's own entries or
// nullptr when the key is absent, and builds name and integer values from plain ones.
const Object* Object::Find(const char* key) const {
    for (const auto& entry : entries)
        if (entry.first == key) return &entry.second;
    return nullptr;
}

Object* Object::Find(const char* key) {
    for (auto& entry : entries)
        if (entry.first == key) return &entry.second;
    return nullptr;
}

Object MakeName(const std::string& name) {
    Object o;
    o.type = ObjectType::kName;
    o.text = name;
    return o;
}

Object MakeInt(int64_t value) {
    Object o;
    o.type = ObjectType::kInt;
    o.integer = value;
    return o;
}

}  // namespace pdf
