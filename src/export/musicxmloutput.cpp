// musicxmloutput.cpp: the MusicXML output primitives, escaping and optional
// sections (see musicxmloutput.h).
#include "export/musicxmloutput.h"

#include <climits>
#include <cstring>
#include <numeric>

#include "score/barpadder.h"
#include "score/niffwritererror.h"
#include "foundation/datafile.h"

namespace {

// Builds tags, numbers and escaped texts as strings and passes them all to Put, the single place
// that calls the write routine and records failure. Create has to succeed before anything is
// written, and Close gives the verdict on the whole file, so the writing methods return nothing.
// The indentation counter ties opening and closing calls together, which must therefore balance.
// Optional sections form a stack linked through their parent pointers, with current_ as its top,
// and they call back into the output to write their tags.
const size_t kOutputBufferBytes = 64 * 1024;
const char kKeptPunctuation[] = " !$%^*()-=_+[]{};'#:@~,./?";
const unsigned kReplacementCharacter = 0xFFFD;

// Adapts the data file writer, which answers null on success, to the byte count Put compares: all
// n bytes or 0, never a partial count.
size_t DataFileWrite(FILE* file, const void* bytes, size_t n) {
    return WriteDataBytes(file, bytes, n) == nullptr ? n : 0;
}

// Shared by every MusicXmlOutput, so a replaced routine stays in force for later objects until
// null restores this default.
MusicXmlOutput::WriteRoutine gWrite = DataFileWrite;

bool IsKept(unsigned c) {
    if (c < 32 || c > 127) return false;
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    return c != 0 && strchr(kKeptPunctuation, int(c)) != nullptr;
}

// Characters that XML 1.0 cannot hold, even as a reference.
bool IsXmlCharacter(unsigned c) {
    if (c < 32) return c == 9 || c == 10 || c == 13;
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    return c != 0xFFFE && c != 0xFFFF && c <= 0x10FFFF;
}

}  // namespace

