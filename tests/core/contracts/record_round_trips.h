#pragma once

// The round-trip property over several samples of one record type.

#include <initializer_list>

#include "record_round_trip.h"

namespace talemo::test {

template <class T>
void expectRoundTrips(std::initializer_list<const char*> texts) {
    for (const char* text : texts) expectRoundTrip<T>(text);
}

}  // namespace talemo::test
