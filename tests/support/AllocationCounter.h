// Counts the heap allocations of a test executable that links halvorn_test_allocations: the
// library replaces the global operator new and delete with counting versions, armed only while a
// test asks, so the audio path can be checked to allocate and free nothing. An armed counter can
// also make one chosen allocation fail, to test recovery from running out of memory.
#pragma once

namespace halvorn::test::allocations {

void Arm();
void Disarm();
void Reset();           // zero the counts and clear any planned failure
long Count();           // allocations while armed
long Frees();           // frees while armed
void FailAt(long k);    // the k-th armed allocation (from 0) throws std::bad_alloc; -1: none
// Arms the counter, from zero, for the calling thread only: what other threads allocate and free
// meanwhile (a main thread loading plug-ins beside the audio thread) is not counted. Disarm ends it.
void ArmThisThreadOnly();

// Arms the counter for a scope, from zero.
class Scope
{
public:
    Scope() { Reset(); Arm(); }
    ~Scope() { Disarm(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

}  // namespace halvorn::test::allocations