std::string EscapeMusicXmlText(const wchar_t* text) {
    std::string out;
    if (!text) return out;
    for (size_t i = 0; text[i]; i++) {
        unsigned c = uint16_t(text[i]);
        // A surrogate pair is one character: one reference, never two.
        if (c >= 0xD800 && c <= 0xDBFF) {
            // Reading one unit ahead stays inside the text: at the last character it reads the
            // terminating zero, which is no low surrogate.
            unsigned low = uint16_t(text[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Each half carries ten bits above 0x10000. For D834 DD1E: 0x10000 + (0x34 << 10)
                // + 0x11E = 0x1D11E.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i++;
            }
        }
        if (IsKept(c)) {
            out += char(c);
            continue;
        }
        switch (c) {
        case '"': out += "&quot;"; continue;
        case '&': out += "&amp;"; continue;
        case '<': out += "&lt;"; continue;
        case '>': out += "&gt;"; continue;
        }
        // A surrogate still seen here had no partner, since a joined pair is at least 0x10000.
        // Tab, line feed and carriage return pass and are written as references, which keeps an
        // XML parser from normalizing a carriage return away.
        if (!IsXmlCharacter(c)) c = kReplacementCharacter;
        // The longest reference, for 10ffff, takes 10 characters and the terminator.
        char reference[16];
        snprintf(reference, sizeof reference, "&#x%04x;", c);
        out += reference;
    }
    return out;
}

// ---- Optional sections ----------------------------------------------------------

void CXMLOptionalSection::Open(MusicXmlOutput& out) {
    if (open) return;
    // The recursion ends at a parent that is already open or at the outermost section, so start
    // tags come out from the outside in.
    if (parent) parent->Open(out);
    out.OpenElement(name);
    open = 1;
}

// Closes this element alone. Sections nested in it have to be closed before, or the end tags would
// cross.
void CXMLOptionalSection::Close(MusicXmlOutput& out) {
    if (!open) return;
    out.CloseElement(name);
    open = 0;
}

// ---- File -------------------------------------------------------------------

MusicXmlOutput::MusicXmlOutput() = default;

MusicXmlOutput::~MusicXmlOutput() {
    if (file_) CloseDataFile(file_);
}

void MusicXmlOutput::SetWriteRoutineForTesting(WriteRoutine routine) {
    gWrite = routine ? routine : DataFileWrite;
}

bool MusicXmlOutput::Create(const wchar_t* path) {
    // A file that is already open is left untouched, with its failure flag and indentation.
    if (file_) return false;
    file_ = OpenDataFile(path, kFileModeWrite, false, kOutputBufferBytes);
    failed_ = false;
    // Only the writing position is reset here; the per-part state (attributes, pitches, notes)
    // keeps its values.
    indentation = 0;
    current_ = nullptr;
    return file_ != nullptr;
}

bool MusicXmlOutput::Close() {
    if (!file_) return false;
    bool closed = CloseDataFile(file_) == nullptr;
    // Cleared even when closing failed, so that neither a second Close nor the destructor closes
    // the same handle again.
    file_ = nullptr;
    return closed && !failed_;
}

void MusicXmlOutput::Put(const char* text) {
    if (failed_ || !file_) {
        // Writing without an open file counts as a failure too.
        failed_ = true;
        return;
    }
    size_t n = strlen(text);
    // Empty strings, common as tails, never reach the routine.
    if (n && gWrite(file_, text, n) != n) failed_ = true;
}

// ---- Primitives -------------------------------------------------------------

void MusicXmlOutput::WriteIndentation() {
    // The test also keeps a negative level from turning into a huge unsigned length.
    if (indentation > 0) Put(std::string(size_t(indentation), ' '));
}

void MusicXmlOutput::WriteOpenTag(const char* name, const char* tail) {
    WriteIndentation();
    Put(std::string("<") + name + ">" + tail);
}

void MusicXmlOutput::OpenElement(const char* name) {
    WriteOpenTag(name, kLineEnd);
    indentation++;
}

void MusicXmlOutput::CloseElement(const char* name) {
    // The level drops first, so that the end tag lines up with its start tag.
    indentation--;
    WriteIndentation();
    CloseTag(name);
}

void MusicXmlOutput::CloseTag(const char* name) { Put(std::string("</") + name + ">" + kLineEnd); }

void MusicXmlOutput::WriteAttributeTag(const char* name, const char* value, const char* prefix,
                                       const char* suffix, const char* tail) {
    WriteIndentation();
    // The value goes in unescaped. The suffix follows the closing quote, so it can carry further
    // attributes: name "part id", prefix "P" and value 1 give part id="P1".
    Put(std::string("<") + name + "=\"" + prefix + value + "\"" + suffix + ">" + tail);
}

void MusicXmlOutput::WriteAttributeTag(const char* name, int value, const char* prefix, const char* suffix,
                                       const char* tail) {
    WriteAttributeTag(name, std::to_string(value).c_str(), prefix, suffix, tail);
}

void MusicXmlOutput::OpenAttributeElement(const char* name, int value, const char* prefix) {
    WriteAttributeTag(name, value, prefix, "", kLineEnd);
    indentation++;
}

void MusicXmlOutput::OpenAttributeElement(const char* name, const char* value, const char* prefix) {
    WriteAttributeTag(name, value, prefix, "", kLineEnd);
    indentation++;
}

void MusicXmlOutput::WriteNumberElement(const char* name, int value) {
    WriteOpenTag(name, "");
    Put(std::to_string(value));
    CloseTag(name);
}

void MusicXmlOutput::WriteDuration(const CBeatCounter& duration) {
    // A zero keeps whatever denominator it was given: it needs no division.
    if (duration.IsNonZero()) {
        // Widened before the sign is changed, so that the most negative 32-bit value does not
        // overflow.
        int64_t n = duration.numerator < 0 ? -int64_t(duration.numerator) : duration.numerator;
        int64_t d = duration.denominator < 0 ? -int64_t(duration.denominator) : duration.denominator;
        // For 6/16 with a multiple of 3 so far: gcd 2, reduced denominator 8, new multiple 24. The
        // old multiple never exceeds INT32_MAX / 4, so with a 32-bit denominator the result fits
        // in 64 bits.
        int64_t l = std::lcm(attributes.durationLcm, d / std::gcd(n, d));
        // Thrown before the multiple is stored and before anything is written.
        if (l > INT32_MAX / 4) throw CNiffWriterError();
        attributes.durationLcm = l;
    }
    WriteNumberElement("duration", PaddingRestDivisions(duration, attributes.divisions));
}

void MusicXmlOutput::WriteCharacterElement(const char* name, char value) {
    WriteOpenTag(name, "");
    // A zero character leaves the element empty, because Put measures its text with strlen.
    Put(std::string(1, value));
    CloseTag(name);
}

void MusicXmlOutput::WriteTextElement(const char* name, const wchar_t* text, const char* closingName) {
    if (!text) {
        WriteIndentation();
        Put(std::string("<") + name + " />" + kLineEnd);
        return;
    }
    WriteOpenTag(name, "");
    Put(EscapeMusicXmlText(text));
    // A separate closing name is needed when the name carries attributes, which an end tag must
    // not repeat.
    CloseTag(closingName ? closingName : name);
}

void MusicXmlOutput::WriteTextElement(const char* name, const char* asciiText, const char* closingName) {
    if (!asciiText) return WriteTextElement(name, static_cast<const wchar_t*>(nullptr), closingName);
    // Widened so that both overloads share the escaping and the null case above.
    std::wstring wide(asciiText, asciiText + strlen(asciiText));
    WriteTextElement(name, wide.c_str(), closingName);
}

void MusicXmlOutput::WriteRaw(const char* text, const char* tail) {
    Put(text);
    Put(tail);
}

void MusicXmlOutput::WriteAttributeValueElement(const char* name, const char* value, const char* content,
                                                const char* closingName) {
    WriteAttributeTag(name, value, "", "", "");
    WriteRaw(content, "");
    CloseTag(closingName);
}

// ---- Optional sections on the writer ---------------------------------------------

void MusicXmlOutput::PushSection(CXMLOptionalSection* section) {
    // The section is linked, not copied: it has to stay alive while it is current or is the parent
    // of a stacked section.
    section->parent = current_;
    current_ = section;
}

void MusicXmlOutput::OpenCurrentSection() {
    if (!current_) throw CNiffWriterError();
    current_->Open(*this);
}

void MusicXmlOutput::CloseCurrentSection() {
    if (!current_) throw CNiffWriterError();
    current_->Close(*this);
    // Popped even if it was never opened, in which case nothing was written for it.
    current_ = current_->parent;
}
