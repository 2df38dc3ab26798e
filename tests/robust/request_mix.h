// Random requests as a soak sends them: mostly requests for catalogue codes with every kind of
// id and request type, and among them unregistered codes, ignored types, invalid texts and
// requests too long to take. Each comes framed, NUL included.
#pragma once

#include <random>
#include <string>

std::string random_request(std::mt19937& rng, long index);

// A request for a catalogue code, type 1, with a numeric id.
std::string plain_request(const std::string& code, long id);
