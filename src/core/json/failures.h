#pragma once

#include <stdexcept>
#include <string>

namespace talemo::json {

// Base of the failures a reader raises; a read that fails never yields a partly filled record.
class ReadFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A required value is missing or null, or a value has the wrong JSON kind.
class TypeFailure : public ReadFailure {
public:
    using ReadFailure::ReadFailure;
};

// A text does not have the form its field asks for (an ISO-8601 time that does not parse).
class FormatFailure : public ReadFailure {
public:
    using ReadFailure::ReadFailure;
};

// A strict enum value is missing or matches none of the enum's wire strings.
class ArgumentFailure : public ReadFailure {
public:
    using ReadFailure::ReadFailure;
};

// A computed value lies outside the range its type can hold (an id time past the largest instant).
class RangeFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace talemo::json
