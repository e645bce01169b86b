// niffwritererror.h: the exception the score readers raise on input they cannot
// handle. The command that owns the reader (an export, Transpose) catches it and
// abandons its work; a reader never ends the program on a damaged stream.
#pragma once

#include <exception>

// Six numbers as the export writers expect them: the first is the error code, the
// second tells the kinds of failure that some readers absorb apart.
class CNiffWriterError : public std::exception {
public:
    static const int kFieldCount = 6;

    CNiffWriterError() = default;
    CNiffWriterError(int code, int detail) : fields{code, detail} {}

    int Code() const { return fields[0]; }
    int Detail() const { return fields[1]; }
    const char* what() const noexcept override { return "score reader error"; }

    int fields[kFieldCount] = {};
};

// The detail values that the attribute handling absorbs.
const int kNiffErrorTupletWithoutSpan = 4;  // a tuplet whose ratio or span is 0
const int kNiffErrorTupletNotOpened = 5;    // a tuplet whose notes could not be found
