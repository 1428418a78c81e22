#pragma once

#include <cstdint>

// Counts the calls of operator new made by the whole program between
// begin() and end(). Linking AllocCounter.cpp into a benchmark replaces the
// global operator new and delete of that program.
namespace alloccounter {

void begin();
// The allocations since begin().
uint64_t end();

} // namespace alloccounter
