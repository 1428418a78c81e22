#pragma once

#include <thread>

// Counts the allocations and frees that one chosen thread makes, for tests
// that hold a real-time thread to "nothing allocated, nothing freed". Linking
// this into a test replaces that program's global operator new and delete.
// Any thread may call these; the counting itself runs on the watched thread.
namespace threadallocations {

// Counts from now on what `thread` allocates and frees; an empty id stops
// counting. The counts are not reset.
void watch(std::thread::id thread);
std::thread::id watched();
void reset();
int allocations();
int frees();

} // namespace threadallocations
